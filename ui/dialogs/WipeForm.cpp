#include "ui/dialogs/WipeForm.h"

#include "core/config/Translation.h"
#include "core/model/SaveDriver.h"
#include "core/model/SaveFiles.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"
#include "core/startup/UserInteraction.h"
#include "ui/QtText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace recovery::ui {

TWipeform::TWipeform(IUserInteraction& AskValue, QWidget* Parent) : QDialog(Parent), Ask(AskValue) {
    setObjectName(QStringLiteral("Wipeform"));
    setWindowTitle(Qs(TR("Wipe report")));
    resize(640, 480);
    auto* layout = new QVBoxLayout(this);
    Caption = new QLabel(Qs(TR("Wipe report")), this);
    Caption->setObjectName(QStringLiteral("LabelCaption"));
    Caption->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    layout->addWidget(Caption);
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo1"));
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(Memo, 1);
    auto* buttons = new QHBoxLayout;
    ButtonOK = new QPushButton(Qs(TR("&OK")), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setDefault(true);
    ButtonSave = new QPushButton(Qs(TR("&Save report")), this);
    ButtonSave->setObjectName(QStringLiteral("ButtonSaveReport"));
    buttons->addStretch(1);
    buttons->addWidget(ButtonOK);
    buttons->addSpacing(40);
    buttons->addWidget(ButtonSave);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonSave, &QPushButton::clicked, this, [this] { SaveReport(); });
}

void TWipeform::Clear() {
    ReportLines.clear();
    Memo->clear();
}

void TWipeform::AddLine(const std::u16string& Text) {
    ReportLines.push_back(Text);
    Memo->appendPlainText(Qs(Text));
}

void TWipeform::SetReportFileName(const std::u16string& Name) {
    FileName = Name;
}

void TWipeform::Execute() {
    exec();
}

bool TWipeform::SaveReport() {
    TFileQuestion question;
    question.Caption = TR("NOTICE: Do NOT save to a drive you wish to recover data from!");
    question.Filter = TR("Text files (*.txt)|*.TXT|All files|*.*");
    question.DefaultExtension = u"TXT";
    question.FileName = FileName;
    question.Folder = StartFolder;
    const std::optional<std::u16string> chosen = Ask.AskSaveFileName(question);
    if (!chosen || chosen->empty()) {
        return false;
    }
    const std::filesystem::path target(*chosen);
    const auto failed = [this, &target](const std::string& Reason) {
        LogMsg(Format("TWipeform.SaveReport: %s not saved: %s", {PathToUtf16(target), Reason}));
        Ask.ShowMessage(
            TMessageKind::Error, std::u16string(),
            Format(TR("The wipe report cannot be saved to %s (%s)"), {PathToUtf16(target), Reason}));
        return false;
    };
    // A report written onto the wiped disk would overwrite what is left there to recover.
    if (WipedDrive != nullptr) {
        // The file itself is checked: it is refused when it is the image being recovered.
        const TSaveDriver check(*WipedDrive, target);
        if (const Result<void> allowed = check.CheckTarget(0); !allowed.Ok()) {
            return failed(allowed.Error().Message);
        }
    }
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(target, error);
    if (std::filesystem::exists(status)) {
        if (!std::filesystem::is_regular_file(status) ||
            !Ask.AskOverwrite(Format(TR("%s already exists. Replace it?"), {PathToUtf16(target)}))) {
            return false;
        }
        std::filesystem::remove(target, error);
    }
    setEnabled(false);
    TSaveFile file;
    const Result<void> created = file.Create(target);
    bool written = created.Ok();
    if (written) {
        for (const std::u16string& line : ReportLines) {
            const std::string text = ToUtf8(line) + "\n";
            written = file.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()) && written;
        }
        written = file.Close() && written;
    }
    setEnabled(true);
    if (!created.Ok()) {
        return failed(created.Error().Message);
    }
    if (!written) {
        return failed("write failed");
    }
    LogMsg(Format("TWipeform.SaveReport: saved to %s", {PathToUtf16(target)}));
    return true;
}

} // namespace recovery::ui
