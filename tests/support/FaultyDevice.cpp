#include "tests/support/FaultyDevice.h"

#include <algorithm>

namespace recovery::test {

TFaultyDevice::TFaultyDevice(std::int64_t Sectors, std::uint16_t SectorSize) {
    BytesPerSec = SectorSize;
    TotalSec = Sectors;
    DevType = DevTypeFixed;
    Name = u"faulty disk";
    Bytes.resize(static_cast<std::size_t>(Sectors) * SectorSize);
    for (std::size_t i = 0; i < Bytes.size(); ++i) {
        Bytes[i] = static_cast<std::uint8_t>((i * 7 + i / SectorSize) & 0xFF);
    }
}

TFaultyDevice::TFaultyDevice(const std::vector<std::uint8_t>& Image, std::uint16_t SectorSize) {
    BytesPerSec = SectorSize;
    TotalSec = static_cast<std::int64_t>(Image.size() / SectorSize);
    DevType = DevTypeFixed;
    Name = u"memory disk";
    Bytes.assign(Image.begin(), Image.begin() + static_cast<std::ptrdiff_t>(TotalSec * SectorSize));
}

std::vector<std::uint8_t> TFaultyDevice::Pattern(std::int64_t Sector) const {
    std::vector<std::uint8_t> sector(BytesPerSec);
    for (std::size_t j = 0; j < sector.size(); ++j) {
        const std::size_t i = static_cast<std::size_t>(Sector) * BytesPerSec + j;
        sector[j] = static_cast<std::uint8_t>((i * 7 + i / BytesPerSec) & 0xFF);
    }
    return sector;
}

bool TFaultyDevice::ReadSectors(std::uint32_t Count, std::span<std::uint8_t> Buffer, std::int64_t Sector) {
    Transfers.push_back({false, Sector, Count});
    bool fail = false;
    for (std::int64_t s = Sector; s < Sector + Count; ++s) {
        if (BadReads.count(s) != 0) {
            fail = true;
        }
        auto it = FailReadsTimes.find(s);
        if (it != FailReadsTimes.end() && it->second > 0) {
            --it->second;
            fail = true;
        }
    }
    if (fail || Sector < 0 || Sector + Count > TotalSec || Buffer.size() < Count * BytesPerSec) {
        return false;
    }
    std::copy_n(Bytes.begin() + static_cast<std::ptrdiff_t>(Sector * BytesPerSec), Count * BytesPerSec,
                Buffer.begin());
    return true;
}

bool TFaultyDevice::WriteSectors(std::uint32_t Count, std::span<const std::uint8_t> Buffer, std::uint8_t,
                                 std::int64_t Sector) {
    Transfers.push_back({true, Sector, Count});
    if (Count == 0 || Sector < 0 || Sector + Count > TotalSec || Buffer.size() < Count * BytesPerSec) {
        return false;
    }
    for (std::int64_t s = Sector; s < Sector + Count; ++s) {
        if (BadWrites.count(s) != 0) {
            return false;
        }
    }
    std::copy_n(Buffer.begin(), Count * BytesPerSec,
                Bytes.begin() + static_cast<std::ptrdiff_t>(Sector * BytesPerSec));
    return true;
}

} // namespace recovery::test

namespace recovery::test {

TSparseDevice::TSparseDevice(std::int64_t Count, std::uint16_t SectorSize) {
    BytesPerSec = SectorSize;
    TotalSec = Count;
    DevType = DevTypeFixed;
    Name = u"sparse disk";
}

void TSparseDevice::Put(std::int64_t Sector, const std::vector<std::uint8_t>& Bytes) {
    for (std::size_t offset = 0; offset < Bytes.size(); offset += BytesPerSec) {
        std::vector<std::uint8_t> sector(BytesPerSec, 0);
        std::copy_n(Bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                    std::min<std::size_t>(BytesPerSec, Bytes.size() - offset), sector.begin());
        Sectors[Sector + static_cast<std::int64_t>(offset / BytesPerSec)] = sector;
    }
}

bool TSparseDevice::ReadSectors(std::uint32_t Count, std::span<std::uint8_t> Buffer, std::int64_t Sector) {
    ReadLog.push_back(Sector);
    if (Sector < 0 || Sector + Count > TotalSec ||
        Buffer.size() < static_cast<std::size_t>(Count) * BytesPerSec) {
        return false;
    }
    for (std::uint32_t i = 0; i < Count; ++i) {
        auto target = Buffer.subspan(static_cast<std::size_t>(i) * BytesPerSec, BytesPerSec);
        auto it = Sectors.find(Sector + i);
        if (it == Sectors.end()) {
            std::fill(target.begin(), target.end(), std::uint8_t{0});
        } else {
            std::copy(it->second.begin(), it->second.end(), target.begin());
        }
    }
    return true;
}

bool TSparseDevice::WriteSectors(std::uint32_t Count, std::span<const std::uint8_t> Buffer, std::uint8_t,
                                 std::int64_t Sector) {
    if (Sector < 0 || Sector + Count > TotalSec) {
        return false;
    }
    Put(Sector, std::vector<std::uint8_t>(Buffer.begin(),
                                          Buffer.begin() + static_cast<std::ptrdiff_t>(Count) * BytesPerSec));
    return true;
}

} // namespace recovery::test
