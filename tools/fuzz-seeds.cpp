// fuzz-seeds OUT INPUT...: cuts the seeds of the fuzz targets from disk images and data files. Each
// image is opened with the core as the program opens it; its drives are detected and mounted, and every
// structure they parse is written as a seed of the target that parses it: the first sectors (partition
// tables, GPT, quick scan), each volume's boot sectors, FAT directories (with the first FAT sector, as
// fuzz_fat_directory lays them out), the MFT, exFAT boot regions, whole small volumes, a session of the
// drives found, and files of the formats the raw walkers know, found at sector starts. Language files
// (.lif), signature databases (.db), OEM configurations (oemconfig.ini), sessions (.dvs) and files of
// the walkers' formats (by extension) are seeds as they are. Folders are searched for such files. Seeds go to
// OUT/<target>/.
#include "core/diskio/ImageFileDevice.h"
#include "core/exfat/ExFATdrive.h"
#include "core/fat/FATDirectory.h"
#include "core/fat/FATdrive.h"
#include "core/model/CustomDirectory.h"
#include "core/model/DriveList.h"
#include "core/model/SessionFile.h"
#include "core/ntfs/NTFSdrive.h"
#include "core/startup/ProgramContext.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace recovery;

constexpr std::int64_t SmallImageBytes = 4 * 1024 * 1024;
constexpr std::size_t MaxSeedsPerKind = 8;

struct TSeedWriter {
    fs::path Out;
    std::map<std::string, std::size_t> Counts;

    void Write(const std::string& Target, const std::string& Name, std::span<const std::uint8_t> Bytes) {
        if (Bytes.empty()) {
            return;
        }
        const fs::path folder = Out / Target;
        fs::create_directories(folder);
        std::ofstream out(folder / Name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
        ++Counts[Target];
    }
};

// Count bytes of the device from byte offset Offset (whole sectors; a shorter device gives fewer).
std::vector<std::uint8_t> ReadBytes(TDevice& Device, std::int64_t Offset, std::int64_t Count) {
    const std::int64_t sectorBytes = Device.BytesPerSec;
    const std::int64_t first = Offset / sectorBytes;
    const std::int64_t sectors = std::min((Count + sectorBytes - 1) / sectorBytes, Device.TotalSec - first);
    std::vector<std::uint8_t> bytes;
    if (sectors <= 0) {
        return bytes;
    }
    bytes.resize(static_cast<std::size_t>(sectors * sectorBytes));
    for (std::int64_t done = 0; done < sectors;) {
        const auto run = static_cast<std::uint32_t>(std::min<std::int64_t>(sectors - done, 128));
        if (!Device.ReadSec(run,
                            std::span(bytes).subspan(static_cast<std::size_t>(done * sectorBytes),
                                                     static_cast<std::size_t>(run * sectorBytes)),
                            false, first + done)) {
            bytes.resize(static_cast<std::size_t>(done * sectorBytes));
            break;
        }
        done += run;
    }
    return bytes;
}

// The bytes of a FAT directory (at most Limit): its cluster chain, or the fixed root's sectors.
std::vector<std::uint8_t> FATDirectoryBytes(TFATdrive& Drive, const TFATDirectory& Directory,
                                            std::size_t Limit) {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> sector(Drive.Device->BytesPerSec);
    if (Directory.FirstCluster == 0) {
        for (std::uint32_t n = 0; n < Drive.RootDirSectors && bytes.size() < Limit; ++n) {
            if (!Drive.ReadSec(1, sector, false, Drive.FirstRootDirSecNum + n)) {
                break;
            }
            bytes.insert(bytes.end(), sector.begin(), sector.end());
        }
        return bytes;
    }
    std::uint32_t cluster = Directory.FirstCluster;
    for (std::uint32_t steps = 0; steps <= Drive.CountOfClusters && bytes.size() < Limit; ++steps) {
        if (cluster < 2 || cluster >= Drive.CountOfClusters + 2) {
            break;
        }
        const std::uint32_t first = Drive.ClusterToSector(cluster);
        for (std::uint32_t n = 0; n < Drive.BPB.SecPerClus && bytes.size() < Limit; ++n) {
            if (!Drive.ReadSec(1, sector, false, first + n)) {
                return bytes;
            }
            bytes.insert(bytes.end(), sector.begin(), sector.end());
        }
        cluster = Drive.NextCluster(cluster, true);
        if (Drive.IsEOC(cluster)) {
            break;
        }
    }
    return bytes;
}

// Every folder below Directory (live and, with the Deleted view, deleted ones), at most Limit.
void CollectFolders(TCustomDirectory& Directory, std::vector<TCustomDirectory*>& Folders, std::size_t Limit,
                    int Level) {
    if (Level > 16 || Folders.size() >= Limit) {
        return;
    }
    Folders.push_back(&Directory);
    if (!Directory.Children) {
        Directory.ReadDirectory();
    }
    if (!Directory.Children) {
        return;
    }
    for (const auto& child : *Directory.Children) {
        if (auto* folder = dynamic_cast<TCustomDirectory*>(child.get())) {
            CollectFolders(*folder, Folders, Limit, Level + 1);
        }
    }
}

// The magic values the raw walkers start from, by target.
struct TMagic {
    const char* Target;
    const char* Kind;
    std::vector<std::uint8_t> Bytes;
    std::size_t At = 0;
};

const std::vector<TMagic>& Magics() {
    static const std::vector<TMagic> magics = {
        {"fuzz_file_ends", "jpg", {0xFF, 0xD8, 0xFF}},
        {"fuzz_file_ends", "png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}},
        {"fuzz_file_ends", "gif", {'G', 'I', 'F', '8'}},
        {"fuzz_file_ends", "pdf", {'%', 'P', 'D', 'F', '-'}},
        {"fuzz_file_ends", "wav", {'W', 'A', 'V', 'E'}, 8},
        {"fuzz_file_ends", "bmp", {'B', 'M'}},
        {"fuzz_zip", "zip", {'P', 'K', 3, 4}},
        {"fuzz_compound_file", "cfb", {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}},
        {"fuzz_camera_ends", "tif", {'I', 'I', '*', 0}},
        {"fuzz_camera_ends", "tifm", {'M', 'M', 0, '*'}},
        {"fuzz_camera_ends", "crw", {'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R'}, 6},
        {"fuzz_camera_ends", "x3f", {'F', 'O', 'V', 'b'}},
        {"fuzz_camera_ends", "raf", {'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M'}},
        {"fuzz_mpeg", "id3", {'I', 'D', '3'}},
        {"fuzz_mpeg", "mpg", {0x00, 0x00, 0x01, 0xBA}},
    };
    return magics;
}

// Files of the walkers' formats that start at a sector of Device (the first 64 MiB), 256 KiB each.
void CutFiles(TSeedWriter& Writer, TDevice& Device, const std::string& Stem) {
    std::map<std::string, std::size_t> found;
    const std::int64_t sectors =
        std::min<std::int64_t>(Device.TotalSec, 64 * 1024 * 1024 / Device.BytesPerSec);
    std::vector<std::uint8_t> sector(Device.BytesPerSec);
    for (std::int64_t s = 0; s < sectors; ++s) {
        if (!Device.ReadSec(1, sector, false, s)) {
            continue;
        }
        for (const TMagic& magic : Magics()) {
            if (found[magic.Kind] >= MaxSeedsPerKind || magic.At + magic.Bytes.size() > sector.size() ||
                std::memcmp(sector.data() + magic.At, magic.Bytes.data(), magic.Bytes.size()) != 0) {
                continue;
            }
            // A BMP needs its header's size to be plausible, else every "BM" sector would be one.
            if (std::strcmp(magic.Kind, "bmp") == 0 &&
                (sector[14] != 40 && sector[14] != 108 && sector[14] != 124)) {
                continue;
            }
            const std::vector<std::uint8_t> bytes = ReadBytes(Device, s * Device.BytesPerSec, 256 * 1024);
            Writer.Write(magic.Target, Stem + "-" + magic.Kind + "-" + std::to_string(s), bytes);
            ++found[magic.Kind];
        }
    }
}

void SeedsOfImage(TSeedWriter& Writer, const fs::path& Image) {
    TProgramContext context;
    context.DebugLevel = 0;
    TImageFileDevice device;
    if (!device.OpenImageFile(Image)) {
        std::fprintf(stderr, "fuzz-seeds: %s does not open\n", Image.string().c_str());
        return;
    }
    const std::string stem = Image.filename().string();
    const std::int64_t imageBytes = device.TotalSec * device.BytesPerSec;
    Writer.Write("fuzz_partition_table", stem + "-head", ReadBytes(device, 0, 64 * 1024));
    Writer.Write("fuzz_gpt", stem + "-head", ReadBytes(device, 0, 64 * 1024));
    Writer.Write("fuzz_quick_scan", stem + "-head", ReadBytes(device, 0, 32 * 1024));
    TDriveList drives;
    drives.DetectDrives(device);
    std::string firstKind;
    for (std::size_t n = 0; n < drives.Count(); ++n) {
        TCustomDrive& drive = *drives.Items(n);
        const std::string name = stem + "-" + std::to_string(n);
        const std::int64_t start = drive.PartOfs * device.BytesPerSec;
        std::string kind;
        if (auto* fat = dynamic_cast<TFATdrive*>(&drive)) {
            kind = "fat";
            Writer.Write("fuzz_boot_sector", name + "-boot", ReadBytes(device, start, 64 * 1024));
            // fuzz_fat_directory: the first FAT sector, then the directory in the root's place.
            const std::vector<std::uint8_t> fatSector = ReadBytes(
                device, start + static_cast<std::int64_t>(fat->BPB.RsvdSecCnt) * device.BytesPerSec, 512);
            std::vector<TCustomDirectory*> folders;
            context.Walk.DeletedView = false;
            CollectFolders(*fat->RootDir, folders, 24, 0);
            context.Walk.DeletedView = true;
            context.Walk.DeletedOnly = true;
            CollectFolders(*fat->DeletedDir, folders, 48, 0);
            context.Walk = {};
            std::size_t index = 0;
            for (TCustomDirectory* folder : folders) {
                const auto* directory = dynamic_cast<TFATDirectory*>(folder);
                if (directory == nullptr || directory->Drive != fat) {
                    continue;
                }
                std::vector<std::uint8_t> seed = fatSector;
                seed.resize(512, 0);
                const std::vector<std::uint8_t> records = FATDirectoryBytes(*fat, *directory, 16 * 1024);
                if (records.empty()) {
                    continue;
                }
                seed.insert(seed.end(), records.begin(), records.end());
                Writer.Write("fuzz_fat_directory", name + "-dir-" + std::to_string(index++), seed);
            }
        } else if (auto* ntfs = dynamic_cast<TNTFSdrive*>(&drive)) {
            kind = "ntfs";
            Writer.Write("fuzz_boot_sector", name + "-boot", ReadBytes(device, start, 64 * 1024));
            const std::int64_t mft = static_cast<std::int64_t>(ntfs->Boot.MFTStartLcn) * ntfs->BytesPerClus;
            Writer.Write("fuzz_mft_record", name + "-mft", ReadBytes(device, start + mft, 256 * 1024));
            Writer.Write("fuzz_ntfs_volume", name + "-volume", ReadBytes(device, start, SmallImageBytes));
        } else if (dynamic_cast<TExFATdrive*>(&drive) != nullptr) {
            kind = "exfat";
            Writer.Write("fuzz_exfat_volume", name + "-volume", ReadBytes(device, start, 1024 * 1024));
        }
        if (!kind.empty()) {
            if (firstKind.empty()) {
                firstKind = kind;
            }
            // The volume alone, as a small image of its own.
            if (drive.PartOfs != 0 || imageBytes > SmallImageBytes) {
                Writer.Write("fuzz_image_" + kind, name + "-volume",
                             ReadBytes(device, start, SmallImageBytes));
            }
        }
    }
    if (imageBytes <= SmallImageBytes) {
        Writer.Write("fuzz_image_" + (firstKind.empty() ? std::string("carve") : firstKind), stem,
                     ReadBytes(device, 0, SmallImageBytes));
    }
    Writer.Write("fuzz_image_carve", stem + "-head", ReadBytes(device, 0, SmallImageBytes));
    CutFiles(Writer, device, stem);
    // A session of what was found, with the Deleted trees read.
    if (drives.Count() != 0) {
        for (std::size_t n = 0; n < drives.Count(); ++n) {
            if (TCustomDirectory* deleted = drives.Items(n)->DeletedDir.get()) {
                context.Walk.DeletedView = true;
                deleted->ReadDirectory();
                context.Walk = {};
            }
        }
        const fs::path session = Writer.Out / "fuzz_session" / (stem + ".dvs");
        fs::create_directories(session.parent_path());
        if (SaveSessionFile(session, drives).Ok()) {
            ++Writer.Counts["fuzz_session"];
        }
    }
}

void SeedsOfFile(TSeedWriter& Writer, const fs::path& File) {
    const std::string name = File.filename().string();
    const std::string extension = File.extension().string();
    std::string target;
    if (extension == ".lif") {
        target = "fuzz_language_file";
    } else if (extension == ".db") {
        target = "fuzz_signature_db";
    } else if (name == "oemconfig.ini") {
        target = "fuzz_oem_config";
    } else if (extension == ".dvs") {
        target = "fuzz_session";
    } else if (extension == ".jpg" || extension == ".png" || extension == ".gif" || extension == ".pdf" ||
               extension == ".bmp" || extension == ".wav") {
        target = "fuzz_file_ends";
    } else if (extension == ".zip") {
        target = "fuzz_zip";
    } else if (extension == ".tif" || extension == ".crw" || extension == ".x3f" || extension == ".raf") {
        target = "fuzz_camera_ends";
    } else if (extension == ".doc" || extension == ".xls" || extension == ".ppt" || extension == ".msg") {
        target = "fuzz_compound_file";
    } else if (extension == ".mp3" || extension == ".mpg") {
        target = "fuzz_mpeg";
    } else if (extension == ".txt" || extension == ".md" || extension == ".xz" || extension == ".gz" ||
               extension == ".tgz") {
        return;
    } else {
        SeedsOfImage(Writer, File);
        return;
    }
    std::ifstream in(File, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    Writer.Write(target, name, bytes);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: fuzz-seeds OUT INPUT...\n");
        return 1;
    }
    TSeedWriter writer{argv[1], {}};
    for (int i = 2; i < argc; ++i) {
        const fs::path input = argv[i];
        std::error_code error;
        if (fs::is_directory(input, error)) {
            std::vector<fs::path> files;
            for (const auto& entry : fs::recursive_directory_iterator(input, error)) {
                if (entry.is_regular_file()) {
                    files.push_back(entry.path());
                }
            }
            std::sort(files.begin(), files.end());
            for (const fs::path& file : files) {
                SeedsOfFile(writer, file);
            }
        } else if (fs::is_regular_file(input, error)) {
            SeedsOfFile(writer, input);
        }
    }
    for (const auto& [target, count] : writer.Counts) {
        std::printf("%-22s %zu seeds\n", target.c_str(), count);
    }
    return 0;
}
