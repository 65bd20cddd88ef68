// The notice at start when not one disk of the machine can be read, and the short reason beside each
// unreadable disk of the drive dialog. Both name only the cause the disk back-end observed (the error
// of opening the disk) and the remedy for that cause.
#pragma once

#include "core/diskio/DriveInfo.h"

#include <QString>
#include <vector>

namespace recovery::ui {

// The notice's text, or an empty text when no notice is due: some disk can be read, or none is listed.
// AsRoot tells whether the program runs as the superuser.
QString AccessNoticeText(const std::vector<TDiskEntry>& Disks, bool AsRoot);

// The reason shown beside a disk that cannot be read ("not readable: join the group 'disk' or run as
// root").
QString UnreadableDiskReason(const TDiskEntry& Disk, bool AsRoot);

// True when the process runs as the superuser.
bool RunningAsRoot();

} // namespace recovery::ui
