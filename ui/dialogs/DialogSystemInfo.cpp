#include "ui/dialogs/DialogSystemInfo.h"

#include "core/config/Translation.h"
#include "core/startup/Format.h"
#include "ui/MainForm.h"
#include "ui/QtText.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QThread>
#include <QVBoxLayout>

namespace recovery::ui {

namespace {

// MemTotal of /proc/meminfo in bytes, 0 where the system has none.
long long MemoryBytes() {
    QFile info(QStringLiteral("/proc/meminfo"));
    if (!info.open(QIODevice::ReadOnly)) {
        return 0;
    }
    while (!info.atEnd()) {
        const QByteArray line = info.readLine();
        if (line.startsWith("MemTotal:")) {
            return line.mid(9).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return 0;
}

} // namespace

TDialogSystemInfo::TDialogSystemInfo(TMainForm& Main) : QDialog(&Main) {
    setObjectName(QStringLiteral("DialogSystemInfo"));
    setWindowTitle(Qs(TR("System information")));
    QStringList lines;
    lines << Qs(Format(TR("Operating system: %s"), {Us(QSysInfo::prettyProductName())}));
    lines << Qs(Format(TR("Kernel: %s %s"), {Us(QSysInfo::kernelType()), Us(QSysInfo::kernelVersion())}));
    lines << Qs(Format(TR("Processor: %s, %d threads"),
                       {Us(QSysInfo::currentCpuArchitecture()), QThread::idealThreadCount()}));
    lines << Qs(Format(TR("Memory: %s MB"), {Us(QLocale().toString(MemoryBytes() / 1048576))}));
    lines << Qs(Format(TR("Qt version: %s"), {std::string(qVersion())}));
    lines << Qs(
        Format(TR("Devices the program reads: %d"), {static_cast<long long>(Main.DeviceList.Count())}));
    lines << Qs(Format(TR("Disks that cannot be read: %d"),
                       {static_cast<long long>(Main.DeviceList.UnreadableDisks().size())}));
    for (const TDiskEntry& disk : Main.DeviceList.UnreadableDisks()) {
        lines << QStringLiteral("  %1: %2").arg(Qs8(disk.Path), Qs8(disk.Error));
    }
    Shown = lines.join(QLatin1Char('\n'));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QPlainTextEdit(Shown, this);
    text->setObjectName(QStringLiteral("MemoInfo"));
    text->setReadOnly(true);
    text->setMinimumSize(460, 220);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(Qs(TR("OK")));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

QString TDialogSystemInfo::Text() const {
    return Shown;
}

} // namespace recovery::ui
