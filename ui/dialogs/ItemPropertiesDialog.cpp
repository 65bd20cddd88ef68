#include "ui/dialogs/ItemPropertiesDialog.h"

#include "core/config/Translation.h"
#include "core/model/CustomItem.h"
#include "core/startup/Format.h"
#include "core/startup/UserInteraction.h"
#include "ui/QtText.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace recovery::ui {

namespace {

std::u16string NumberRefusal(TCellEdit Why, const QString& Text) {
    switch (Why) {
    case TCellEdit::NotANumber:
        return Format(TR("%s is not a number."), {Us(Text)});
    case TCellEdit::Negative:
        return TR("Negative values are not allowed.");
    case TCellEdit::BeyondVolume:
        return Format(TR("%s lies beyond the volume."), {Us(Text)});
    default:
        return TR("This value cannot be changed.");
    }
}

} // namespace

TItemPropertiesDialog::TItemPropertiesDialog(IUserInteraction& AskValue, QWidget* Parent)
    : QDialog(Parent), Ask(AskValue) {
    setObjectName(QStringLiteral("ItemPropertiesDialog"));
    setWindowTitle(Qs(TR("Item properties")));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    const std::tuple<TRow, const char*, const char*, const char*> rows[] = {
        {TRow::Name, "EditName", TRN("Name"), nullptr},
        {TRow::Size, "EditSize", TRN("Size"), nullptr},
        {TRow::Cluster, "EditCluster", TRN("Cluster"), TRN("A zero value (0) means, this entry is ignored")},
        {TRow::MFTEntry, "EditMFTEntry", TRN("MFT entry"),
         TRN("If MFT entry sector is non-zero, this entry is ignored")},
        {TRow::MFTEntrySector, "EditMFTEntrySector", TRN("MFT entry sector"),
         TRN("If Cluster is non-zero, this entry is ignored")},
        {TRow::RawSector, "EditRawSector", TRN("Raw sector"),
         TRN("If Cluster is non-zero, this entry is ignored")},
    };
    int line = 0;
    for (const auto& [row, name, caption, hint] : rows) {
        auto* label = new QLabel(Qs(TranslateText(caption)), this);
        auto* field = new QLineEdit(this);
        field->setObjectName(QString::fromLatin1(name));
        field->setMinimumWidth(260);
        label->setBuddy(field);
        grid->addWidget(label, line, 0);
        grid->addWidget(field, line, 1);
        Labels[row] = label;
        Fields[row] = field;
        if (hint != nullptr) {
            auto* text = new QLabel(Qs(TranslateText(hint)), this);
            text->setStyleSheet(QStringLiteral("color: #556; font-size: 8pt;"));
            grid->addWidget(text, ++line, 1);
            Hints[row] = text;
        }
        ++line;
    }
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ButtonOK"));
    buttons->button(QDialogButtonBox::Ok)->setText(Qs(TR("OK")));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("ButtonCancel"));
    buttons->button(QDialogButtonBox::Cancel)->setText(Qs(TR("Cancel")));
    connect(buttons, &QDialogButtonBox::accepted, this, &TItemPropertiesDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

bool TItemPropertiesDialog::RowShown(TRow Row) const {
    return !Fields.at(Row)->isHidden();
}

void TItemPropertiesDialog::Load(TCustomItem& ItemValue) {
    Item = &ItemValue;
    Written = false;
    Shown = ReadItemProperties(ItemValue);
    const std::pair<TRow, bool> visible[] = {{TRow::Cluster, Shown.HasCluster},
                                             {TRow::MFTEntry, Shown.HasMFTEntry},
                                             {TRow::MFTEntrySector, Shown.HasMFTEntrySector},
                                             {TRow::RawSector, Shown.HasRawSector}};
    for (const auto& [row, on] : visible) {
        Fields[row]->setVisible(on);
        Labels[row]->setVisible(on);
        if (const auto hint = Hints.find(row); hint != Hints.end()) {
            hint->second->setVisible(on);
        }
    }
    Fields[TRow::Name]->setText(Qs(Shown.Name));
    Fields[TRow::Size]->setText(QString::number(Shown.Size));
    Fields[TRow::Cluster]->setText(QString::number(Shown.Cluster));
    Fields[TRow::MFTEntry]->setText(QString::number(Shown.MFTEntry));
    Fields[TRow::MFTEntrySector]->setText(QString::number(Shown.MFTEntrySector));
    Fields[TRow::RawSector]->setText(QString::number(Shown.RawSector));
    // What OK does not write back is shown, not edited.
    Fields[TRow::Size]->setReadOnly(!Shown.SizeWritable);
    Fields[TRow::Cluster]->setReadOnly(!Shown.ClusterWritable);
    Fields[TRow::MFTEntry]->setReadOnly(true);
    show();
}

bool TItemPropertiesDialog::Execute(TCustomItem& ItemValue) {
    Load(ItemValue);
    return exec() == QDialog::Accepted && Written;
}

void TItemPropertiesDialog::accept() {
    if (Item == nullptr) {
        QDialog::reject();
        return;
    }
    TItemProperties values = Shown;
    values.Name = Us(Fields[TRow::Name]->text());
    // A field that is not a number stops here, named; the core checks the ranges.
    const std::pair<TRow, std::int64_t*> numbers[] = {{TRow::Size, &values.Size},
                                                      {TRow::Cluster, &values.Cluster},
                                                      {TRow::MFTEntrySector, &values.MFTEntrySector},
                                                      {TRow::RawSector, &values.RawSector}};
    for (const auto& [row, target] : numbers) {
        if (Fields[row]->isHidden() || Fields[row]->isReadOnly()) {
            continue;
        }
        bool ok = false;
        const QString text = Fields[row]->text().trimmed();
        const qlonglong value = text.toLongLong(&ok);
        if (!ok) {
            Ask.ShowMessage(TMessageKind::Error, std::u16string(),
                            NumberRefusal(TCellEdit::NotANumber, text));
            Fields[row]->setFocus();
            return;
        }
        *target = value;
    }
    const TPropertiesResult result = WriteItemProperties(*Item, values);
    if (!result.Stored) {
        std::u16string reason;
        if (result.Field == TPropertiesField::Name) {
            reason = result.NameCheck == TRenameCheck::SiblingHasName
                         ? Format(TR("%s cannot be renamed: an item with this name already exists. Please "
                                     "choose another name."),
                                  {Shown.Name})
                         : Format(TR("%s cannot be used as a file name."), {values.Name});
        } else {
            const std::map<TPropertiesField, TRow> rows = {
                {TPropertiesField::Size, TRow::Size},
                {TPropertiesField::Cluster, TRow::Cluster},
                {TPropertiesField::MFTEntrySector, TRow::MFTEntrySector},
                {TPropertiesField::RawSector, TRow::RawSector}};
            const auto row = rows.find(result.Field);
            reason = NumberRefusal(result.NumberCheck,
                                   row != rows.end() ? Fields[row->second]->text() : QString());
        }
        Ask.ShowMessage(TMessageKind::Error, std::u16string(), reason);
        return;
    }
    Written = true;
    QDialog::accept();
}

} // namespace recovery::ui
