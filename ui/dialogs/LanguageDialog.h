// The language chooser: the languages of the language files, by their own names or their English
// ones as the OEM configuration asks; the start-up choice and the options use it.
#pragma once

#include <QDialog>
#include <optional>

class QListWidget;

namespace recovery {
class TTranslation;
}

namespace recovery::ui {

class TLanguageDialog : public QDialog {
    Q_OBJECT

public:
    explicit TLanguageDialog(QWidget* Parent = nullptr);

    // The index of the chosen language in the translation's list, nothing when cancelled.
    std::optional<int> Execute(const TTranslation& Translation, bool NativeNames);
    void Fill(const TTranslation& Translation, bool NativeNames);
    int SelectedIndex() const;

private:
    QListWidget* ListLanguages = nullptr;
};

} // namespace recovery::ui
