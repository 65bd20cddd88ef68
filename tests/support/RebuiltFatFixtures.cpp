#include "tests/support/RebuiltFatFixtures.h"

#include "tests/support/ImageBuilder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <functional>
#include <system_error>

namespace recovery::test {

namespace {

// No 8.3 name in lower case: mtools keeps those as case bits, which the volume's readers may not.
const char* const TreeScript = R"SH(
mkdir -p "$tmp/src/Documents/Letters/Old" "$tmp/src/Pictures" "$tmp/src/Empty folder"
seq 1 20000 > "$tmp/src/Documents/numbers list.txt"
seq 5 9000 > "$tmp/src/Documents/Letters/to mother.txt"
seq 7 300 > "$tmp/src/Documents/Letters/Old/NOTE.TXT"
head -c 70000 /dev/urandom > "$tmp/src/Documents/Letters/Old/Archive Data.bin"
head -c 123457 /dev/urandom > "$tmp/src/Pictures/holiday photo.jpg"
seq 1 100 > "$tmp/src/Pictures/SHORT.TXT"
seq 1 3000 > "$tmp/src/top level file.txt"
export MTOOLS_SKIP_CHECK=1
mcopy -s -i "$out@@$((2048*512))" "$tmp/src/"* ::/
)SH";

std::string DiskScript(int FatBits) {
    return std::string("out=\"$1\"; tmp=\"$out.d\"; rm -rf \"$tmp\"; mkdir -p \"$tmp\"\n") +
           "truncate -s $((122880*512)) \"$out\"\n" +
           "printf 'label: dos\\nstart=2048, size=120832, type=" + (FatBits == 32 ? "c" : "6") +
           "\\n' | sfdisk -q \"$out\" >/dev/null\n" + "mkfs.fat -F " + std::to_string(FatBits) +
           " -i 1234ABCD --invariant --offset 2048 -n REBUILT \"$out\" 60416 >/dev/null 2>&1\n" + TreeScript +
           "rm -rf \"$tmp\"\n";
}

std::string Quoted(const std::filesystem::path& Path) {
    return "'" + Path.string() + "'";
}

std::uint32_t Little(const std::vector<std::uint8_t>& Bytes, std::size_t At, int Count) {
    std::uint32_t value = 0;
    for (int i = Count - 1; i >= 0; --i) {
        value = (value << 8) | Bytes[At + static_cast<std::size_t>(i)];
    }
    return value;
}

} // namespace

std::filesystem::path RebuiltFatDisk(int FatBits, TFatDamage Damage) {
    for (const char* tool : {"sfdisk", "mkfs.fat", "mcopy"}) {
        if (!HaveTool(tool)) {
            return {};
        }
    }
    const std::string base = "rebuilt-fat" + std::to_string(FatBits);
    const std::filesystem::path original = ToolImage(base + ".img", DiskScript(FatBits));
    if (original.empty() || Damage == TFatDamage::None) {
        return original;
    }
    if (Damage == TFatDamage::Reformatted) {
        return ToolImage(
            base + "-reformatted.img",
            "cp " + Quoted(original) + " \"$1\"\nmkfs.fat -F " + std::to_string(FatBits) +
                " -i 11112222 --invariant --offset 2048 -n NEWVOL \"$1\" 60416 >/dev/null 2>&1\n");
    }
    const std::filesystem::path damaged =
        original.parent_path() /
        (base + (Damage == TFatDamage::BootSectorZeroed ? "-noboot.img" : "-nobootfat.img"));
    if (std::filesystem::exists(damaged)) {
        return damaged;
    }
    std::vector<std::uint8_t> bytes = ReadBytes(original);
    const std::size_t boot = static_cast<std::size_t>(RebuiltVolumeStart) * 512;
    const std::uint32_t reserved = Little(bytes, boot + 14, 2);
    const std::uint32_t fats = bytes[boot + 16];
    const std::uint32_t fatSize =
        Little(bytes, boot + 22, 2) != 0 ? Little(bytes, boot + 22, 2) : Little(bytes, boot + 36, 4);
    // The partition table goes too, so the volume is lost to the drive detection.
    std::fill_n(bytes.begin(), 512, std::uint8_t{0});
    const std::size_t end = Damage == TFatDamage::BootSectorZeroed
                                ? boot + 512
                                : boot + (static_cast<std::size_t>(reserved) + fats * fatSize) * 512;
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(boot),
              bytes.begin() + static_cast<std::ptrdiff_t>(end), std::uint8_t{0});
    const std::filesystem::path temporary = damaged.string() + ".part";
    WriteFile(temporary, std::string(bytes.begin(), bytes.end()));
    std::filesystem::rename(temporary, damaged);
    return damaged;
}

TTreeListing ListTree(const std::filesystem::path& Root) {
    TTreeListing listing;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(Root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string relative = std::filesystem::relative(it->path(), Root).generic_string();
        if (it->is_directory()) {
            listing[relative + "/"] = TTreeEntry{};
        } else {
            const std::string bytes = ReadFile(it->path());
            listing[relative] =
                TTreeEntry{static_cast<std::int64_t>(bytes.size()), std::hash<std::string>{}(bytes)};
        }
    }
    return listing;
}

TTreeListing OracleTree(int FatBits, const std::filesystem::path& Into) {
    const std::filesystem::path disk = RebuiltFatDisk(FatBits, TFatDamage::None);
    if (disk.empty()) {
        return {};
    }
    std::filesystem::remove_all(Into);
    std::filesystem::create_directories(Into);
    TProgramOptions options;
    options.Env["MTOOLS_SKIP_CHECK"] = "1";
    options.Env["LC_ALL"] = "C.UTF-8";
    const TProgramRun run = RunProgram(
        "/bin/sh",
        {"-c", "PATH=/usr/sbin:/usr/bin:/sbin:/bin; mcopy -s -n -i \"$1@@$((2048*512))\" ::/ \"$2\"", "sh",
         disk.string(), Into.string()},
        options);
    return run.ExitCode == 0 ? ListTree(Into) : TTreeListing{};
}

} // namespace recovery::test
