#include "core/raw/ImageDetection.h"

#include "core/config/Translation.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/UserInteraction.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>
#include <vector>

namespace recovery {

namespace {

constexpr int MaxLevel = 4;
constexpr int MaxChain = 4;

struct TReader {
    const TFileReader& Read;
    bool Little;
    bool Ok = true;

    std::uint32_t Get(std::int64_t At, int Width) {
        std::array<std::uint8_t, 4> b{};
        if (At < 0 || Read(At, std::span<std::uint8_t>(b.data(), static_cast<std::size_t>(Width))) !=
                          static_cast<std::size_t>(Width)) {
            Ok = false;
            return 0;
        }
        std::uint32_t value = 0;
        for (int i = 0; i < Width; ++i) {
            const int index = Little ? Width - 1 - i : i;
            value = (value << 8) | b[static_cast<std::size_t>(index)];
        }
        return value;
    }
    std::uint32_t U16(std::int64_t At) { return Get(At, 2); }
    std::uint32_t U32(std::int64_t At) { return Get(At, 4); }
};

std::int64_t UnitSize(std::uint32_t Type) {
    switch (Type) {
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
        return 4;
    case 5:
    case 10:
    case 12:
        return 8;
    default:
        return 1;
    }
}

void TellOpenError(const char* Pattern, const std::filesystem::path& FileName) {
    const TProgramContext* context = TProgramContext::Current();
    if (context != nullptr && context->Interaction != nullptr) {
        context->Interaction->ShowMessage(TMessageKind::Error, u"",
                                          Format(TranslateText(Pattern), {PathToUtf16(FileName)}));
    }
}

} // namespace

// One chain of directories from Offset. Every end of data the directories name counts: strips (273 with
// 279), tiles (324 with 325), the thumbnail (513 with 514), each directory itself and its values stored
// out of line. A chain or level limit reached with directories still pending makes the end unknown.
bool TImageDetection::ParseIFD(const TFileReader& Read, std::int64_t Size, int Level, std::int64_t Offset,
                               int ParentTag) {
    if (Level >= MaxLevel) {
        LogMsg(Format(
            "TImageDetection.parse_tiff: Error: maximum allowed level reached: %d ; ifdofs (hex): %x ; "
            "parenttag (hex): %x",
            {Level, Offset, ParentTag}));
        return false;
    }
    TReader in{Read, LittleEndian};
    for (int chain = 0; Offset != 0; ++chain) {
        if (chain >= MaxChain) {
            LogMsg(Format(
                "TImageDetection.parse_tiff: Error: maximum allowed ifdcounter reached: %d ; ifdofs (hex): "
                "%x ; parenttag (hex): %x",
                {chain, Offset, ParentTag}));
            return false;
        }
        LogMsg(Format("TImageDetection.parse_tiff: level: %d ; ifdofs (hex): %x", {Level, Offset}), 3);
        if (Offset < 0 || Offset > Size - 2) {
            return false;
        }
        const std::int64_t count = in.U16(Offset);
        const std::int64_t ifdEnd = Offset + 2 + count * 12 + 4;
        if (!in.Ok || ifdEnd > Size) {
            return false;
        }
        EndPos = std::max(EndPos, ifdEnd);
        // Offsets and lengths of the pieces, per kind: strips, tiles.
        std::vector<std::uint32_t> offsets[2], lengths[2];
        std::int64_t thumbOffset = -1, thumbLength = -1;
        std::vector<std::int64_t> subIFDs;
        for (std::int64_t e = 0; e < count; ++e) {
            const std::int64_t entry = Offset + 2 + e * 12;
            const std::uint32_t tag = in.U16(entry);
            const std::uint32_t type = in.U16(entry + 2);
            const std::int64_t values = in.U32(entry + 4);
            const std::int64_t unit = UnitSize(type);
            if (!in.Ok) {
                return false;
            }
            // A value array larger than the file is damage: it is never read.
            if (values > Size / unit) {
                continue;
            }
            const std::int64_t bytes = values * unit;
            const std::int64_t valueAt =
                bytes <= 4 ? entry + 8 : static_cast<std::int64_t>(in.U32(entry + 8));
            LogMsg(Format("TImageDetection.parse_tiff: level: %d ; tag(hex) %x ;  tagtype(dec) %d ; "
                          "count(dec) %d ; "
                          "valueofs(hex) %x ; tagsize(dec) %d",
                          {Level, tag, type, values, valueAt, unit}),
                   3);
            if (bytes > 4) {
                EndPos = std::max(EndPos, valueAt + bytes);
                if (valueAt > Size - bytes) {
                    continue; // not in the written file: its values cannot be read
                }
            }
            const auto readValues = [&](std::vector<std::uint32_t>& Out) {
                Out.clear();
                if (unit != 2 && unit != 4) {
                    return;
                }
                for (std::int64_t i = 0; i < values && in.Ok; ++i) {
                    Out.push_back(unit == 2 ? in.U16(valueAt + i * 2) : in.U32(valueAt + i * 4));
                }
            };
            std::vector<std::uint32_t> list;
            switch (tag) {
            case 273:
                readValues(offsets[0]);
                break;
            case 279:
                readValues(lengths[0]);
                break;
            case 324:
                readValues(offsets[1]);
                break;
            case 325:
                readValues(lengths[1]);
                break;
            case 513:
                thumbOffset = in.U32(valueAt);
                break;
            case 514:
                thumbLength = in.U32(valueAt);
                break;
            case 34665:
            case 330:
                if (Level == 0 || tag == 34665) {
                    readValues(list);
                    for (std::size_t i = 0; i < list.size() && i < 2; ++i) {
                        subIFDs.push_back(list[i]);
                    }
                }
                break;
            case 129:
                if (ParentTag == 37500) {
                    CanonJpegEnd(Read, Size, unit == 2 ? in.U16(valueAt) : in.U32(valueAt));
                }
                break;
            case 37500:
                if (ParentTag == 34665) {
                    subIFDs.push_back(-static_cast<std::int64_t>(valueAt) - 1); // a maker note, marked
                }
                break;
            default:
                break;
            }
            if (!in.Ok) {
                return false;
            }
        }
        for (int kind = 0; kind < 2; ++kind) {
            for (std::size_t i = 0; i < offsets[kind].size() && i < lengths[kind].size(); ++i) {
                // An end past the written file still counts: the file is then too short to cut.
                EndPos = std::max(EndPos, std::int64_t{offsets[kind][i]} + lengths[kind][i]);
            }
        }
        if (thumbOffset >= 0 && thumbLength > 0) {
            EndPos = std::max(EndPos, thumbOffset + thumbLength);
        }
        for (const std::int64_t sub : subIFDs) {
            const bool makerNote = sub < 0;
            const std::int64_t at = makerNote ? -(sub + 1) : sub;
            if (!ParseIFD(Read, Size, Level + 1, at, makerNote ? 37500 : 34665)) {
                if (makerNote) {
                    continue; // maker notes are often no directory at all
                }
                return false;
            }
        }
        Offset = in.U32(ifdEnd - 4);
        if (!in.Ok) {
            return false;
        }
    }
    return true;
}

// A maker note's JPEG block (tag 129) ends at the first FF D9 that closes a 16-byte piece or is followed
// by a zero byte inside one; the block is read forward to the file's end at most.
void TImageDetection::CanonJpegEnd(const TFileReader& Read, std::int64_t Size, std::int64_t At) {
    if (At <= 0 || At >= Size) {
        LogMsg(Format("TImageDetection.parse_tiff: Error: could not seek to Canon JPEG data: ofs (hex): %x",
                      {At}),
               3);
        return;
    }
    constexpr std::int64_t Piece = 16;
    std::vector<std::uint8_t> block(64 * 1024);
    for (std::int64_t pos = At; pos < Size;) {
        const std::int64_t want = std::min<std::int64_t>(static_cast<std::int64_t>(block.size()), Size - pos);
        const std::size_t got =
            Read(pos, std::span<std::uint8_t>(block.data(), static_cast<std::size_t>(want)));
        if (got == 0) {
            return;
        }
        for (std::size_t piece = 0; piece < got; piece += Piece) {
            const std::size_t length = std::min<std::size_t>(Piece, got - piece);
            const std::uint8_t* p = block.data() + piece;
            for (std::size_t i = 0; i + 1 < length; ++i) {
                if (p[i] != 0xFF || p[i + 1] != 0xD9) {
                    continue;
                }
                const std::int64_t here = pos + static_cast<std::int64_t>(piece + i);
                if (i + 2 == Piece) {
                    EndPos = std::max(EndPos, here + 2);
                    return;
                }
                if (i + 2 < length && p[i + 2] == 0) {
                    EndPos = std::max(EndPos, here + 3);
                    return;
                }
            }
        }
        // Pieces stay 16 bytes from the block's start: a short read ends the search.
        if (got % Piece != 0) {
            return;
        }
        pos += static_cast<std::int64_t>(got);
    }
}

std::int64_t TImageDetection::TiffEnd(const TFileReader& Read, std::int64_t Size) {
    EndPos = -1;
    std::array<std::uint8_t, 8> head{};
    if (Size < 8 || Read(0, head) != head.size()) {
        return -1;
    }
    const bool little = head[0] == 'I' && head[1] == 'I';
    const bool big = head[0] == 'M' && head[1] == 'M';
    LittleEndian = little;
    TReader in{Read, little};
    if ((!little && !big) || in.U16(2) != 42) {
        return -1;
    }
    const std::int64_t first = in.U32(4);
    if (!in.Ok || first == 0 || !ParseIFD(Read, Size, 0, first, 0)) {
        EndPos = -1;
    }
    return EndPos;
}

std::int64_t TImageDetection::CrwEnd(const TFileReader& Read, std::int64_t Size) {
    EndPos = -1;
    std::array<std::uint8_t, 14> head{};
    if (Size < 14 || Read(0, head) != head.size()) {
        return -1;
    }
    const bool little = head[0] == 'I' && head[1] == 'I';
    if ((!little && !(head[0] == 'M' && head[1] == 'M')) ||
        std::string(head.begin() + 6, head.end()) != "HEAPCCDR") {
        return -1;
    }
    TReader in{Read, little};
    const std::int64_t header = in.U32(2);
    // The heap's last 4 bytes point back (relative to the heap) at its table: a count and 10-byte entries
    // that end just there.
    for (std::int64_t p = Size - 4; p > header && p > Size - 4 - 32768 - 4; --p) {
        in.Ok = true;
        const std::int64_t table = header + in.U32(p);
        if (in.Ok && p - 32768 < table && table < p - 4) {
            const std::int64_t n = in.U16(table);
            if (in.Ok && table + n * 10 + 2 == p) {
                EndPos = p + 4;
                break;
            }
        }
    }
    return EndPos;
}

std::int64_t TImageDetection::X3fEnd(const TFileReader& Read, std::int64_t Size) {
    EndPos = -1;
    std::array<std::uint8_t, 4> head{};
    if (Size < 8 || Read(0, head) != head.size() || std::string(head.begin(), head.end()) != "FOVb") {
        return -1;
    }
    TReader in{Read, true};
    for (std::int64_t p = Size - 4; p >= 5 && p > Size - 4 - 32768 - 4; --p) {
        in.Ok = true;
        const std::int64_t c = in.U32(p);
        if (!in.Ok || !(p - 32768 < c && c < p - 4)) {
            continue;
        }
        std::array<std::uint8_t, 4> tag{};
        if (Read(c, tag) != tag.size() || std::string(tag.begin(), tag.end()) != "SECd") {
            continue;
        }
        const std::int64_t n = in.U32(c + 8);
        if (in.Ok && p == c + 12 + n * 12) {
            EndPos = p + 4;
            break;
        }
    }
    return EndPos;
}

std::int64_t TImageDetection::RafEnd(const TFileReader& Read, std::int64_t Size) {
    TReader in{Read, false};
    const std::int64_t end = std::int64_t{in.U32(100)} + in.U32(104);
    EndPos = in.Ok && Size >= 108 ? end : -1;
    return EndPos;
}

void TImageDetection::finishFile(const std::filesystem::path& FileName) {
    EndPos = -1;
    const std::string extension = PathToUtf8(FileName.extension());
    const char* openError = extension == ".CRW"   ? TRN("Error opening crw-file %s")
                            : extension == ".X3F" ? TRN("Error opening x3f-file %s")
                            : extension == ".TIF" ? TRN("Error opening TIFF-file %s")
                            : extension == ".RAF" ? TRN("Error opening RAF-file %s")
                                                  : nullptr;
    if (openError == nullptr) {
        return;
    }
    std::error_code error;
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(FileName, error));
    std::ifstream file(FileName, std::ios::binary);
    if (error || !file) {
        TellOpenError(openError, FileName);
        return;
    }
    const TFileReader read = [&](std::int64_t Offset, std::span<std::uint8_t> Buffer) -> std::size_t {
        if (Offset < 0 || Offset >= size) {
            return 0;
        }
        file.clear();
        file.seekg(Offset);
        file.read(reinterpret_cast<char*>(Buffer.data()), static_cast<std::streamsize>(Buffer.size()));
        return static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0));
    };
    if (extension == ".TIF") {
        TiffEnd(read, size);
    } else if (extension == ".CRW") {
        CrwEnd(read, size);
    } else if (extension == ".X3F") {
        X3fEnd(read, size);
    } else {
        RafEnd(read, size);
    }
    file.close();
    // Only ever shortened: an end at or beyond the written size leaves the file as it is.
    if (EndPos > 0 && EndPos < size) {
        LogMsg(
            Format("TImageDetection.finishFile: Resizing file %s, size %d", {PathToUtf16(FileName), EndPos}),
            3);
        std::filesystem::resize_file(FileName, static_cast<std::uintmax_t>(EndPos), error);
        if (error) {
            LogMsg("TImageDetection.finishFile: error truncating file", 3);
        }
    }
}

} // namespace recovery
