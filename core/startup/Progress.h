// The progress port of long operations: the operation pushes its position on, asks whether a refresh
// is due, refreshes its texts only then, and polls Cancelled. The view (terminal bar, Qt dialog, none)
// sits behind it.
#pragma once

#include <cstdint>
#include <string>

namespace recovery {

class IProgress {
public:
    virtual ~IProgress() = default;

    virtual void StartStatus(const std::u16string& Caption, const std::u16string& Text1, bool ShowAnimation,
                             bool ShowTimeRemaining, bool ShowProgress, const std::u16string& Text4 = {},
                             const std::u16string& Text3 = {}, const std::u16string& Text2 = {}) = 0;
    virtual void SetTotal(std::int64_t Total) = 0;
    virtual std::int64_t Total() const = 0;
    virtual void SetStepSize(std::int64_t StepSize) = 0;
    virtual void SetUpdateInterval(std::int64_t Milliseconds) = 0;
    virtual std::int64_t Position() const = 0;
    virtual void Advance(std::int64_t N) = 0;
    virtual void StepIt() = 0;
    virtual bool UpdateDue() = 0;
    virtual void SetStatusTexts(const std::u16string& Caption, const std::u16string& Text1,
                                const std::u16string& Text4 = {}, const std::u16string& Text3 = {},
                                const std::u16string& Text2 = {}) = 0;
    virtual bool Cancelled() const = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void ResetEstimate() = 0;
};

} // namespace recovery
