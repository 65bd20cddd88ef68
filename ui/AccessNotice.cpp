#include "ui/AccessNotice.h"

#include "core/config/Translation.h"
#include "core/startup/Format.h"
#include "ui/QtText.h"

#include <QFileInfo>
#include <cerrno>
#include <unistd.h>

namespace recovery::ui {

namespace {

bool Refused(const TDiskEntry& Disk) {
    return Disk.ErrorCode == EACCES || Disk.ErrorCode == EPERM;
}

// The group that may read the disk's node, "" when the node cannot be examined or belongs to root's
// own group (joining that is no remedy).
QString ReaderGroup(const TDiskEntry& Disk) {
    const QFileInfo node(Qs8(Disk.Path));
    const QString group = node.exists() ? node.group() : QString();
    return group == QLatin1String("root") ? QString() : group;
}

} // namespace

bool RunningAsRoot() {
    return ::geteuid() == 0;
}

QString AccessNoticeText(const std::vector<TDiskEntry>& Disks, bool AsRoot) {
    const TDiskEntry* first = nullptr;
    for (const TDiskEntry& disk : Disks) {
        if (disk.Readable) {
            return {};
        }
        first = first != nullptr ? first : &disk;
    }
    if (first == nullptr) {
        return {};
    }
    const std::u16string path = ToUtf16(first->Path);
    if (Refused(*first) && AsRoot) {
        return Qs(TR("Not one disk of this computer can be read: the system refuses raw disk access even to "
                     "the administrator (root), as a container or a security policy does. Image files of "
                     "disks can still be opened (Object, Open image file...)."));
    }
    if (Refused(*first)) {
        const QString group = ReaderGroup(*first);
        if (!group.isEmpty()) {
            return Qs(Format(TR("Not one disk of this computer can be read: %s may be read only by the "
                                "administrator (root) and the members of the group '%s'. Join that group "
                                "(and log in again) or run this program as root."),
                             {path, Us(group)}));
        }
        return Qs(Format(TR("Not one disk of this computer can be read: you may not read %s. Run this "
                            "program as root or get read access to the disk."),
                         {path}));
    }
    return Qs(
        Format(TR("Not one disk of this computer can be read (%s: %s)."), {path, ToUtf16(first->Error)}));
}

QString UnreadableDiskReason(const TDiskEntry& Disk, bool AsRoot) {
    if (Refused(Disk) && AsRoot) {
        return Qs(TR("not readable: the system refuses access even to root"));
    }
    if (Refused(Disk)) {
        const QString group = ReaderGroup(Disk);
        if (!group.isEmpty()) {
            return Qs(Format(TR("not readable: join the group '%s' or run as root"), {Us(group)}));
        }
        return Qs(TR("not readable: run as root"));
    }
    return Qs(Format(TR("not readable: %s"), {ToUtf16(Disk.Error)}));
}

} // namespace recovery::ui
