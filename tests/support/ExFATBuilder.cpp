#include "tests/support/ExFATBuilder.h"

#include "core/diskio/ByteReader.h"
#include "core/exfat/ExFATChecks.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace recovery::test {

namespace {

constexpr std::size_t EntryBytes = 32;
// 2024-05-06 12:34:56 as a DOS date (high word) and time (low word).
constexpr std::uint32_t FixedTimestamp = ((44u << 9 | 5u << 5 | 6u) << 16) | (12u << 11 | 34u << 5 | 28u);

std::uint32_t RotatingSum(const std::vector<std::uint8_t>& Bytes) {
    std::uint32_t sum = 0;
    for (const std::uint8_t b : Bytes) {
        sum = ((sum & 1) != 0 ? 0x80000000u : 0u) + (sum >> 1) + b;
    }
    return sum;
}

} // namespace

TExFATBuilder::TExFATBuilder(std::uint32_t ClusterCount, std::uint8_t SectorsPerClusterShift,
                             std::uint32_t SectorSize, const std::u16string& Label)
    : SectorSize(SectorSize), SectorsPerClusterShift(SectorsPerClusterShift), ClusterCount(ClusterCount),
      Label(Label) {
    FatLength = ((ClusterCount + 2) * 4 + SectorSize - 1) / SectorSize;
    ClusterHeapOffset = FatOffset + FatLength;
    VolumeLength = ClusterHeapOffset + (static_cast<std::uint64_t>(ClusterCount) << SectorsPerClusterShift);
    Fat.assign(ClusterCount + 2, 0);
    Fat[0] = 0xFFFFFFF8;
    Fat[1] = 0xFFFFFFFF;
    Used.assign(ClusterCount + 2, false);
    Heap.assign(static_cast<std::size_t>(ClusterCount) * BytesPerCluster(), 0);
    const std::uint32_t bitmapBytes = (ClusterCount + 7) / 8;
    BitmapCluster = Allocate((bitmapBytes + BytesPerCluster() - 1) / BytesPerCluster(), true, false).front();
    // A small up-case table: a-z to A-Z, every other character unchanged.
    for (std::uint16_t c = 0; c < 128; ++c) {
        const std::uint16_t upper = c >= 'a' && c <= 'z' ? static_cast<std::uint16_t>(c - 32) : c;
        Upcase.push_back(static_cast<std::uint8_t>(upper));
        Upcase.push_back(static_cast<std::uint8_t>(upper >> 8));
    }
    const std::vector<std::uint32_t> upcase = Allocate(
        static_cast<std::uint32_t>((Upcase.size() + BytesPerCluster() - 1) / BytesPerCluster()), true, false);
    UpcaseCluster = upcase.front();
    PutBytes(upcase, Upcase);
    TDirectory root;
    root.Clusters = Allocate(2, true, false);
    std::vector<std::uint8_t> label(EntryBytes, 0);
    label[0] = 0x83;
    label[1] = static_cast<std::uint8_t>(std::min<std::size_t>(Label.size(), 11));
    for (std::size_t i = 0; i < label[1]; ++i) {
        PutLE16(label, 2 + 2 * i, static_cast<std::uint16_t>(Label[i]));
    }
    std::vector<std::uint8_t> bitmap(EntryBytes, 0);
    bitmap[0] = 0x81;
    PutLE32(bitmap, 20, BitmapCluster);
    PutLE64(bitmap, 24, bitmapBytes);
    std::vector<std::uint8_t> upcaseEntry(EntryBytes, 0);
    upcaseEntry[0] = 0x82;
    PutLE32(upcaseEntry, 4, RotatingSum(Upcase));
    PutLE32(upcaseEntry, 20, UpcaseCluster);
    PutLE64(upcaseEntry, 24, Upcase.size());
    for (const auto* entry : {&label, &bitmap, &upcaseEntry}) {
        root.Entries.insert(root.Entries.end(), entry->begin(), entry->end());
    }
    Directories.push_back(std::move(root));
}

std::vector<std::uint32_t> TExFATBuilder::Allocate(std::uint32_t Count, bool Chain, bool Stride) {
    std::vector<std::uint32_t> clusters;
    for (std::uint32_t i = 0; i < Count; ++i) {
        if (NextFree > ClusterCount + 1) {
            throw std::runtime_error("exFAT builder: volume full");
        }
        clusters.push_back(NextFree);
        Used[NextFree] = true;
        NextFree += Stride ? 2 : 1;
    }
    if (Chain) {
        for (std::size_t i = 0; i < clusters.size(); ++i) {
            Fat[clusters[i]] = i + 1 < clusters.size() ? clusters[i + 1] : 0xFFFFFFFF;
        }
    }
    return clusters;
}

void TExFATBuilder::PutBytes(const std::vector<std::uint32_t>& Clusters,
                             const std::vector<std::uint8_t>& Bytes) {
    const std::size_t per = BytesPerCluster();
    for (std::size_t at = 0; at < Bytes.size(); at += per) {
        const std::size_t cluster = Clusters.at(at / per);
        const std::size_t n = std::min(per, Bytes.size() - at);
        std::copy_n(Bytes.begin() + static_cast<std::ptrdiff_t>(at), n,
                    Heap.begin() + static_cast<std::ptrdiff_t>((cluster - 2) * per));
    }
}

std::vector<std::uint8_t> TExFATBuilder::EntrySet(const std::u16string& Name, std::uint16_t Attributes,
                                                  std::uint32_t FirstCluster, std::uint64_t DataLength,
                                                  std::uint64_t ValidDataLength, std::uint8_t Flags,
                                                  bool Deleted) {
    const std::size_t nameEntries = (Name.size() + 14) / 15;
    std::vector<std::uint8_t> set((2 + nameEntries) * EntryBytes, 0);
    set[0] = 0x85;
    set[1] = static_cast<std::uint8_t>(1 + nameEntries);
    PutLE16(set, 4, Attributes);
    PutLE32(set, 8, FixedTimestamp);
    PutLE32(set, 12, FixedTimestamp);
    PutLE32(set, 16, FixedTimestamp);
    set[21] = 150;      // 1.5 s past the two-second step
    set[23] = 0x80 | 4; // UTC+1:00
    set[EntryBytes] = 0xC0;
    set[EntryBytes + 1] = Flags;
    set[EntryBytes + 3] = static_cast<std::uint8_t>(Name.size());
    PutLE64(set, EntryBytes + 8, ValidDataLength);
    PutLE32(set, EntryBytes + 20, FirstCluster);
    PutLE64(set, EntryBytes + 24, DataLength);
    for (std::size_t i = 0; i < nameEntries; ++i) {
        const std::size_t at = (2 + i) * EntryBytes;
        set[at] = 0xC1;
        for (std::size_t c = 0; c < 15 && i * 15 + c < Name.size(); ++c) {
            PutLE16(set, at + 2 + 2 * c, static_cast<std::uint16_t>(Name[i * 15 + c]));
        }
    }
    // The hash over the builder's up-case table: a-z up-cased, everything else as it is.
    std::vector<char16_t> upcase(128);
    for (std::size_t c = 0; c < upcase.size(); ++c) {
        upcase[c] = static_cast<char16_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    PutLE16(set, EntryBytes + 4, exfat::NameHash(Name, upcase));
    PutLE16(set, 2, exfat::EntrySetChecksum(set));
    if (Deleted) {
        for (std::size_t at = 0; at < set.size(); at += EntryBytes) {
            set[at] &= 0x7F;
        }
    }
    return set;
}

int TExFATBuilder::AddDirectory(int Parent, const std::u16string& Name, bool Deleted, std::uint32_t Clusters,
                                bool Fragmented) {
    TDirectory directory;
    directory.Clusters = Allocate(Clusters, true, Fragmented);
    const std::uint64_t bytes = static_cast<std::uint64_t>(Clusters) * BytesPerCluster();
    const std::vector<std::uint8_t> set =
        EntrySet(Name, 0x10, directory.Clusters.front(), bytes, bytes, 0x01, Deleted);
    if (Deleted) {
        for (const std::uint32_t c : directory.Clusters) {
            Used[c] = false;
            Fat[c] = 0;
        }
    }
    auto& entries = Directories.at(static_cast<std::size_t>(Parent)).Entries;
    entries.insert(entries.end(), set.begin(), set.end());
    Directories.push_back(std::move(directory));
    return static_cast<int>(Directories.size() - 1);
}

std::uint32_t TExFATBuilder::AddFile(int Directory, const std::u16string& Name,
                                     const std::vector<std::uint8_t>& Content, const TExFATFileSpec& Spec) {
    const auto count =
        static_cast<std::uint32_t>((Content.size() + BytesPerCluster() - 1) / BytesPerCluster());
    std::vector<std::uint32_t> clusters;
    if (count > 0) {
        clusters = Allocate(count, !Spec.NoFatChain, Spec.Fragmented);
    }
    const std::uint64_t valid = std::min<std::uint64_t>(Spec.ValidDataLength, Content.size());
    std::vector<std::uint8_t> stored = Content;
    // Beyond ValidDataLength the clusters hold whatever was there before.
    std::fill(stored.begin() + static_cast<std::ptrdiff_t>(valid), stored.end(), std::uint8_t{0xEE});
    PutBytes(clusters, stored);
    if (Spec.Deleted && !Spec.ClustersReused) {
        for (const std::uint32_t c : clusters) {
            Used[c] = false;
            Fat[c] = 0;
        }
    }
    const std::uint8_t flags =
        static_cast<std::uint8_t>(count > 0 ? 0x01 : 0x00) | (Spec.NoFatChain ? 0x02 : 0x00);
    std::vector<std::uint8_t> set = EntrySet(Name, 0x20, clusters.empty() ? 0 : clusters.front(),
                                             Content.size(), valid, flags, Spec.Deleted);
    if (Spec.BreakChecksum) {
        set[2] ^= 0x5A;
    }
    auto& entries = Directories.at(static_cast<std::size_t>(Directory)).Entries;
    entries.insert(entries.end(), set.begin(), set.end());
    return clusters.empty() ? 0 : clusters.front();
}

void TExFATBuilder::AddRawEntries(int Directory, const std::vector<std::uint8_t>& Entries) {
    auto& entries = Directories.at(static_cast<std::size_t>(Directory)).Entries;
    entries.insert(entries.end(), Entries.begin(), Entries.end());
}

std::vector<std::uint8_t> TExFATBuilder::Build(bool DamageMainBoot) const {
    std::vector<std::uint8_t> image(static_cast<std::size_t>(VolumeLength) * SectorSize, 0);
    std::vector<std::uint8_t> region(12 * static_cast<std::size_t>(SectorSize), 0);
    region[0] = 0xEB;
    region[1] = 0x76;
    region[2] = 0x90;
    std::memcpy(region.data() + 3, "EXFAT   ", 8);
    PutLE64(region, 72, VolumeLength);
    PutLE32(region, 80, FatOffset);
    PutLE32(region, 84, FatLength);
    PutLE32(region, 88, ClusterHeapOffset);
    PutLE32(region, 92, ClusterCount);
    PutLE32(region, 96, Directories.front().Clusters.front());
    PutLE32(region, 100, 0x12345678);
    PutLE16(region, 104, 0x0100);
    std::uint8_t shift = 0;
    while ((1u << shift) < SectorSize) {
        ++shift;
    }
    region[108] = shift;
    region[109] = SectorsPerClusterShift;
    region[110] = 1;
    region[111] = 0x80;
    region[510] = 0x55;
    region[511] = 0xAA;
    for (std::size_t s = 1; s <= 8; ++s) {
        region[s * SectorSize + SectorSize - 2] = 0x55;
        region[s * SectorSize + SectorSize - 1] = 0xAA;
    }
    const std::uint32_t sum =
        exfat::BootChecksum(std::span(region.data(), 11 * static_cast<std::size_t>(SectorSize)));
    for (std::size_t at = 0; at < SectorSize; at += 4) {
        PutLE32(region, 11 * SectorSize + at, sum);
    }
    std::copy(region.begin(), region.end(), image.begin() + 12 * static_cast<std::ptrdiff_t>(SectorSize));
    if (DamageMainBoot) {
        region[100] ^= 0xFF; // the serial number: the checksum no longer holds
    }
    std::copy(region.begin(), region.end(), image.begin());
    for (std::size_t i = 0; i < Fat.size(); ++i) {
        PutLE32(image, static_cast<std::size_t>(FatOffset) * SectorSize + 4 * i, Fat[i]);
    }
    std::vector<std::uint8_t> heap = Heap;
    const std::size_t per = BytesPerCluster();
    const std::size_t bitmapAt = (BitmapCluster - 2) * per;
    for (std::uint32_t c = 2; c < Used.size(); ++c) {
        if (Used[c]) {
            heap[bitmapAt + (c - 2) / 8] |= static_cast<std::uint8_t>(1u << ((c - 2) % 8));
        }
    }
    for (const TDirectory& directory : Directories) {
        if (directory.Entries.size() > directory.Clusters.size() * per) {
            throw std::runtime_error("exFAT builder: folder full");
        }
        for (std::size_t at = 0; at < directory.Entries.size(); at += per) {
            const std::size_t n = std::min(per, directory.Entries.size() - at);
            std::copy_n(directory.Entries.begin() + static_cast<std::ptrdiff_t>(at), n,
                        heap.begin() + static_cast<std::ptrdiff_t>((directory.Clusters[at / per] - 2) * per));
        }
    }
    std::copy(heap.begin(), heap.end(),
              image.begin() + static_cast<std::ptrdiff_t>(ClusterHeapOffset) * SectorSize);
    return image;
}

} // namespace recovery::test
