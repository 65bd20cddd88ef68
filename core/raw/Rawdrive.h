// The drive a full raw scan creates: it covers the whole device (PartOfs 0) and holds the found files
// in type folders under its Root. Its lost-data search is refused, as its files came from a scan.
#pragma once

#include "core/model/CustomDrive.h"

namespace recovery {

class TRawdrive : public TCustomDrive {
public:
    TRawdrive() { DriveFlags = DriveFromScan; }
    const char* ClassName() const override { return "TRAWDRIVE"; }
    std::u16string GetFileSystemName() const override { return u"RawFS"; }
    // Only creates the roots: there is no volume structure to read.
    bool MountDrive(bool Quiet) override;
    void CreateRootDirs() override;
    std::vector<TColumnInfo> SetupColumns() const override;
    std::u16string GetInfoHeader() const override;
    // Tells the user that a raw drive has no lost-data search of its own; nothing is searched.
    bool FindLostData(const TLostDataRequest& Request) override;
    // Its left-hand tree shows Root and Searched only.
    bool ShowsRoot(int Number) const override { return Number == 1 || Number == 5; }
};

} // namespace recovery
