// A small JSON writer for recovery-cli's machine-readable output: one object per call, keys in the
// order written, strings escaped (control characters, quotes, invalid UTF-8 as U+FFFD).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace recovery::cli {

std::string JsonString(std::string_view Text);

class TJsonObject {
public:
    TJsonObject& Add(std::string_view Key, std::string_view Value);
    TJsonObject& Add(std::string_view Key, const char* Value) { return Add(Key, std::string_view(Value)); }
    TJsonObject& Add(std::string_view Key, std::int64_t Value);
    TJsonObject& Add(std::string_view Key, bool Value);
    TJsonObject& AddNull(std::string_view Key);
    // Value is already JSON (an array or an object).
    TJsonObject& AddRaw(std::string_view Key, std::string_view Json);
    std::string Str() const { return Body + "}"; }

private:
    void Key(std::string_view Name);
    std::string Body = "{";
};

} // namespace recovery::cli
