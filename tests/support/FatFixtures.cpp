#include "tests/support/FatFixtures.h"

#include "tests/support/ImageBuilder.h"

#include <cstdio>
#include <fstream>
#include <initializer_list>

namespace recovery::test {

namespace {

// The shell prelude of every fixture: the locale and code page mtools needs, fixed times.
const char* const Prelude = "export LC_ALL=C.UTF-8 TZ=UTC SOURCE_DATE_EPOCH=1693569600 MTOOLS_SKIP_CHECK=1; "
                            "printf 'DEFAULT_CODEPAGE=1252\\nmtools_skip_check=1\\n' > \"$1.rc\"; "
                            "export MTOOLSRC=\"$1.rc\"; d=\"$1.d\"; rm -rf \"$d\"; mkdir -p \"$d\"; ";

// The python writer of one fixture file (the same formula as FixtureContent).
std::string WriteCommand(const TFixtureFile& File, const std::string& Local) {
    return "python3 -c 'import sys\n"
           "n=int(sys.argv[2]); s=int(sys.argv[3]); p=sys.argv[1]\n"
           "b=bytearray(((i*31+s*17+i//251)&255) for i in range(n))\n"
           "h=b\"\\xff\\xd8\\xff\\xe0\" if p.lower().endswith(\".jpg\") else (b\"\\x89PNG\\r\\n\\x1a\\n\" if "
           "p.lower().endswith(\".png\") else b\"\")\n"
           "b[0:len(h)]=h[:n]\n"
           "open(sys.argv[4],\"wb\").write(b)' \"" +
           File.Path + "\" " + std::to_string(File.Size) + " " + std::to_string(File.Seed) + " \"" + Local +
           "\"; ";
}

std::string CopyCommand(const TFixtureFile& File, const std::string& Local) {
    return WriteCommand(File, Local) + "mcopy -i \"$1\" -D o \"" + Local + "\" \"::/" + File.Path + "\"; ";
}

// FAT32 volumes keep a next-free hint; "unknown" makes mtools search from the volume's start again.
const char* const ForgetHint =
    "fsinfo=$(od -An -tu2 -j48 -N2 \"$1\" | tr -d ' '); "
    "printf '\\377\\377\\377\\377' | dd of=\"$1\" bs=1 seek=$((fsinfo * 512 + 492)) "
    "conv=notrunc status=none; ";

// Whether a tool the fixture script needs is missing. The Windows tests make no images: ToolImage finds
// the ones the Linux tests made, or none.
bool Missing(std::initializer_list<const char*> Tools) {
#ifdef _WIN32
    (void)Tools;
    return false;
#else
    for (const char* tool : Tools) {
        if (!HaveTool(tool)) {
            return true;
        }
    }
    return false;
#endif
}

} // namespace

const std::vector<TFixtureFile>& FixtureFiles(int FATType) {
    static const std::vector<TFixtureFile> common = {
        {"Blåbærsyltetøy oppskrift.txt", 3000, false, 1},
        {"fragmentert fil.bin", 20000, false, 2},
        {"Bilder/Ferie på stranda.jpg", 9000, false, 3},
        {"Bilder/tom fil.txt", 0, false, 4},
        {"Bilder/gåte ved fjorden.png", 7000, true, 5},
        {"Gammelt arkiv/brev til bestemor.txt", 4000, true, 6},
        {"Gammelt arkiv/Kvittering 2019.pdf", 5000, true, 7},
    };
    static const std::vector<TFixtureFile> fat32 = [] {
        std::vector<TFixtureFile> files = common;
        files.push_back({"Stor fil.bin", 33 * 1024 * 1024, false, 8});
        files.push_back({"høyt bilde.jpg", 6000, true, 9});
        return files;
    }();
    return FATType == 32 ? fat32 : common;
}

std::vector<std::uint8_t> FixtureContent(const TFixtureFile& File) {
    std::vector<std::uint8_t> bytes(File.Size);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] =
            static_cast<std::uint8_t>((i * 31 + static_cast<std::size_t>(File.Seed) * 17 + i / 251) & 0xFF);
    }
    const auto endsWith = [&](const std::string& Extension) {
        return File.Path.size() >= Extension.size() &&
               File.Path.compare(File.Path.size() - Extension.size(), Extension.size(), Extension) == 0;
    };
    std::vector<std::uint8_t> header;
    if (endsWith(".jpg")) {
        header = {0xFF, 0xD8, 0xFF, 0xE0};
    } else if (endsWith(".png")) {
        header = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    }
    for (std::size_t i = 0; i < header.size() && i < bytes.size(); ++i) {
        bytes[i] = header[i];
    }
    return bytes;
}

std::filesystem::path FatFixtureImage(int FATType) {
    if (Missing({"mkfs.fat", "mcopy", "python3"})) {
        return {};
    }
    const std::string kib = FATType == 12 ? "1440" : (FATType == 16 ? "16384" : "69632");
    const std::vector<TFixtureFile>& files = FixtureFiles(FATType);
    const auto file = [&](const std::string& Path) {
        for (const TFixtureFile& f : files) {
            if (f.Path == Path) {
                return f;
            }
        }
        return TFixtureFile{};
    };
    std::string script = Prelude;
    script += "mkfs.fat -C -F " + std::to_string(FATType) +
              " -s 1 -n FIXTURE -i 1234ABCD --invariant \"$1\" " + kib + " >/dev/null; ";
    script += "mmd -i \"$1\" ::/Bilder \"::/Gammelt arkiv\"; ";
    // The hole the fragmented file's first clusters fill; the rest follows the recipe behind it.
    script += CopyCommand({"hull.tmp", 1500, false, 10}, "$d/hull");
    script += CopyCommand(file("Blåbærsyltetøy oppskrift.txt"), "$d/f1");
    script += "mdel -i \"$1\" ::/hull.tmp; ";
    if (FATType == 32) {
        script += ForgetHint;
    }
    script += CopyCommand(file("fragmentert fil.bin"), "$d/f2");
    for (const char* path :
         {"Bilder/Ferie på stranda.jpg", "Bilder/tom fil.txt", "Bilder/gåte ved fjorden.png",
          "Gammelt arkiv/brev til bestemor.txt", "Gammelt arkiv/Kvittering 2019.pdf"}) {
        script += CopyCommand(file(path), "$d/f");
    }
    if (FATType == 32) {
        script += CopyCommand(file("Stor fil.bin"), "$d/big");
        script += CopyCommand(file("høyt bilde.jpg"), "$d/high");
    }
    // Deletions last: no deleted file's clusters are written again.
    script += "mdel -i \"$1\" \"::/Bilder/gåte ved fjorden.png\"; mdeltree -i \"$1\" \"::/Gammelt arkiv\"; ";
    if (FATType == 32) {
        // Clear the high cluster word of the deleted "høyt bilde.jpg" (size 6000), as the deleting system
        // did.
        script += "mdel -i \"$1\" \"::/høyt bilde.jpg\"; python3 -c 'import sys\n"
                  "f=open(sys.argv[1],\"r+b\"); b=bytearray(f.read()); n=0\n"
                  "for o in range(0,len(b),32):\n"
                  "  if b[o]==0xE5 and b[o+11]==0x20 and int.from_bytes(b[o+28:o+32],\"little\")==6000:\n"
                  "    assert int.from_bytes(b[o+20:o+22],\"little\")>0; b[o+20:o+22]=b\"\\0\\0\"; n+=1\n"
                  "assert n==1; f.seek(0); f.write(b)' \"$1\"; ";
    }
    script += "rm -rf \"$d\" \"$1.rc\"";
    return ToolImage("fixture-fat" + std::to_string(FATType) + ".img", script);
}

std::vector<std::uint8_t> LoadImage(const std::filesystem::path& File) {
    std::ifstream in(File, std::ios::binary);
    std::error_code error;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::filesystem::file_size(File, error)));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::filesystem::path FullRootImage() {
    if (Missing({"mkfs.fat", "mcopy"})) {
        return {};
    }
    std::string script = Prelude;
    script += "mkfs.fat -C -F 12 -s 1 -r 16 -n FULLROOT -i 1234ABCD --invariant \"$1\" 1440 >/dev/null; ";
    // The first file's data are 16 records of a file "GHOST.TXT": the first data cluster reads like a
    // directory, so a root walk that does not stop at its last entry would list them.
    script += "python3 -c 'import sys\n"
              "r=b\"GHOST   TXT\"+bytes([0x20])+bytes(14)+bytes([5,0])+bytes([100,0,0,0])\n"
              "open(sys.argv[1],\"wb\").write(r*16)' \"$d/ghost\"; ";
    script += "mcopy -i \"$1\" \"$d/ghost\" ::/G.BIN; ";
    script += "for i in $(seq 1 20); do printf x > \"$d/x\"; mcopy -i \"$1\" \"$d/x\" ::/F$i.TXT 2>/dev/null "
              "|| break; done; ";
    script += "rm -rf \"$d\" \"$1.rc\"";
    return ToolImage("fixture-fullroot.img", script);
}

std::filesystem::path SampleDiskImage() {
    if (Missing({"mkfs.fat", "mcopy", "sfdisk", "python3"})) {
        return {};
    }
    const std::string tool = std::string(RECOVERY_TEST_SOURCE_DIR) + "/tools/make-sample-disk.sh";
    return ToolImage("sample-disk.img", "\"" + tool +
                                            "\" \"$1.img\" >/dev/null; mv \"$1.img\" \"$1\"; "
                                            "mv \"$1.manifest\" \"$(dirname \"$1\")/sample-disk.manifest\"");
}

} // namespace recovery::test

namespace recovery::test {

const std::vector<TFixtureFile>& ReformatFiles() {
    static const std::vector<TFixtureFile> files = {
        {"Arkiv/Brev til mor.txt", 3000, false, 21},
        {"Arkiv/Under/Dypt nede.bin", 9000, false, 22},
        {"Bilder/Ved stranda.jpg", 7000, false, 23},
        {"Rot fil.txt", 2000, false, 24},
    };
    return files;
}

std::filesystem::path FatReformatImage() {
    if (!HaveTool("mkfs.fat") || !HaveTool("mcopy") || !HaveTool("python3")) {
        return {};
    }
    std::string script = Prelude;
    script += "mkfs.fat -C -F 32 -s 1 -n OLDVOL -i 1234ABCD --invariant \"$1\" 69632 >/dev/null; ";
    script += "mmd -i \"$1\" ::/Arkiv ::/Arkiv/Under ::/Bilder; ";
    for (const TFixtureFile& file : ReformatFiles()) {
        script += CopyCommand(file, "$d/f");
    }
    // The old root into a free cluster near the end, then a new format over the same sectors.
    script += "python3 -c 'import sys,struct\n"
              "f=open(sys.argv[1],\"r+b\"); b=f.read(512)\n"
              "bps=struct.unpack_from(\"<H\",b,11)[0]; spc=b[13]; rsvd=struct.unpack_from(\"<H\",b,14)[0]\n"
              "nf=b[16]; fsz=struct.unpack_from(\"<I\",b,36)[0]; tot=struct.unpack_from(\"<I\",b,32)[0]\n"
              "root=struct.unpack_from(\"<I\",b,44)[0]; fds=rsvd+nf*fsz; cc=(tot-fds)//spc\n"
              "off=lambda c: (fds+(c-2)*spc)*bps\n"
              "f.seek(off(root)); d=f.read(spc*bps); f.seek(off(cc-10)); f.write(d)' \"$1\"; ";
    script += "mkfs.fat -F 32 -s 1 -n NEWVOL -i 5678ABCD --invariant \"$1\" >/dev/null; ";
    script += "rm -rf \"$d\" \"$1.rc\"";
    return ToolImage("fixture-fat32-reformat.img", script);
}

const std::vector<TFixtureFile>& ZeroedEntryFiles() {
    static const std::vector<TFixtureFile> files = {
        {"ALFA/A.TXT", 1000, false, 33},
        {"LAST/INNE.TXT", 3000, false, 31},
        {"LAST/ANDRE.BIN", 5000, false, 32},
    };
    return files;
}

std::filesystem::path FatZeroedRootEntryImage() {
    if (!HaveTool("mkfs.fat") || !HaveTool("mcopy") || !HaveTool("python3")) {
        return {};
    }
    std::string script = Prelude;
    script += "mkfs.fat -C -F 16 -s 1 -n ZEROED -i 1234ABCD --invariant \"$1\" 16384 >/dev/null; ";
    script += "mmd -i \"$1\" ::/ALFA ::/LAST; ";
    for (const TFixtureFile& file : ZeroedEntryFiles()) {
        script += CopyCommand(file, "$d/f");
    }
    script += "python3 -c 'import sys,struct\n"
              "f=open(sys.argv[1],\"r+b\"); b=bytearray(f.read()); bps=struct.unpack_from(\"<H\",b,11)[0]\n"
              "root=(struct.unpack_from(\"<H\",b,14)[0]+b[16]*struct.unpack_from(\"<H\",b,22)[0])*bps\n"
              "n=struct.unpack_from(\"<H\",b,17)[0]; hits=[o for o in range(root,root+32*n,32) "
              "if b[o:o+11]==b\"LAST       \"]\n"
              "assert len(hits)==1 and b[hits[0]+32]==0; b[hits[0]:hits[0]+32]=bytes(32)\n"
              "f.seek(0); f.write(b)' \"$1\"; ";
    script += "rm -rf \"$d\" \"$1.rc\"";
    return ToolImage("fixture-fat16-zeroed-entry.img", script);
}

const std::vector<TFixtureFile>& GrownFolderFiles() {
    static const std::vector<TFixtureFile> files = [] {
        std::vector<TFixtureFile> list;
        for (int i = 1; i <= 40; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "DCIM/IMG_%04d.JPG", i);
            list.push_back({name, static_cast<std::size_t>(1500 + i * 37), true, 40 + i});
        }
        list.push_back({"Gammel/notat.txt", 2500, true, 90});
        list.push_back({"Gammel/Indre/dyp fil.bin", 4100, true, 91});
        list.push_back({"LOS1.TXT", 1200, true, 92});
        list.push_back({"Beholdt.txt", 1800, false, 93});
        list.push_back({"LOS2.BIN", 2600, true, 94});
        return list;
    }();
    return files;
}

std::filesystem::path FatGrownFolderImage(int FATType) {
    if (!HaveTool("mkfs.fat") || !HaveTool("mcopy") || !HaveTool("python3")) {
        return {};
    }
    const std::string kib = FATType == 12 ? "1440" : (FATType == 16 ? "16384" : "69632");
    std::string script = Prelude;
    script += "mkfs.fat -C -F " + std::to_string(FATType) + " -s 1 -n GROWN -i 1234ABCD --invariant \"$1\" " +
              kib + " >/dev/null; ";
    script += "mmd -i \"$1\" ::/DCIM ::/Gammel ::/Gammel/Indre; ";
    for (const TFixtureFile& file : GrownFolderFiles()) {
        script += CopyCommand(file, "$d/f");
    }
    script += "mdeltree -i \"$1\" ::/DCIM ::/Gammel; mdel -i \"$1\" ::/LOS1.TXT ::/LOS2.BIN; ";
    script += "rm -rf \"$d\" \"$1.rc\"";
    return ToolImage("fixture-fat" + std::to_string(FATType) + "-grown.img", script);
}

} // namespace recovery::test
