#include "ui/dialogs/LanguageDialog.h"

#include "core/config/Translation.h"
#include "ui/QtText.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace recovery::ui {

TLanguageDialog::TLanguageDialog(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("LanguageDialog"));
    setWindowTitle(Qs(TR("Select language")));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Qs(TR("Please select your language:")), this));
    ListLanguages = new QListWidget(this);
    ListLanguages->setObjectName(QStringLiteral("ListLanguages"));
    layout->addWidget(ListLanguages);
    auto* box = new QDialogButtonBox(this);
    box->addButton(Qs(TR("OK")), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("OKBtn"));
    box->addButton(Qs(TR("Cancel")), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("CancelBtn"));
    layout->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ListLanguages, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

void TLanguageDialog::Fill(const TTranslation& Translation, bool NativeNames) {
    ListLanguages->clear();
    for (int index = 0; index < Translation.LanguageCount(); ++index) {
        const TLanguageInfo info = Translation.GetLanguageInfo(index);
        const std::u16string& name =
            NativeNames && !info.LangNameNative.empty() ? info.LangNameNative : info.DName;
        ListLanguages->addItem(Qs(name));
    }
    if (ListLanguages->count() > 0) {
        ListLanguages->setCurrentRow(0);
    }
}

int TLanguageDialog::SelectedIndex() const {
    return ListLanguages->currentRow();
}

std::optional<int> TLanguageDialog::Execute(const TTranslation& Translation, bool NativeNames) {
    Fill(Translation, NativeNames);
    if (exec() != QDialog::Accepted || SelectedIndex() < 0) {
        return std::nullopt;
    }
    return SelectedIndex();
}

} // namespace recovery::ui
