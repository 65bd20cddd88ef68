// The LZNT1 decoder: streams assembled token by token, round trips through an independent encoder,
// every compression unit of files that ntfs-3g compressed on a real volume checked against icat, and
// damaged units (cut, flipped, hand-made faults) that must fail cleanly instead of reading or writing
// outside their buffers.
#include "core/ntfs/Lznt1.h"

#include "tests/support/ImageBuilder.h"
#include "tests/support/Lznt1Encoder.h"
#include "tests/support/RunProgram.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <unistd.h>

namespace recovery::test {
namespace {

using TBytes = std::vector<std::uint8_t>;

TBytes Bytes(const std::string& Text) {
    return TBytes(Text.begin(), Text.end());
}

TBytes RandomBytes(std::size_t Size, std::uint32_t Seed) {
    std::mt19937 random(Seed);
    TBytes bytes(Size);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

// Words from a small vocabulary: compresses about as well as prose.
TBytes Text(std::size_t Size, std::uint32_t Seed) {
    std::mt19937 random(Seed);
    std::vector<std::string> words;
    for (int i = 0; i < 400; ++i) {
        std::string word;
        const int length = 1 + static_cast<int>(random() % 9);
        for (int j = 0; j < length; ++j) {
            word += "etaoinshrdlucmfwyp"[random() % 18];
        }
        words.push_back(word);
    }
    std::string text;
    while (text.size() < Size) {
        text += words[random() % words.size()];
        text += random() % 11 == 0 ? ".\n" : " ";
    }
    text.resize(Size);
    return Bytes(text);
}

// Period bytes of random data repeated to Size: the first back-reference sits at position Period with
// the largest displacement the split there allows.
TBytes Periodic(std::size_t Period, std::size_t Size, std::uint32_t Seed) {
    const TBytes unit = RandomBytes(Period, Seed);
    TBytes bytes(Size);
    for (std::size_t i = 0; i < Size; ++i) {
        bytes[i] = unit[i % Period];
    }
    return bytes;
}

TBytes Concat(std::initializer_list<TBytes> Parts) {
    TBytes all;
    for (const TBytes& part : Parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

struct TDecoded {
    bool Ok = false;
    std::size_t FinalSize = 0;
    TBytes Out;
};

// Decodes into a buffer of OutSize bytes that is full of 0xCD beforehand, to show it is zeroed first.
TDecoded Decode(const TBytes& Compressed, std::size_t OutSize) {
    TDecoded result;
    result.Out.assign(OutSize, 0xCD);
    result.FinalSize = 12345;
    result.Ok = ntfs::Lznt1Decompress(Compressed, result.Out, result.FinalSize);
    return result;
}

// What a successful decode must always give: FinalSize inside the buffer and zeros after it.
void ExpectZeroTail(const TDecoded& Decoded) {
    ASSERT_LE(Decoded.FinalSize, Decoded.Out.size());
    const auto tail = std::find_if(Decoded.Out.begin() + static_cast<std::ptrdiff_t>(Decoded.FinalSize),
                                   Decoded.Out.end(), [](std::uint8_t B) { return B != 0; });
    EXPECT_EQ(tail, Decoded.Out.end()) << "non-zero byte after FinalSize at " << (tail - Decoded.Out.begin());
}

// A stream written by hand: chunk headers and tokens as literal numbers, so these cases check the
// format itself rather than agreement with the test encoder.
class TStream {
public:
    // Starts a compressed chunk; its header is patched when the next chunk starts or at Bytes().
    TStream& Chunk() {
        Close();
        HeaderAt = Out.size();
        Out.push_back(0);
        Out.push_back(0);
        Items = 8;
        return *this;
    }
    TStream& Literals(const std::string& Text) {
        for (const char c : Text) {
            Item(false);
            Out.push_back(static_cast<std::uint8_t>(c));
        }
        return *this;
    }
    TStream& Token(std::uint16_t Value) {
        Item(true);
        Out.push_back(static_cast<std::uint8_t>(Value));
        Out.push_back(static_cast<std::uint8_t>(Value >> 8));
        return *this;
    }
    TStream& Raw(const TBytes& Bytes) {
        Close();
        Out.insert(Out.end(), Bytes.begin(), Bytes.end());
        return *this;
    }
    TBytes Bytes() {
        Close();
        return Out;
    }

private:
    void Item(bool Reference) {
        if (Items == 8) {
            FlagAt = Out.size();
            Out.push_back(0);
            Items = 0;
        }
        if (Reference) {
            Out[FlagAt] = static_cast<std::uint8_t>(Out[FlagAt] | (1U << Items));
        }
        ++Items;
    }
    void Close() {
        if (HeaderAt != NoChunk) {
            const std::size_t body = Out.size() - HeaderAt - 2;
            const unsigned header = 0xB000U | static_cast<unsigned>(body - 1);
            Out[HeaderAt] = static_cast<std::uint8_t>(header);
            Out[HeaderAt + 1] = static_cast<std::uint8_t>(header >> 8);
            HeaderAt = NoChunk;
        }
    }
    static constexpr std::size_t NoChunk = static_cast<std::size_t>(-1);
    TBytes Out;
    std::size_t HeaderAt = NoChunk;
    std::size_t FlagAt = 0;
    int Items = 8;
};

// A stored chunk of the given bytes (at most 4096).
TBytes StoredChunk(const TBytes& Body) {
    const unsigned header = 0x3000U | static_cast<unsigned>(Body.size() - 1);
    return Concat({{static_cast<std::uint8_t>(header), static_cast<std::uint8_t>(header >> 8)}, Body});
}

// The offsets where the whole chunks of Stream start and end (as their headers say), up to a zero
// header, a cut chunk or the end of Stream.
std::vector<std::size_t> ChunkBoundaries(const TBytes& Stream) {
    std::vector<std::size_t> boundaries{0};
    for (std::size_t at = 0; Stream.size() - at >= 2;) {
        const unsigned header = Stream[at] | (static_cast<unsigned>(Stream[at + 1]) << 8);
        if (header == 0) {
            break;
        }
        const std::size_t next = at + (header & 0x0FFFU) + 3;
        if (next > Stream.size()) {
            break;
        }
        at = next;
        boundaries.push_back(at);
    }
    return boundaries;
}

TEST(Lznt1Test, TokensSplitDisplacementAndLengthByThePositionInTheChunk) {
    const std::string letters17 = "ABCDEFGHIJKLMNOPQ";
    const TBytes literals2049 = Text(2049, 3);
    const std::string text2049(literals2049.begin(), literals2049.end());
    struct TCase {
        const char* Name;
        TBytes Stream;
        std::string Expected;
    };
    const TCase cases[] = {
        // Position 3: 4 displacement bits, 12 length bits; displacement 3, length 9.
        {"abc then 0x2006", TStream().Chunk().Literals("abc").Token(0x2006).Bytes(), "abcabcabcabc"},
        // Position 1: displacement 1, length 0x11 + 3 = 20.
        {"run of one byte", TStream().Chunk().Literals("z").Token(0x0011).Bytes(), std::string(21, 'z')},
        // Position 16: still 4 bits, the largest displacement 16 is 0xF in the top nibble.
        {"position 16", TStream().Chunk().Literals(letters17.substr(0, 16)).Token(0xF000).Bytes(),
         letters17.substr(0, 16) + "ABC"},
        // Position 17: 5 displacement bits, 11 length bits; displacement 17 is 16 << 11.
        {"position 17", TStream().Chunk().Literals(letters17).Token(0x8001).Bytes(), letters17 + "ABCD"},
        // Position 2049: 12 displacement bits, 4 length bits; displacement 2049 is 2048 << 4, length 18.
        {"position 2049", TStream().Chunk().Literals(text2049).Token(0x800F).Bytes(),
         text2049 + text2049.substr(0, 18)},
        // Position 2048: 11 displacement bits; displacement 2048 with length 3 + 31.
        {"position 2048", TStream().Chunk().Literals(text2049.substr(0, 2048)).Token(0xFFFF).Bytes(),
         text2049.substr(0, 2048) + text2049.substr(0, 34)},
        // Overlapping copy: displacement 2 repeats the last two bytes.
        {"overlap", TStream().Chunk().Literals("xy").Token(0x1005).Bytes(), "xyxyxyxyxy"},
        {"stored chunk", StoredChunk(Bytes("plain bytes")), "plain bytes"},
        {"empty input", {}, ""},
        {"end marker", Concat({TStream().Chunk().Literals("ab").Bytes(), {0, 0}, {0xFF, 0xFF, 0xFF}}), "ab"},
        {"one zero byte after the chunks", Concat({StoredChunk(Bytes("tail")), {0}}), "tail"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDecoded decoded = Decode(c.Stream, 65536);
        ASSERT_TRUE(decoded.Ok);
        ASSERT_EQ(decoded.FinalSize, c.Expected.size());
        EXPECT_EQ(std::string(decoded.Out.begin(),
                              decoded.Out.begin() + static_cast<std::ptrdiff_t>(decoded.FinalSize)),
                  c.Expected);
        ExpectZeroTail(decoded);
    }
}

TEST(Lznt1Test, AChunkAfterAShortOneStartsAtTheNextChunkBoundary) {
    const TBytes stream = Concat({TStream().Chunk().Literals("first").Bytes(), StoredChunk(Bytes("second")),
                                  TStream().Chunk().Literals("third").Bytes()});
    const TDecoded decoded = Decode(stream, 3 * 4096);
    ASSERT_TRUE(decoded.Ok);
    EXPECT_EQ(decoded.FinalSize, 2 * 4096 + 5);
    EXPECT_EQ(std::string(decoded.Out.begin(), decoded.Out.begin() + 5), "first");
    EXPECT_EQ(std::string(decoded.Out.begin() + 4096, decoded.Out.begin() + 4096 + 6), "second");
    EXPECT_EQ(std::string(decoded.Out.begin() + 8192, decoded.Out.begin() + 8192 + 5), "third");
    EXPECT_TRUE(std::all_of(decoded.Out.begin() + 5, decoded.Out.begin() + 4096,
                            [](std::uint8_t B) { return B == 0; }));
    EXPECT_TRUE(std::all_of(decoded.Out.begin() + 4096 + 6, decoded.Out.begin() + 8192,
                            [](std::uint8_t B) { return B == 0; }));
}

TEST(Lznt1Test, WhatFollowsTheChunkThatFillsTheOutputIsNotRead) {
    // The slack after the last chunk of a full unit may hold anything; an empty output reads nothing.
    const TBytes full = Text(4096, 41);
    const TBytes empty = {0x00, 0xB0, 0x00};
    struct TCase {
        const char* Name;
        TBytes Stream;
        std::size_t OutSize;
        std::size_t FinalSize;
    };
    const TCase cases[] = {
        {"two chunks and garbage", Concat({StoredChunk(full), Lznt1Encode(full), {0xFF, 0x0F, 1, 2}}), 8192,
         8192},
        {"a short chunk and garbage", Concat({StoredChunk(Bytes("short")), {0x41}}), 4096, 5},
        {"a chunk into an empty output", StoredChunk(full), 0, 0},
        {"a chunk of no items into an empty output", empty, 0, 0},
        {"a chunk of no items", Concat({empty, empty, {0, 0}}), 4096, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDecoded decoded = Decode(c.Stream, c.OutSize);
        ASSERT_TRUE(decoded.Ok);
        EXPECT_EQ(decoded.FinalSize, c.FinalSize);
        ExpectZeroTail(decoded);
    }
}

TEST(Lznt1Test, FaultsOfTheStreamFail) {
    const TBytes full = Text(4096, 5);
    const TBytes stored = StoredChunk(full);
    struct TCase {
        const char* Name;
        TBytes Stream;
        std::size_t OutSize;
    };
    const TCase cases[] = {
        {"reference as the first item", TStream().Chunk().Token(0x0000).Bytes(), 65536},
        // Position 1 allows displacement 1 only; 0x1000 is displacement 2.
        {"displacement before the chunk start", TStream().Chunk().Literals("a").Token(0x1000).Bytes(), 65536},
        {"displacement 3 at position 2", TStream().Chunk().Literals("ab").Token(0x2000).Bytes(), 65536},
        // Back-references never reach into the previous chunk, whose bytes lie right before.
        {"displacement into the previous chunk",
         Concat({StoredChunk(full), TStream().Chunk().Literals("x").Token(0x1000).Bytes()}), 65536},
        {"header claims more than is there", Concat({{0x63, 0xB0}, TBytes(50, 'q')}), 65536},
        {"stored chunk cut", TBytes(stored.begin(), stored.end() - 1), 65536},
        {"header cut", {0x05}, 65536},
        {"header cut after a chunk", Concat({StoredChunk(Bytes("ok")), {0x05}}), 65536},
        {"token cut by the chunk end", Concat({{0x01, 0xB0}, {0x01, 0x00}}), 65536},
        {"stored chunk larger than the output", StoredChunk(full), 4095},
        {"compressed chunk larger than the output", TStream().Chunk().Literals("abc").Token(0x2006).Bytes(),
         11},
        {"the last chunk passes the output's end", Concat({StoredChunk(full), StoredChunk(full)}), 8191},
        {"a short chunk, then one past the output's end",
         Concat({TStream().Chunk().Literals("abc").Bytes(), StoredChunk(full)}), 6000},
        // Length 4098 at position 1 passes the 4096 bytes of one chunk, whatever the output's size.
        {"reference past the end of the chunk", TStream().Chunk().Literals("a").Token(0x0FFF).Bytes(), 65536},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_FALSE(Decode(c.Stream, c.OutSize).Ok);
    }
}

std::vector<std::pair<std::string, TBytes>> RoundTripInputs() {
    std::vector<std::pair<std::string, TBytes>> inputs = {
        {"empty", {}},
        {"one byte", {0x42}},
        {"three bytes", Bytes("abc")},
        {"zeros 64 KiB", TBytes(65536, 0)},
        {"random 64 KiB", RandomBytes(65536, 1)},
        {"text 4096", Text(4096, 2)},
        {"text 4097", Text(4097, 3)},
        {"text 4095", Text(4095, 4)},
        {"text several chunks", Text(5 * 4096 + 1000, 5)},
        {"text 64 KiB", Text(65536, 6)},
        {"random then text then zeros",
         Concat({RandomBytes(6000, 7), Text(10000, 8), TBytes(7000, 0), RandomBytes(100, 9)})},
        {"text with random spots", Concat({Text(3000, 10), RandomBytes(30, 11), Text(9000, 12)})},
    };
    for (std::size_t split = 16; split <= 2048; split *= 2) {
        for (const std::size_t period : {split - 1, split, split + 1}) {
            inputs.emplace_back("period " + std::to_string(period),
                                Periodic(period, 3 * 4096 + 100, static_cast<std::uint32_t>(period)));
        }
    }
    // Repeats placed so that references begin right at and right after each split position.
    for (std::size_t split = 16; split <= 2048; split *= 2) {
        inputs.emplace_back("repeat at " + std::to_string(split),
                            Concat({Text(split, 13), Text(split, 13), RandomBytes(1, 14), Text(40, 13)}));
    }
    return inputs;
}

TEST(Lznt1Test, RoundTripsThroughTheEncoderAreByteIdentical) {
    const std::pair<TLznt1Chunks, const char*> modes[] = {{TLznt1Chunks::Smallest, "smallest"},
                                                          {TLznt1Chunks::Compressed, "compressed"},
                                                          {TLznt1Chunks::Stored, "stored"}};
    for (const auto& [name, data] : RoundTripInputs()) {
        for (const auto& [mode, modeName] : modes) {
            SCOPED_TRACE(name + " / " + modeName);
            const TBytes stream = Lznt1Encode(data, mode);
            const std::size_t rounded = (data.size() + 4095) / 4096 * 4096;
            // The exact size, whole chunks, and a unit with room to spare all decode the same.
            for (const std::size_t outSize : {data.size(), rounded, rounded + 65536}) {
                const TDecoded decoded = Decode(stream, outSize);
                ASSERT_TRUE(decoded.Ok) << outSize;
                ASSERT_EQ(decoded.FinalSize, data.size());
                EXPECT_TRUE(std::equal(data.begin(), data.end(), decoded.Out.begin()));
                ExpectZeroTail(decoded);
            }
            // And the same with an end marker.
            const TDecoded marked = Decode(Concat({stream, {0, 0}}), rounded + 4096);
            ASSERT_TRUE(marked.Ok);
            EXPECT_EQ(marked.FinalSize, data.size());
        }
    }
}

TEST(Lznt1Test, TheEncoderCompressesWhatIsCompressible) {
    // The round trips above mean little if everything went out stored.
    const TBytes text = Text(65536, 21);
    EXPECT_LT(Lznt1Encode(text).size(), text.size() * 2 / 3);
    EXPECT_LT(Lznt1Encode(TBytes(65536, 0)).size(), 400U);
    const TBytes random = RandomBytes(65536, 22);
    EXPECT_EQ(Lznt1Encode(random).size(), random.size() + 16 * 2);
}

TEST(Lznt1Test, DecompressionIsAvailableUntilSwitchedOff) {
    EXPECT_TRUE(ntfs::IsDecompressAvailable());
    ntfs::SetDecompressAvailable(false);
    EXPECT_FALSE(ntfs::IsDecompressAvailable());
    ntfs::SetDecompressAvailable(true);
    EXPECT_TRUE(ntfs::IsDecompressAvailable());
}

// Cuts every prefix and flips bytes of Stream (which decodes to Reference in a buffer of OutSize):
// nothing may read or write outside the buffers (ASan watches), a success always leaves zeros after
// FinalSize, a prefix that ends at a chunk boundary decodes to the reference's first chunks and one
// that ends inside a chunk fails.
void CheckDamage(const TBytes& Stream, const TBytes& Reference, std::size_t OutSize) {
    const std::vector<std::size_t> boundaries = ChunkBoundaries(Stream);
    ASSERT_GE(boundaries.size(), 3U) << "want a stream of at least two chunks";
    ASSERT_EQ(boundaries.back(), Stream.size()) << "want whole chunks only";
    for (std::size_t length = 0; length <= Stream.size(); ++length) {
        SCOPED_TRACE("prefix " + std::to_string(length));
        // Heap copies of exactly the prefix, so a read past it is caught.
        const TBytes prefix(Stream.begin(), Stream.begin() + static_cast<std::ptrdiff_t>(length));
        const TDecoded decoded = Decode(prefix, OutSize);
        const bool atBoundary = std::find(boundaries.begin(), boundaries.end(), length) != boundaries.end();
        if (atBoundary) {
            ASSERT_TRUE(decoded.Ok);
        }
        if (decoded.Ok) {
            ExpectZeroTail(decoded);
            ASSERT_LE(decoded.FinalSize, Reference.size());
            EXPECT_TRUE(std::equal(decoded.Out.begin(),
                                   decoded.Out.begin() + static_cast<std::ptrdiff_t>(decoded.FinalSize),
                                   Reference.begin()));
        } else {
            // Only a prefix that ends inside a chunk (or inside a header) may fail.
            EXPECT_FALSE(atBoundary);
        }
    }
    // Every byte flipped once, with a mask that changes from byte to byte: low and high bits, and all.
    const std::uint8_t masks[] = {0x01, 0x10, 0x80, 0xFF, 0x08, 0x40};
    std::size_t failures = 0;
    for (std::size_t at = 0; at < Stream.size(); ++at) {
        const std::uint8_t mask = masks[at % std::size(masks)];
        SCOPED_TRACE("flip " + std::to_string(at) + " ^ " + std::to_string(mask));
        TBytes flipped = Stream;
        flipped[at] = static_cast<std::uint8_t>(flipped[at] ^ mask);
        const TDecoded decoded = Decode(flipped, OutSize);
        if (decoded.Ok) {
            ExpectZeroTail(decoded);
        } else {
            ++failures;
        }
    }
    // Flipped headers and flag bytes must be caught somewhere; a decoder that accepts everything is
    // not checking.
    EXPECT_GT(failures, 0U);
}

TEST(Lznt1Test, CutAndFlippedEncoderStreamsFailCleanly) {
    // A compressed chunk, a stored one and a partial compressed one; also into an output of exactly
    // the data's size.
    const TBytes data = Concat({Text(4096, 31), RandomBytes(4096, 32), Text(1500, 33)});
    CheckDamage(Lznt1Encode(data), data, 16384);
    CheckDamage(Lznt1Encode(data), data, data.size());
}

// ---- Real compressed files: ntfs-3g compresses the files of a folder marked compressed.

bool CanMountNtfs() {
    return FuseMountsWork() && HaveTool("ntfs-3g") && HaveTool("mkntfs") && HaveTool("setfattr") &&
           HaveTool("mountpoint") && HaveTool("python3") && HaveTool("istat") && HaveTool("icat") &&
           HaveTool("fls");
}

// A volume with a compressed folder "c" of text, numbers, a mix of random and text blocks (stored
// chunks inside compressed units), a small file and files ending just past a unit. ntfs-3g is run in
// the foreground so that the unmount waits until it has written everything.
std::filesystem::path CompressedVolume(int ClusterSize) {
    const std::string script = R"(
cs=)" + std::to_string(ClusterSize) +
                               R"(
m=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ]; then
        umount "$m" 2>/dev/null || fusermount -u "$m" 2>/dev/null || kill "$pid" 2>/dev/null || true
        wait "$pid" || true
    fi
    rmdir "$m"
}
trap cleanup EXIT
truncate -s 32M "$1"
mkntfs -F -Q -q -c "$cs" "$1" >/dev/null 2>&1
ntfs-3g -o no_detach "$1" "$m" >/dev/null 2>&1 &
pid=$!
i=0
until mountpoint -q "$m"; do i=$((i + 1)); [ $i -lt 200 ]; sleep 0.05; done
mkdir "$m/c"
setfattr -n system.ntfs_attrib_be -v 0x00000810 "$m/c"
python3 - "$m/c" <<'PY'
import os, random, sys
d = sys.argv[1]
r = random.Random(20261225)
words = [''.join(r.choice('etaoinshrdlucmfwyp') for _ in range(r.randint(1, 10))) for _ in range(500)]
text = ' '.join(r.choice(words) for _ in range(70000)).encode()
def put(name, data):
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)
put('text.txt', text)
put('small.txt', text[:9000])
put('numbers.txt', ''.join('%d\n' % i for i in range(100000)).encode())
put('mixed.bin', b''.join(r.randbytes(4096) if i % 3 == 0 else text[i * 4096:(i + 1) * 4096]
                          for i in range(40)) + b'tail')
put('unit.txt', text[:65536])
put('unit-and-one.txt', text[:131073])
put('log.txt', ''.join('2026-12-25 %02d:%02d:%02d worker %d: request %d done in %d ms\n'
                       % (i // 3600 % 24, i // 60 % 60, i % 60, r.randint(1, 8), i, r.randint(1, 900))
                       for i in range(6000)).encode())
# The folder's compressed attribute (0x800) must have passed to its files.
attributes = int.from_bytes(os.getxattr(os.path.join(d, 'text.txt'), 'system.ntfs_attrib_be'), 'big')
sys.exit(0 if attributes & 0x800 else 1)
PY
umount "$m" 2>/dev/null || fusermount -u "$m"
wait "$pid"
pid=
)";
    return ToolImage("lznt1-" + std::to_string(ClusterSize) + ".img", script);
}

struct TRealUnit {
    std::string File;
    std::size_t Index = 0;
    TBytes Stored;   // the unit's k stored clusters
    TBytes Expected; // icat's bytes of the unit (shorter at the end of the file)
};

struct TRealVolume {
    std::vector<TRealUnit> Units;
    std::size_t UnitSize = 0;
    std::string Error;
};

// The runs of the unnamed $DATA attribute from `istat -r`, as one LCN per VCN (-1 = sparse), and the
// attribute's size.
bool DataRuns(const std::string& Istat, std::vector<std::int64_t>& Lcns, std::uint64_t& Size) {
    std::istringstream lines(Istat);
    std::string line;
    bool inData = false;
    while (std::getline(lines, line)) {
        if (line.rfind("Type: ", 0) == 0) {
            inData = line.find("$DATA (128-") != std::string::npos &&
                     line.find("Non-Resident") != std::string::npos;
            const std::size_t at = line.find("size: ");
            if (inData && at != std::string::npos) {
                Size = std::stoull(line.substr(at + 6));
            }
            continue;
        }
        const std::size_t address = line.find("Starting address: ");
        if (!inData || address == std::string::npos) {
            continue;
        }
        const std::size_t length = line.find("length: ");
        if (length == std::string::npos) {
            return false;
        }
        const std::size_t count = std::stoull(line.substr(length + 8));
        const bool sparse = line.find("Sparse") != std::string::npos;
        const std::int64_t lcn = sparse ? -1 : std::stoll(line.substr(address + 18));
        for (std::size_t i = 0; i < count; ++i) {
            Lcns.push_back(sparse ? -1 : lcn + static_cast<std::int64_t>(i));
        }
    }
    return !Lcns.empty();
}

// Every compressed unit of the files in "c": a unit is compressed when its stored clusters are
// followed by sparse ones inside the unit.
TRealVolume ReadRealVolume(int ClusterSize) {
    TRealVolume volume;
    const std::filesystem::path image = CompressedVolume(ClusterSize);
    if (image.empty()) {
        volume.Error = "could not make the compressed volume";
        return volume;
    }
    const TBytes disk = ReadBytes(image);
    const std::size_t clusterSize = static_cast<std::size_t>(ClusterSize);
    volume.UnitSize = 16 * clusterSize;
    const TProgramRun fls = RunProgram("/bin/sh", {"-c", "fls -r -p '" + image.string() + "'"});
    std::istringstream lines(fls.Out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t tab = line.find('\t');
        if (line.rfind("r/r ", 0) != 0 || tab == std::string::npos || line.compare(tab + 1, 2, "c/") != 0) {
            continue;
        }
        const std::string inode = line.substr(4, line.find('-') - 4);
        const std::string name = line.substr(tab + 1);
        const TProgramRun istat = RunProgram("/bin/sh", {"-c", "istat -r '" + image.string() + "' " + inode});
        const TProgramRun icat = RunProgram("/bin/sh", {"-c", "icat '" + image.string() + "' " + inode});
        std::vector<std::int64_t> lcns;
        std::uint64_t size = 0;
        if (istat.ExitCode != 0 || icat.ExitCode != 0 || !DataRuns(istat.Out, lcns, size) ||
            icat.Out.size() != size) {
            volume.Error = "no runs or data for " + name;
            return volume;
        }
        for (std::size_t unit = 0; unit * 16 < lcns.size(); ++unit) {
            const std::size_t first = unit * 16;
            const std::size_t count = std::min<std::size_t>(16, lcns.size() - first);
            std::size_t stored = 0;
            while (stored < count && lcns[first + stored] >= 0) {
                ++stored;
            }
            if (stored == 0 || stored == count) {
                continue; // sparse or stored as it is
            }
            TRealUnit real;
            real.File = name;
            real.Index = unit;
            for (std::size_t i = 0; i < stored; ++i) {
                const std::size_t at = static_cast<std::size_t>(lcns[first + i]) * clusterSize;
                if (at > disk.size() || disk.size() - at < clusterSize) {
                    volume.Error = "cluster outside the image in " + name;
                    return volume;
                }
                real.Stored.insert(real.Stored.end(), disk.begin() + static_cast<std::ptrdiff_t>(at),
                                   disk.begin() + static_cast<std::ptrdiff_t>(at + clusterSize));
            }
            const std::size_t begin = std::min(icat.Out.size(), unit * volume.UnitSize);
            const std::size_t end = std::min(icat.Out.size(), begin + volume.UnitSize);
            real.Expected.assign(icat.Out.begin() + static_cast<std::ptrdiff_t>(begin),
                                 icat.Out.begin() + static_cast<std::ptrdiff_t>(end));
            volume.Units.push_back(std::move(real));
        }
    }
    return volume;
}

const TRealVolume& RealVolume(int ClusterSize) {
    static std::map<int, TRealVolume> volumes;
    auto found = volumes.find(ClusterSize);
    if (found == volumes.end()) {
        found = volumes.emplace(ClusterSize, ReadRealVolume(ClusterSize)).first;
    }
    return found->second;
}

class Lznt1RealVolumeTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (!CanMountNtfs()) {
            GTEST_SKIP() << "needs /dev/fuse, ntfs-3g, mkntfs, setfattr, python3 and Sleuth Kit";
        }
    }
};

TEST_P(Lznt1RealVolumeTest, EveryCompressedUnitDecodesToWhatIcatReads) {
    const TRealVolume& volume = RealVolume(GetParam());
    ASSERT_TRUE(volume.Error.empty()) << volume.Error;
    std::size_t storedChunks = 0;
    std::size_t partialUnits = 0;
    for (const TRealUnit& unit : volume.Units) {
        SCOPED_TRACE(unit.File + " unit " + std::to_string(unit.Index));
        const TDecoded decoded = Decode(unit.Stored, volume.UnitSize);
        ASSERT_TRUE(decoded.Ok);
        EXPECT_GE(decoded.FinalSize, unit.Expected.size());
        EXPECT_TRUE(std::equal(unit.Expected.begin(), unit.Expected.end(), decoded.Out.begin()));
        // Past the end of the file a unit holds zeros.
        EXPECT_TRUE(std::all_of(decoded.Out.begin() + static_cast<std::ptrdiff_t>(unit.Expected.size()),
                                decoded.Out.end(), [](std::uint8_t B) { return B == 0; }));
        ExpectZeroTail(decoded);
        partialUnits += unit.Expected.size() < volume.UnitSize ? 1U : 0U;
        const std::vector<std::size_t> chunks = ChunkBoundaries(unit.Stored);
        for (std::size_t i = 0; i + 1 < chunks.size(); ++i) {
            storedChunks += (unit.Stored[chunks[i] + 1] & 0x80U) == 0 ? 1U : 0U;
        }
    }
    // The fixture's files give dozens of compressed units, stored chunks among compressed ones and
    // units cut by the end of a file; a volume without them would make this test hollow.
    EXPECT_GE(volume.Units.size(), 20U);
    EXPECT_GT(storedChunks, 0U);
    EXPECT_GT(partialUnits, 0U);
}

TEST_P(Lznt1RealVolumeTest, CutAndFlippedRealUnitsFailCleanly) {
    const TRealVolume& volume = RealVolume(GetParam());
    ASSERT_TRUE(volume.Error.empty()) << volume.Error;
    // The small file's single unit: several chunks, the last one partial.
    const auto unit = std::find_if(volume.Units.begin(), volume.Units.end(),
                                   [](const TRealUnit& U) { return U.File == "c/small.txt"; });
    ASSERT_NE(unit, volume.Units.end());
    // Decoding the stored clusters as they are also reads the zero slack after the last chunk; the
    // damage checks run on the chunks alone so that every cut is a real one.
    const std::size_t end = ChunkBoundaries(unit->Stored).back();
    const TBytes chunks(unit->Stored.begin(), unit->Stored.begin() + static_cast<std::ptrdiff_t>(end));
    CheckDamage(chunks, unit->Expected, volume.UnitSize);
}

INSTANTIATE_TEST_SUITE_P(Clusters, Lznt1RealVolumeTest, ::testing::Values(512, 4096),
                         [](const ::testing::TestParamInfo<int>& Info) {
                             return "Cluster" + std::to_string(Info.param);
                         });

} // namespace
} // namespace recovery::test
