// Fuzzes the CD file system over one data track whose sectors from 16 on are the input: the volume
// descriptor search, the directory records of every volume found (names, multi-extent chains, folders
// that do not fit) and the first bytes of every file, so every value from the disc is checked first.
#include "core/cdfs/CDFSDirectory.h"
#include "core/cdfs/CDFSDrive.h"
#include "core/cdfs/CDFSFile.h"
#include "core/cdfs/CDFSStream.h"
#include "core/diskio/Device.h"
#include "core/startup/ProgramContext.h"

#include <array>
#include <cstdint>
#include <vector>

namespace {

constexpr std::size_t Block = 2048;

// 2048-byte sectors: 16 empty ones, then the input, then zeros up to 64 sectors more.
class TIsoDevice final : public recovery::TDevice {
public:
    explicit TIsoDevice(std::vector<std::uint8_t> Image) : Bytes(std::move(Image)) {
        BytesPerSec = Block;
        TotalSec = static_cast<std::int64_t>(Bytes.size() / Block) + 64;
    }
    bool ReadSectors(std::uint32_t Count, std::span<std::uint8_t> Buffer, std::int64_t Sector) override {
        for (std::size_t i = 0; i < static_cast<std::size_t>(Count) * Block; ++i) {
            const std::size_t at = static_cast<std::size_t>(Sector) * Block + i;
            Buffer[i] = at < Bytes.size() ? Bytes[at] : 0;
        }
        return true;
    }
    bool WriteSectors(std::uint32_t, std::span<const std::uint8_t>, std::uint8_t, std::int64_t) override {
        return false;
    }
    std::vector<std::uint8_t> Bytes;
};

void Walk(recovery::TCustomDirectory& Directory, int Level, int& Budget) {
    if (Level > 6 || Budget <= 0) {
        return;
    }
    if (!Directory.Children) {
        Directory.ReadDirectory();
    }
    if (!Directory.Children) {
        return;
    }
    for (const auto& child : *Directory.Children) {
        if (auto* file = dynamic_cast<recovery::TCDFSFile*>(child.get())) {
            std::array<std::uint8_t, 3000> head{};
            if (!file->IsAudioTrack()) {
                if (auto stream = file->CreateStream()) {
                    stream->Seek(1000, recovery::TCDFSStream::FromBeginning);
                    stream->Read(head);
                }
            }
            --Budget;
        } else if (auto* folder = dynamic_cast<recovery::TCustomDirectory*>(child.get())) {
            Walk(*folder, Level + 1, Budget);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    recovery::TProgramContext context;
    context.DebugLevel = 0;
    std::vector<std::uint8_t> image(16 * Block, 0);
    image.insert(image.end(), Data, Data + Size);
    image.resize((image.size() + Block - 1) / Block * Block, 0);
    TIsoDevice device(std::move(image));
    // READ TOC format 0: one data track at LBA 0.
    const std::array<std::uint8_t, 12> toc = {0, 10, 1, 1, 0, 0x14, 1, 0, 0, 0, 0, 0};
    std::copy(toc.begin(), toc.end(), device.TocData.begin());
    recovery::TCDFSDrive drive;
    drive.Device = &device;
    drive.PartSectors = device.TotalSec;
    drive.MountDrive(true);
    drive.ShowTree(nullptr);
    int budget = 64;
    Walk(*drive.RootDir, 0, budget);
    return 0;
}
