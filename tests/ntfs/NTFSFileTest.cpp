// The data side of NTFS files on volumes made by mkntfs and filled through ntfs-3g: resident, empty,
// sparse, fragmented and compressed files save as icat reads them, the stored clusters of a compressed
// file when decoding is off, contiguous clusters from RawClus, encrypted files as their raw export
// (payload and metadata as icat reads them), the stream's Seek and Read edges, failing reads, times,
// attributes and the text listing line.
#include "core/ntfs/NTFSFile.h"

#include "core/diskio/ImageFileDevice.h"
#include "core/model/SaveDriver.h"
#include "core/model/SaveFiles.h"
#include "core/model/SaveState.h"
#include "core/ntfs/EfsRaw.h"
#include "core/ntfs/Lznt1.h"
#include "core/ntfs/NTFSStream.h"
#include "core/ntfs/NTFSdrive.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/FaultyDevice.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace recovery::test {
namespace {

// A 32 MiB volume of ClusterSize-byte clusters filled through ntfs-3g: resident.txt (200 bytes),
// empty.bin, sparse.bin, fragmented.bin (grown into the gaps of a full volume), packed/text.txt in a
// compressed folder (units: compressible, incompressible, all zero, mixed, a short last one) and the
// encrypted secret.bin of 150000 bytes (written raw with efs_raw, its $EFS set from user.ntfs.efsinfo).
const char* FillScript = R"SH(
img="$1"; clus="$2"
truncate -s 32M "$img"
mkntfs -F -Q -q -c "$clus" -L DATA "$img" >/dev/null 2>&1
mnt=$(mktemp -d)
ntfs-3g -o efs_raw,no_detach "$img" "$mnt" 2>/dev/null & pid=$!
trap 'fusermount -u "$mnt" 2>/dev/null; wait $pid 2>/dev/null; rmdir "$mnt"' EXIT
n=0; until mountpoint -q "$mnt"; do n=$((n+1)); [ $n -lt 100 ] || exit 1; sleep 0.1; done
mkdir "$mnt/packed"
setfattr -n system.ntfs_attrib_be -v 0x00000810 "$mnt/packed"
python3 - "$mnt" "$clus" "$img.efs" <<'PY'
import os, random, sys
root, clus, efsfile = sys.argv[1], int(sys.argv[2]), sys.argv[3]
rnd = random.Random(20261225)
def noise(n): return bytes(rnd.getrandbits(8) for _ in range(n))
open(os.path.join(root, "resident.txt"), "wb").write(bytes((i * 7 + 3) & 0xFF for i in range(200)))
open(os.path.join(root, "empty.bin"), "wb").close()
with open(os.path.join(root, "sparse.bin"), "wb") as f:
    f.write(noise(3 * clus)); f.seek(64 * clus + 100); f.write(noise(5000)); f.truncate(160 * clus)
words = b"".join(b"line %d of a compressible text about recovering files\n" % i for i in range(6000))
with open(os.path.join(root, "packed", "text.txt"), "wb") as f:
    for unit in (words[:16 * clus], noise(16 * clus), bytes(16 * clus), words[:4 * clus] + noise(12 * clus),
                 words[:9 * clus + 333]):
        f.write(unit)
size = 150000; pad = (512 - size % 512) % 512
with open(os.path.join(root, "secret.bin"), "wb") as f:
    f.write(noise(size) + bytes(pad) + pad.to_bytes(2, "little"))
efs = bytearray(noise(344)); efs[0:4] = len(efs).to_bytes(4, "little")
open(efsfile, "w").write("0x" + efs.hex())
# A fragmented file: the volume is filled, every other one of many small files is removed, and the file
# then has only those gaps to grow into.
frag = os.path.join(root, "fragmented.bin")
open(frag, "wb").close()
holes = [os.path.join(root, "hole%d.bin" % i) for i in range(48)]
for name in holes:
    open(name, "wb").write(noise(6 * clus))
with open(os.path.join(root, "ballast.bin"), "wb", buffering=0) as f:
    try:
        while True:
            f.write(bytes(clus))
    except OSError:
        pass
for name in holes[::2]:
    os.remove(name)
with open(frag, "ab") as f:
    f.write(noise(20 * 6 * clus + 17))
os.remove(os.path.join(root, "ballast.bin"))
PY
setfattr -n user.ntfs.efsinfo -v "$(cat "$img.efs")" "$mnt/secret.bin"
rm -f "$img.efs"
)SH";

std::filesystem::path FilledImage(std::uint32_t ClusterSize) {
    if (!HaveTool("mkntfs") || !HaveTool("ntfs-3g") || !HaveTool("setfattr") || !HaveTool("python3") ||
        !HaveTool("mountpoint") || !FuseMountsWork()) {
        return {};
    }
    const std::string name = "ntfs-data-2-" + std::to_string(ClusterSize) + ".img";
    return ToolImage(name, "set -- \"$1\" " + std::to_string(ClusterSize) + "\n" + FillScript);
}

std::string Sleuth(const std::string& Command) {
    const TProgramRun run = RunProgram("/bin/sh", {"-c", "PATH=/usr/bin:/bin " + Command});
    EXPECT_EQ(run.ExitCode, 0) << Command << ": " << run.Err;
    return run.Out;
}

std::uint64_t InodeOf(const std::filesystem::path& Image, const std::string& Path) {
    const std::string out = Sleuth("ifind -n '" + Path + "' '" + Image.string() + "'");
    return std::stoull(out);
}

std::string Icat(const std::filesystem::path& Image, const std::string& Address) {
    return Sleuth("icat '" + Image.string() + "' " + Address);
}

// The clusters istat lists for the unnamed data attribute, VCN by VCN (0 for a hole).
std::vector<std::int64_t> DataClusters(const std::filesystem::path& Image, std::uint64_t Inode) {
    std::istringstream lines(Sleuth("istat '" + Image.string() + "' " + std::to_string(Inode)));
    std::vector<std::int64_t> clusters;
    bool inData = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Type:", 0) == 0) {
            inData =
                line.find("$DATA (128-") != std::string::npos && line.find("Name: N/A") != std::string::npos;
            continue;
        }
        if (inData) {
            std::istringstream numbers(line);
            for (std::int64_t value = 0; numbers >> value;) {
                clusters.push_back(value);
            }
        }
    }
    return clusters;
}

std::uint32_t U32At(const std::string& Bytes, std::size_t At) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(Bytes.at(At + i))) << (8 * i);
    }
    return value;
}

std::string Utf16(const char* Text) {
    std::string out;
    for (std::size_t i = 0; Text[i] != '\0'; ++i) {
        out += Text[i];
        out += '\0';
    }
    return out;
}

// Switches decoding off for one test and back on at its end.
class TDecodingOff {
public:
    TDecodingOff() { ntfs::SetDecompressAvailable(false); }
    ~TDecodingOff() { ntfs::SetDecompressAvailable(true); }
};

class NTFSFileTest : public ::testing::TestWithParam<std::uint32_t> {
protected:
    NTFSFileTest() { Context.Interaction = &Port; }

    // Mounts the volume from memory, its bytes changed by Patch first (before anything is cached).
    bool Mount(const std::function<void(std::vector<std::uint8_t>&)>& Patch = {}) {
        Image = FilledImage(GetParam());
        if (Image.empty()) {
            return false;
        }
        std::vector<std::uint8_t> bytes = ReadBytes(Image);
        if (Patch) {
            Patch(bytes);
        }
        Device = std::make_unique<TFaultyDevice>(bytes, 512);
        Device->Name = u"test-device";
        Drive = std::make_unique<TNTFSdrive>();
        Drive->Device = Device.get();
        Drive->PartSectors = Device->TotalSec;
        EXPECT_TRUE(Drive->MountDrive(true));
        EXPECT_EQ(Drive->BytesPerClus, GetParam());
        return true;
    }

    // The file at Path as the index would give it: record number, size, name and attribute bits.
    std::unique_ptr<TNTFSFile> File(const std::string& Path, std::uint32_t Attributes = 0x20) {
        auto file = std::make_unique<TNTFSFile>();
        file->Drive = Drive.get();
        file->MFTfileRef = InodeOf(Image, Path);
        file->Size = static_cast<std::int64_t>(Icat(Image, std::to_string(file->MFTfileRef)).size());
        file->Attributes = Attributes;
        file->Name = ToUtf16(std::filesystem::path(Path).filename().string());
        return file;
    }

    // Saves File with the save driver into a fresh folder; Saved is the folder.
    TSaveReport Save(TNTFSFile& File, std::filesystem::path& Saved) {
        Saved = MakeTempDir("save");
        TSaveDriver driver(*Drive, Saved);
        driver.Start(0);
        driver.SaveFile(File, Saved);
        driver.Finish();
        return driver.Report;
    }

    TProgramContext Context;
    TScriptedInteraction Port;
    std::filesystem::path Image;
    std::unique_ptr<TFaultyDevice> Device;
    std::unique_ptr<TNTFSdrive> Drive;
};

TEST_P(NTFSFileTest, EveryKindOfDataSavesAsIcatReadsIt) {
    if (!Mount()) {
        GTEST_SKIP() << "mkntfs, ntfs-3g, setfattr, python3 or /dev/fuse missing";
    }
    struct TRow {
        const char* Path;
        std::uint32_t Attributes;
    };
    const TRow rows[] = {{"resident.txt", 0x20},
                         {"empty.bin", 0x20},
                         {"sparse.bin", 0x220},
                         {"fragmented.bin", 0x20},
                         {"packed/text.txt", 0x820}};
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Path);
        std::unique_ptr<TNTFSFile> file = File(row.Path, row.Attributes);
        std::filesystem::path folder;
        const TSaveReport report = Save(*file, folder);
        EXPECT_EQ(report.FilesSaved, 1);
        EXPECT_TRUE(report.Failed.empty()) << (report.Failed.empty() ? "" : ToUtf8(report.Failed[0].Reason));
        EXPECT_TRUE(report.Damaged.empty());
        EXPECT_TRUE(report.Notes.empty());
        const std::filesystem::path saved = folder / ToUtf8(file->Name);
        ASSERT_TRUE(std::filesystem::exists(saved));
        EXPECT_EQ(ReadFile(saved), Icat(Image, std::to_string(file->MFTfileRef)));
    }
    // The fixture shows what it is meant to: the resident file has no clusters, the fragmented one
    // jumps, the sparse and the compressed ones have holes.
    EXPECT_TRUE(DataClusters(Image, InodeOf(Image, "resident.txt")).empty());
    const std::vector<std::int64_t> fragmented = DataClusters(Image, InodeOf(Image, "fragmented.bin"));
    EXPECT_TRUE(std::adjacent_find(fragmented.begin(), fragmented.end(), [](std::int64_t A, std::int64_t B) {
                    return B != A + 1;
                }) != fragmented.end());
    for (const char* path : {"sparse.bin", "packed/text.txt"}) {
        const std::vector<std::int64_t> clusters = DataClusters(Image, InodeOf(Image, path));
        EXPECT_NE(std::find(clusters.begin(), clusters.end(), 0), clusters.end()) << path;
    }
}

TEST_P(NTFSFileTest, WithDecodingOffACompressedFileKeepsItsStoredClustersUnderItsOwnSuffix) {
    if (!Mount()) {
        GTEST_SKIP() << "mkntfs, ntfs-3g, setfattr, python3 or /dev/fuse missing";
    }
    TDecodingOff off;
    std::unique_ptr<TNTFSFile> file = File("packed/text.txt", 0x820);
    std::filesystem::path folder;
    const TSaveReport report = Save(*file, folder);
    EXPECT_EQ(report.FilesSaved, 1);
    EXPECT_TRUE(report.Failed.empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "text.txt"));
    const std::filesystem::path stored = folder / "text.txt.$compressed";
    ASSERT_TRUE(std::filesystem::exists(stored));

    // The expected bytes: each VCN's cluster as istat maps it, zeros for holes, cut at the size.
    const std::vector<std::uint8_t> image = ReadBytes(Image);
    std::string expected;
    for (const std::int64_t cluster : DataClusters(Image, file->MFTfileRef)) {
        if (cluster == 0) {
            expected.append(GetParam(), '\0');
        } else {
            const auto at = static_cast<std::size_t>(cluster) * GetParam();
            expected.append(reinterpret_cast<const char*>(image.data()) + at, GetParam());
        }
    }
    ASSERT_GE(expected.size(), static_cast<std::size_t>(file->Size));
    expected.resize(static_cast<std::size_t>(file->Size));
    const std::string written = ReadFile(stored);
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
    EXPECT_NE(written, Icat(Image, std::to_string(file->MFTfileRef)))
        << "the stored form differs from the data";
    ASSERT_EQ(report.Notes.size(), 1u);
    EXPECT_EQ(report.Notes[0].Kind, "compressed");
    EXPECT_NE(ToUtf8(report.Notes[0].Text).find("text.txt.$compressed"), std::string::npos);
}

TEST_P(NTFSFileTest, AUnitThatDoesNotDecodeIsKeptAsStoredAndFailsTheFile) {
    Image = FilledImage(GetParam());
    if (Image.empty()) {
        GTEST_SKIP() << "mkntfs, ntfs-3g, setfattr, python3 or /dev/fuse missing";
    }
    const std::vector<std::int64_t> clusters = DataClusters(Image, InodeOf(Image, "packed/text.txt"));
    ASSERT_FALSE(clusters.empty());
    // The first unit is compressed: its first chunk keeps its header, but its first token becomes a
    // back-reference, which has nothing before it to refer to.
    const auto at = static_cast<std::size_t>(clusters[0]) * GetParam();
    Mount([&](std::vector<std::uint8_t>& Bytes) {
        ASSERT_EQ(Bytes[at + 1] & 0xF0, 0xB0) << "a compressed chunk";
        Bytes[at + 2] = 0x01;
        Bytes[at + 3] = 0x00;
        Bytes[at + 4] = 0x00;
    });
    std::unique_ptr<TNTFSFile> file = File("packed/text.txt", 0x820);
    std::filesystem::path folder;
    const TSaveReport report = Save(*file, folder);
    EXPECT_EQ(report.FilesSaved, 0);
    ASSERT_EQ(report.Failed.size(), 1u);
    EXPECT_NE(ToUtf8(report.Failed[0].Reason).find("could not be decoded"), std::string::npos);
    // Every byte is there: the unit as stored, the others decoded.
    const std::string written = ReadFile(folder / "text.txt");
    const std::string data = Icat(Image, std::to_string(file->MFTfileRef));
    ASSERT_EQ(written.size(), data.size());
    const std::size_t unit = 16u * GetParam();
    EXPECT_EQ(written.substr(unit), data.substr(unit));
    EXPECT_EQ(written.substr(3, 2 * GetParam() - 3),
              std::string(reinterpret_cast<const char*>(Device->Bytes.data()) + at + 3, 2 * GetParam() - 3));
}

TEST_P(NTFSFileTest, TheStreamSeeksInsideTheFileAndReadsAcrossClusters) {
    if (!Mount()) {
        GTEST_SKIP() << "mkntfs, ntfs-3g, setfattr, python3 or /dev/fuse missing";
    }
    for (const char* path : {"fragmented.bin", "packed/text.txt", "resident.txt"}) {
        SCOPED_TRACE(path);
        std::unique_ptr<TNTFSFile> file = File(path, std::string(path).find("packed") == 0 ? 0x820 : 0x20);
        const std::string data = Icat(Image, std::to_string(file->MFTfileRef));
        std::unique_ptr<TNTFSStream> stream = file->CreateStream();
        ASSERT_NE(stream, nullptr);
        const std::int64_t size = file->Size;
        // Six bytes before the end of the first cluster (or inside a resident value).
        const std::int64_t boundary = std::min<std::int64_t>(GetParam() - 6, size - 12);
        struct TSeek {
            std::int64_t Offset;
            int Origin;
            std::int64_t Expected;
        };
        // Each row starts from position 5.
        const TSeek seeks[] = {
            {0, 2, size},
            {size, 0, 5},
            {size + 5, 0, 5},
            {-1, 0, 5},
            {0, 0, 0},
            {-1, 2, size - 1},
            {10, 1, 15},
            {-5, 1, 0},
            {-6, 1, 5},
            {5, 0, 5},
            {size - 5, 1, 5},
            {-size, 2, 0},
            {boundary, 0, boundary},
            {INT64_MAX, 1, 5},
            {INT64_MIN, 2, 5},
        };
        for (const TSeek& seek : seeks) {
            SCOPED_TRACE(Format("Seek(%d, %d)", {seek.Offset, seek.Origin}));
            ASSERT_EQ(stream->Seek(5, 0), 5);
            EXPECT_EQ(stream->Seek(seek.Offset, seek.Origin), seek.Expected);
            // Seek(0, from the end) answers the size without moving.
            EXPECT_EQ(stream->State.Position, seek.Offset == 0 && seek.Origin == 2 ? 5 : seek.Expected);
        }
        // A read across the first cluster boundary, a read past the end, a read at the end.
        std::vector<std::uint8_t> buffer(64);
        ASSERT_EQ(stream->Seek(boundary, 0), boundary);
        ASSERT_EQ(stream->Read(std::span(buffer.data(), 12)), 12u);
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 12),
                  data.substr(static_cast<std::size_t>(boundary), 12));
        ASSERT_EQ(stream->Seek(-7, 2), size - 7);
        EXPECT_EQ(stream->Read(buffer), 7u);
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 7), data.substr(data.size() - 7));
        EXPECT_EQ(stream->Read(buffer), 0u);
        EXPECT_FALSE(stream->Failed());
        EXPECT_EQ(stream->Seek(0, 2), size);
        // The whole file through reads of an odd size equals the data.
        ASSERT_EQ(stream->Seek(-size, 1), 0);
        std::string all;
        std::vector<std::uint8_t> piece(3001);
        for (std::size_t got; (got = stream->Read(piece)) > 0;) {
            all.append(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
        }
        EXPECT_TRUE(all == data);
    }
}

TEST_P(NTFSFileTest, RawClustersAreReadContiguouslyFromTheirFirstCluster) {
    // The clusters from 1000 on get a pattern; a file of 5000 bytes there takes 4096 + 904 of them on
    // 4 KiB clusters, nine clusters and 392 bytes on 512-byte ones.
    const std::size_t at = 1000u * GetParam();
    const bool mounted = Mount([&](std::vector<std::uint8_t>& Bytes) {
        for (std::size_t i = 0; i < 2 * 4096; ++i) {
            Bytes[at + i] = static_cast<std::uint8_t>((i * 13 + i / 512) & 0xFF);
        }
    });
    if (!mounted) {
        GTEST_SKIP() << "mkntfs, ntfs-3g, setfattr, python3 or /dev/fuse missing";
    }
    const std::string expected(reinterpret_cast<const char*>(Device->Bytes.data()) + at, 5000);
    TNTFSFile file;
    file.Drive = Drive.get();
    file.Name = u"raw.bin";
    file.RawClus = 1000;
    file.Size = 5000;
    file.Attributes = 0x20;
    std::filesystem::path folder;
    TSaveReport report = Save(file, folder);
    EXPECT_EQ(report.FilesSaved, 1);
    EXPECT_EQ(ReadFile(folder / "raw.bin"), expected);
    TRecordBuf record = Drive->NewRecordBuf();
    EXPECT_FALSE(file.ReadOwnRecord(record)) << "a file of raw clusters has no record";

    std::unique_ptr<TNTFSStream> stream = file.CreateStream();
    std::vector<std::uint8_t> buffer(100);
    ASSERT_EQ(stream->Seek(4090, 0), 4090);
    ASSERT_EQ(stream->Read(std::span(buffer.data(), 10)), 10u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 10), expected.substr(4090, 10));
    ASSERT_EQ(stream->Seek(4990, 0), 4990);
    EXPECT_EQ(stream->Read(buffer), 10u);
    EXPECT_EQ(stream->Read(buffer), 0u);

    // First clusters outside the volume are refused, nothing is read for them.
    for (const std::int64_t first : {Drive->CountOfClusters, Drive->CountOfClusters - 1, std::int64_t{-3}}) {
        SCOPED_TRACE(first);
        file.RawClus = first;
        report = Save(file, folder);
        EXPECT_EQ(report.FilesSaved, 0);
        EXPECT_EQ(report.Failed.size(), 1u);
    }
}

TEST_P(NTFSFileTest, AnEncryptedFileBecomesItsRawExportWithTheDataAndMetadataIcatReads) {
    if (!Mount()) {
        GTEST_SKIP() << "mkntfs, ntfs-3g, setfattr, python3 or /dev/fuse missing";
    }
    std::unique_ptr<TNTFSFile> file = File("secret.bin", 0x4020);
    ASSERT_EQ(file->Size, 150000);
    std::filesystem::path folder;
    const TSaveReport report = Save(*file, folder);
    EXPECT_EQ(report.FilesSaved, 1);
    EXPECT_TRUE(report.Failed.empty());
    const std::filesystem::path exported = folder / "secret.bin.$efs";
    ASSERT_TRUE(std::filesystem::exists(exported));
    ASSERT_FALSE(ntfs::IsEfsRawImportAvailable());
    EXPECT_FALSE(std::filesystem::exists(folder / "secret.bin")) << "nothing can import it here";
    ASSERT_EQ(report.Notes.size(), 1u);
    EXPECT_EQ(report.Notes[0].Kind, "encrypted");
    EXPECT_EQ(report.Notes[0].Path, folder / "secret.bin");
    EXPECT_NE(ToUtf8(report.Notes[0].Text).find(exported.string()), std::string::npos);

    const std::string bytes = ReadFile(exported);
    const std::string metadata = Icat(Image, std::to_string(file->MFTfileRef) + "-256");
    ASSERT_EQ(metadata.size(), 344u);
    // File header, metadata stream header, metadata block, data stream header.
    std::size_t at = 0;
    EXPECT_EQ(bytes.substr(at, 20),
              std::string("\x00\x01\x00\x00", 4) + Utf16("ROBS") + std::string(8, '\0'));
    at += 20;
    EXPECT_EQ(bytes.substr(at, 30), std::string("\x1e\x00\x00\x00", 4) + Utf16("NTFS") +
                                        std::string(12, '\0') + std::string("\x02\x00\x00\x00\x10\x19", 6));
    at += 30;
    EXPECT_EQ(U32At(bytes, at), metadata.size() + 16);
    EXPECT_EQ(bytes.substr(at + 4, 12), Utf16("GURE") + std::string(4, '\0'));
    at += 16;
    EXPECT_TRUE(bytes.substr(at, metadata.size()) == metadata);
    at += metadata.size();
    EXPECT_EQ(bytes.substr(at, 42), std::string("\x2a\x00\x00\x00", 4) + Utf16("NTFS") +
                                        std::string(12, '\0') + std::string("\x0e\x00\x00\x00", 4) +
                                        Utf16("::$DATA"));
    at += 42;
    // Data blocks of 65536, 65536 and 18928 bytes, numbered 0, 1, 2, carrying the stream as icat reads it.
    const std::uint32_t sizes[] = {65536, 65536, 18928};
    std::string payload;
    for (std::uint32_t block = 0; block < 3; ++block) {
        SCOPED_TRACE(block);
        ASSERT_LE(at + ntfs::EfsBlockHeaderBytes, bytes.size());
        const std::uint32_t m = sizes[block];
        EXPECT_EQ(U32At(bytes, at), m + 470);
        EXPECT_EQ(bytes.substr(at + 4, 8), Utf16("GURE"));
        EXPECT_EQ(U32At(bytes, at + 18), block);
        EXPECT_EQ(U32At(bytes, at + 24), 454u);
        EXPECT_EQ(U32At(bytes, at + 28), m);
        EXPECT_EQ(U32At(bytes, at + 32), m);
        EXPECT_EQ(U32At(bytes, at + 36), 0x10100000u);
        EXPECT_EQ(U32At(bytes, at + 40), 0x00010109u);
        EXPECT_EQ(U32At(bytes, at + 44), m);
        EXPECT_EQ(bytes.substr(at + 48, 470 - 48), std::string(470 - 48, '\0'));
        payload += bytes.substr(at + 470, m);
        at += 470 + m;
    }
    EXPECT_EQ(at, bytes.size());
    EXPECT_TRUE(payload == Icat(Image, std::to_string(file->MFTfileRef)));
}

TEST_P(NTFSFileTest, AFailedReadFailsTheFileWithoutStaleBytesAndAnIgnoredSectorMarksItDamaged) {
    if (!Mount()) {
        GTEST_SKIP() << "mkntfs, ntfs-3g, setfattr, python3 or /dev/fuse missing";
    }
    struct TRow {
        const char* Path;
        std::uint32_t Attributes;
        std::size_t Cluster; // index into the file's cluster list of the one made unreadable
    };
    const TRow rows[] = {
        {"fragmented.bin", 0x20, 5}, {"packed/text.txt", 0x820, 17}, {"secret.bin", 0x4020, 20}};
    for (const TRow& row : rows) {
        for (const bool ignore : {false, true}) {
            SCOPED_TRACE(std::string(row.Path) + (ignore ? " ignored" : " aborted"));
            Mount();
            Context.Options.IgnoreAllErrors = ignore;
            Context.Options.IgnoreAll = false;
            Port.ReadErrorAnswers = {TReadErrorAnswer::Abort, TReadErrorAnswer::Abort,
                                     TReadErrorAnswer::Abort};
            std::unique_ptr<TNTFSFile> file = File(row.Path, row.Attributes);
            const std::vector<std::int64_t> clusters = DataClusters(Image, file->MFTfileRef);
            ASSERT_GT(clusters.size(), row.Cluster);
            ASSERT_NE(clusters[row.Cluster], 0);
            const std::int64_t sector = clusters[row.Cluster] * (GetParam() / 512);
            Device->BadReads.insert(sector);
            std::filesystem::path folder;
            const TSaveReport report = Save(*file, folder);
            const std::string data = Icat(Image, std::to_string(file->MFTfileRef));
            const bool encrypted = (row.Attributes & 0x4000) != 0;
            const std::filesystem::path written = folder / (ToUtf8(file->Name) + (encrypted ? ".$efs" : ""));
            if (ignore) {
                EXPECT_EQ(report.FilesSaved, 1);
                ASSERT_EQ(report.Damaged.size(), 1u);
                EXPECT_EQ(report.Damaged[0].UnreadableSectors, 1);
                continue;
            }
            EXPECT_EQ(report.FilesSaved, 0);
            ASSERT_EQ(report.Failed.size(), 1u);
            EXPECT_NE(
                ToUtf8(report.Failed[0].Reason).find("Could not read source file! (device: test-device"),
                std::string::npos)
                << ToUtf8(report.Failed[0].Reason);
            if (!encrypted) {
                // Only bytes that were read reach the file: a prefix of the data, before the bad cluster.
                const std::string saved = ReadFile(written);
                EXPECT_LT(saved.size(), data.size());
                EXPECT_TRUE(saved == data.substr(0, saved.size()));
                EXPECT_LE(saved.size(), row.Cluster * GetParam() + 16u * GetParam());
            }
        }
    }
}

TEST_P(NTFSFileTest, AnUnreadableRecordFailsTheFile) {
    if (!Mount()) {
        GTEST_SKIP() << "mkntfs, ntfs-3g, setfattr, python3 or /dev/fuse missing";
    }
    // Record numbers past the MFT's end, and one beyond any record number a volume can have.
    for (const std::uint64_t record : {std::uint64_t{100000}, std::uint64_t{0xFFFFFFFFull + 7}})
        for (const std::uint32_t attributes : {0x20u, 0x4020u}) {
            SCOPED_TRACE(Format("record %d attributes %x", {record, attributes}));
            TNTFSFile file;
            file.Drive = Drive.get();
            file.Name = u"lost.bin";
            file.MFTfileRef = record;
            file.Size = 1000;
            file.Attributes = attributes;
            const std::filesystem::path folder = MakeTempDir("lost");
            TSaveState state;
            EXPECT_FALSE(file.SaveTo(folder / "lost.bin", state));
            EXPECT_FALSE(state.LastError.empty());
            std::error_code error;
            EXPECT_EQ(std::filesystem::file_size(folder / "lost.bin", error),
                      attributes == 0x20u ? 0u : -1ull);
        }
}

TEST_P(NTFSFileTest, OriginalTimesAndTheReadOnlyBitFollowTheOptions) {
    if (!Mount()) {
        GTEST_SKIP() << "mkntfs, ntfs-3g, setfattr, python3 or /dev/fuse missing";
    }
    struct TRow {
        bool Times;
        bool Attributes;
        std::uint32_t FileAttributes;
        bool WriteBits;
    };
    const TRow rows[] = {{true, true, 0x21, false}, {true, false, 0x23, true}, {false, true, 0x20, true}};
    for (const TRow& row : rows) {
        SCOPED_TRACE(
            Format("times %d attributes %d bits %x", {row.Times, row.Attributes, row.FileAttributes}));
        Context.Options.RecoverOriginalTimeStamps = row.Times;
        Context.Options.RecoverOriginalAttributes = row.Attributes;
        std::unique_ptr<TNTFSFile> file = File("fragmented.bin", row.FileAttributes);
        file->ModifiedDate = static_cast<std::uint16_t>(((2019 - 1980) << 9) | (4 << 5) | 17);
        file->ModifiedTime = static_cast<std::uint16_t>((13 << 11) | (45 << 5) | 10);
        std::filesystem::path folder;
        Save(*file, folder);
        struct stat info {};
        ASSERT_EQ(stat((folder / "fragmented.bin").c_str(), &info), 0);
        std::tm parts{};
        parts.tm_year = 2019 - 1900;
        parts.tm_mon = 3;
        parts.tm_mday = 17;
        parts.tm_hour = 13;
        parts.tm_min = 45;
        parts.tm_sec = 20;
        parts.tm_isdst = -1;
        EXPECT_EQ(info.st_mtime == std::mktime(&parts), row.Times);
        EXPECT_EQ((info.st_mode & 0222) != 0, row.WriteBits);
        EXPECT_EQ(info.st_mode & 0111, 0u) << "saved files are never executable";
    }
}

INSTANTIATE_TEST_SUITE_P(Clusters, NTFSFileTest, ::testing::Values(4096u, 512u),
                         [](const ::testing::TestParamInfo<std::uint32_t>& Info) {
                             return "Of" + std::to_string(Info.param);
                         });

// The attribute bits the save needs, from istat's line of the unnamed data attribute.
std::uint32_t DataAttributes(const std::filesystem::path& Image, std::int64_t Offset, std::uint64_t Inode) {
    std::istringstream lines(
        Sleuth("istat -o " + std::to_string(Offset) + " '" + Image.string() + "' " + std::to_string(Inode)));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Type: $DATA (128-", 0) == 0 && line.find("Name: N/A") != std::string::npos) {
            return 0x20u | (line.find("Compressed") != std::string::npos ? 0x800u : 0u) |
                   (line.find("Encrypted") != std::string::npos ? 0x4000u : 0u);
        }
    }
    return 0x20;
}

// The NTFS images of the corpus that come with the checksums of their files.
std::vector<std::string> CorpusNtfsImages() {
    std::vector<std::string> names;
    std::error_code error;
    const std::string suffix = ".sha256.txt";
    for (std::filesystem::directory_iterator it(CorpusDir() / "ntfs", error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            names.push_back(name.substr(0, name.size() - suffix.size()));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

class NTFSCorpusTest : public ::testing::TestWithParam<std::string> {};

TEST_P(NTFSCorpusTest, EveryFileSavesAsIcatExtractsIt) {
    const std::filesystem::path folder = CorpusDir() / "ntfs";
    const std::string imageName = GetParam();
    const std::filesystem::path image = CorpusImage("ntfs/" + imageName);
    if (image.empty() || !std::filesystem::exists(image) || !HaveTool("istat")) {
        GTEST_SKIP() << "not unpacked here (or istat missing)";
    }
    TProgramContext context;
    TScriptedInteraction port;
    context.Interaction = &port;
    int files = 0;
    {
        const std::filesystem::path entry = folder / (imageName + ".sha256.txt");
        // The volume's sector offset, from the listing beside the image.
        const std::string listing = ReadFile(folder / (imageName + ".fls.txt"));
        const std::string mark = "## volume at sector offset ";
        const std::size_t at = listing.find(mark);
        ASSERT_NE(at, std::string::npos);
        const std::int64_t offset = std::stoll(listing.substr(at + mark.size()));
        // A volume inside a partition table: its length from the entry that starts at the offset.
        std::vector<std::uint8_t> table(512, 0);
        {
            std::ifstream in(image, std::ios::binary);
            in.read(reinterpret_cast<char*>(table.data()), 512);
        }
        port.SectorSizeAnswers = {std::nullopt};
        TImageFileDevice device;
        ASSERT_TRUE(device.OpenImageFile(image));
        device.Name = ToUtf16(imageName);
        std::int64_t length = device.TotalSec - offset;
        for (std::size_t entry = 0x1BE; offset > 0 && entry < 0x1FE; entry += 16) {
            const auto field = [&](std::size_t At) {
                std::uint32_t value = 0;
                for (std::size_t i = 0; i < 4; ++i) {
                    value |= static_cast<std::uint32_t>(table[At + i]) << (8 * i);
                }
                return static_cast<std::int64_t>(value);
            };
            if (field(entry + 8) == offset) {
                length = field(entry + 12);
            }
        }
        TNTFSdrive drive;
        drive.Device = &device;
        drive.PartOfs = offset;
        drive.PosBootSec = offset;
        drive.PartSectors = length;
        ASSERT_TRUE(drive.MountDrive(true));
        std::istringstream lines(ReadFile(entry));
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::istringstream split(line);
            for (std::string field; std::getline(split, field, '\t');) {
                fields.push_back(field);
            }
            // Files with a checksum, their unnamed data only (no "name:stream"), encrypted ones aside.
            if (line.empty() || line[0] == '#' || fields.size() < 4 || fields[3].size() != 64 ||
                std::filesystem::path(fields[1]).filename().string().find(':') != std::string::npos) {
                continue;
            }
            const std::uint64_t inode = std::stoull(fields[0]);
            const std::uint32_t attributes = DataAttributes(image, offset, inode);
            if ((attributes & 0x4000) != 0) {
                continue;
            }
            SCOPED_TRACE(line);
            TNTFSFile file;
            file.Drive = &drive;
            file.Name = u"corpus.bin";
            file.MFTfileRef = inode;
            file.Size = std::stoll(fields[2]);
            file.Attributes = attributes;
            const std::filesystem::path target = MakeTempDir("corpus") / "corpus.bin";
            TSaveState state;
            state.Buffer.resize(TSaveState::DefaultBufferSize);
            EXPECT_TRUE(file.SaveTo(target, state)) << ToUtf8(state.LastError);
            EXPECT_EQ(Sha256Of(target), fields[3]);
            ++files;
        }
    }
    RecordProperty("files", files);
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(NTFSCorpusTest);
INSTANTIATE_TEST_SUITE_P(Images, NTFSCorpusTest, ::testing::ValuesIn(CorpusNtfsImages()),
                         [](const ::testing::TestParamInfo<std::string>& Info) {
                             std::string name;
                             for (const char c : Info.param) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
                             }
                             return name;
                         });

TEST(NTFSFileInfoLineTest, TheListingLineHasTheColumnsOfTheHeader) {
    TProgramContext context;
    TNTFSFile file;
    file.Name = u"a rather long file name.txt";
    file.Size = 1025;
    file.MFTfileRef = 4711;
    EXPECT_EQ(ToUtf8(file.GetInfoLine()), std::string("a rather long file n") + "  " + "         2 KB" +
                                              "  " + std::string(16, ' ') + "  " + "           4711" + "  " +
                                              std::string(10, ' ') + "  " + "File                " + "  " +
                                              std::string(16, ' ') + "  " + std::string(16, ' '));
    file.ItemFlags = ItemDeleted;
    file.Condition = ConditionFair;
    file.Size = 0;
    const std::string line = ToUtf8(file.GetInfoLine());
    EXPECT_EQ(line.substr(20, 15), "           0 KB");
    EXPECT_EQ(line.substr(72, 10), "fair      ");
}

} // namespace
} // namespace recovery::test
