// The Linux logical back-end built with a chosen SCSI transport for its CD/DVD drives: the program
// uses SG_IO on the drive's node, tests put an emulated drive behind a fake node.
#pragma once

#include "core/diskio/DiskIOConfig.h"
#include "core/diskio/LDiskIO.h"
#include "core/diskio/ScsiTransport.h"

#include <functional>
#include <memory>
#include <string>

namespace recovery {

// Makes the transport for the open node Fd of the drive at Path; the node outlives the transport.
using TScsiTransportFactory = std::function<std::unique_ptr<IScsiTransport>(int Fd, const std::string& Path)>;

std::unique_ptr<TLDiskIO> CreatePosixLDiskIO(const TDiskIOConfig& Config, TScsiTransportFactory Factory);

} // namespace recovery
