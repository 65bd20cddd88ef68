#include "core/raw/FileSigDataBase.h"

#include "core/config/Translation.h"
#include "core/diskio/ByteReader.h"
#include "core/raw/Storage.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"
#include "core/startup/UserInteraction.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>

#if !defined(RECOVERY_SIGDB_KEY_K1) || !defined(RECOVERY_SIGDB_KEY_K2) || !defined(RECOVERY_SIGDB_KEY_K3)
#error "RECOVERY_SIGDB_KEY_K1..K3 come from the CMake cache"
#endif

namespace recovery {

namespace {

constexpr char MagicText[] = "FILESIGDB";
constexpr std::size_t MagicLength = 9;

void PutText(TByteWriter& Out, const std::string& Text) {
    Out.I32(static_cast<std::int32_t>(Text.size()));
    Out.Bytes({reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size()});
}

// A 32-bit length, then that many bytes; a length of 0 or less is an empty text.
bool ReadText(TByteReader& In, std::string& Text) {
    const std::int32_t length = In.I32();
    if (!In.Ok()) {
        return false;
    }
    if (length <= 0) {
        Text.clear();
        return true;
    }
    const std::span<const std::uint8_t> bytes = In.Take(static_cast<std::size_t>(length));
    if (!In.Ok()) {
        return false;
    }
    Text.assign(bytes.begin(), bytes.end());
    return true;
}

bool ReadRecord(TByteReader& In, TFileSig& Sig) {
    for (std::string* text : {&Sig.Extension, &Sig.Text2, &Sig.Text3, &Sig.Text4, &Sig.Text5}) {
        if (!ReadText(In, *text)) {
            return false;
        }
    }
    for (TFileSigPattern& pattern : Sig.Pattern) {
        const std::uint8_t length = In.U8();
        const std::span<const std::uint8_t> bytes = In.Take(length);
        pattern.Data.assign(bytes.begin(), bytes.end());
        pattern.Offset = In.I32();
    }
    Sig.DefaultSize = In.I32();
    Sig.SizeFieldWidth = In.I32();
    Sig.SizeFieldOffset = In.I32();
    Sig.SizeMultiplier = In.I32();
    Sig.SizeAddend = In.I32();
    return In.Ok();
}

// Signatures compare by the bytes their patterns require from offset 0 on, an uncovered offset (-1)
// before any byte; on a common prefix the shorter one comes first.
bool SigLess(const TFileSig& A, const TFileSig& B) {
    const std::int32_t lastA = A.LastOffset();
    const std::int32_t lastB = B.LastOffset();
    const std::int32_t common = std::min(lastA, lastB);
    for (std::int32_t i = 0; i <= common; ++i) {
        const int a = A.ByteAt(i);
        const int b = B.ByteAt(i);
        if (a != b) {
            return a < b;
        }
    }
    return lastA < lastB;
}

} // namespace

TFileSigKeys BuildFileSigKeys() {
    return TFileSigKeys{static_cast<std::uint8_t>(RECOVERY_SIGDB_KEY_K1),
                        static_cast<std::uint8_t>(RECOVERY_SIGDB_KEY_K2),
                        static_cast<std::uint8_t>(RECOVERY_SIGDB_KEY_K3)};
}

std::vector<std::uint8_t> EncodeFileSigDataBase(const std::vector<TFileSig>& Signatures, TFileSigKeys Keys) {
    TByteWriter out;
    // H counts the header bytes after itself: the magic's length byte, the magic and the rest of the
    // fixed area, so the first record starts at offset 49.
    out.U32(TFileSigDataBase::FixedHeaderBytes - 4);
    out.U8(MagicLength);
    out.Bytes({reinterpret_cast<const std::uint8_t*>(MagicText), MagicLength});
    out.Zeros(TFileSigDataBase::FixedHeaderBytes - 5 - MagicLength);
    for (const TFileSig& sig : Signatures) {
        TByteWriter body;
        for (const std::string* text : {&sig.Extension, &sig.Text2, &sig.Text3, &sig.Text4, &sig.Text5}) {
            PutText(body, *text);
        }
        for (const TFileSigPattern& pattern : sig.Pattern) {
            const std::size_t length = std::min<std::size_t>(pattern.Data.size(), 255);
            body.U8(static_cast<std::uint8_t>(length));
            body.Bytes({pattern.Data.data(), length});
            body.I32(pattern.Offset);
        }
        for (const std::int32_t value :
             {sig.DefaultSize, sig.SizeFieldWidth, sig.SizeFieldOffset, sig.SizeMultiplier, sig.SizeAddend}) {
            body.I32(value);
        }
        std::vector<std::uint8_t> bytes = std::move(body.Data());
        for (std::uint8_t& b : bytes) {
            b = ScrambleSigByte(b, Keys);
        }
        out.U32(static_cast<std::uint32_t>(bytes.size()));
        out.Bytes(bytes);
    }
    return std::move(out.Data());
}

TFileSigLoadStatus TFileSigDataBase::LoadFromBytes(std::span<const std::uint8_t> Bytes) {
    if (Bytes.size() > MaxFileBytes || Bytes.size() < FixedHeaderBytes) {
        return TFileSigLoadStatus::BadFormat;
    }
    TByteReader in(Bytes);
    const std::uint32_t headerLength = in.U32();
    const std::uint8_t magicLength = in.U8();
    const std::span<const std::uint8_t> magic = in.Take(MagicLength);
    if (!in.Ok() || magicLength != MagicLength ||
        !std::equal(magic.begin(), magic.end(), reinterpret_cast<const std::uint8_t*>(MagicText))) {
        return TFileSigLoadStatus::BadFormat;
    }
    HeaderLength = headerLength;
    Magic.assign(magic.begin(), magic.end());

    std::int64_t position = static_cast<std::int64_t>(headerLength) + 4;
    const auto fileSize = static_cast<std::int64_t>(Bytes.size());
    std::vector<std::uint8_t> body;
    // Each record is its plain 32-bit body length and the scrambled body; the next record follows the
    // body whatever its fields consumed. A damaged length ends loading with what was read.
    while (position <= fileSize - 4) {
        TByteReader lengthReader(Bytes, static_cast<std::size_t>(position));
        const std::int32_t length = lengthReader.I32();
        if (length <= 0 || length > MaxRecordBytes || length > fileSize - position - 4) {
            break;
        }
        const auto* start = Bytes.data() + position + 4;
        body.assign(start, start + length);
        for (std::uint8_t& b : body) {
            b = UnscrambleSigByte(b, Keys);
        }
        TByteReader record(body);
        TFileSig sig;
        if (!ReadRecord(record, sig)) {
            break;
        }
        // A pattern before the start of the data or beyond 64 KiB could never be compared safely.
        if (sig.PatternsInRange()) {
            List.push_back(std::move(sig));
        } else {
            LogMsg(Format("TFileSigDataBase.Load: signature %s dropped: pattern offset out of range",
                          {EscapeForLog(sig.Extension)}),
                   2);
        }
        position += 4 + length;
    }
    return TFileSigLoadStatus::Loaded;
}

TFileSigLoadStatus TFileSigDataBase::Load(const std::filesystem::path& Name, IUserInteraction* Interaction) {
    FileName = Name;
    std::ifstream file(Name, std::ios::binary);
    if (!file) {
        if (Interaction != nullptr) {
            Interaction->ShowMessage(TMessageKind::Error, u"",
                                     Format(TR("Cannot find signature database %s!"), {PathToUtf16(Name)}));
        }
        return TFileSigLoadStatus::Missing;
    }
    std::vector<std::uint8_t> bytes;
    std::array<char, 65536> chunk{};
    while (bytes.size() <= MaxFileBytes) {
        file.read(chunk.data(), chunk.size());
        const std::streamsize got = file.gcount();
        if (got <= 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    }
    const bool readFailed = file.bad();
    const TFileSigLoadStatus status = readFailed ? TFileSigLoadStatus::BadFormat : LoadFromBytes(bytes);
    if (status == TFileSigLoadStatus::BadFormat && Interaction != nullptr) {
        Interaction->ShowMessage(TMessageKind::Error, u"",
                                 Format(TR("Signature database %s has bad format!"), {PathToUtf16(Name)}));
    }
    return status;
}

TFileSigLoadStatus TFileSigDataBase::Reload(IUserInteraction* Interaction) {
    Clear();
    const std::filesystem::path name = FileName;
    return Load(name, Interaction);
}

void TFileSigDataBase::Clear() {
    List.clear();
    GroupList.clear();
}

void TFileSigDataBase::Retain(const std::function<bool(const TFileSig&)>& Keep) {
    std::erase_if(List, [&](const TFileSig& Sig) { return !Keep(Sig); });
    GroupList.clear();
}

void TFileSigDataBase::BuildIndex() {
    std::stable_sort(List.begin(), List.end(), SigLess);
    GroupList.clear();
    int previousKey = -1;
    for (std::size_t k = 0; k < List.size(); ++k) {
        const TFileSig& sig = List[k];
        const std::int32_t first = sig.FirstOffset();
        if (GroupList.empty() || GroupList.back().KeyOffset != first) {
            TGroup group;
            group.KeyOffset = first;
            group.StartIndex = static_cast<std::int32_t>(k);
            group.EndIndex = static_cast<std::int32_t>(k) - 1;
            group.Table = std::make_unique<THashTable64>();
            GroupList.push_back(std::move(group));
            previousKey = -1;
        }
        TGroup& group = GroupList.back();
        const int key = sig.ByteAt(group.KeyOffset);
        if (key >= 0 && key != previousKey) {
            // Index + 1, so that an empty lookup (0) never stands for the first signature.
            group.Table->Add(key, static_cast<THashTable64::TValue>(k + 1));
            previousKey = key;
        }
        group.EndIndex += 1;
    }
}

bool TFileSigDataBase::DetectOfficeType(std::span<const std::uint8_t> Data, std::string& Type) const {
    return recovery::DetectOfficeType(Data, Type);
}

const TFileSig* TFileSigDataBase::FindSignature(std::span<const std::uint8_t> Data,
                                                std::int64_t& Size) const {
    Size = 0;
    if (Data.empty()) {
        return nullptr;
    }
    for (const TGroup& group : GroupList) {
        // A key byte beyond the data is never read: no signature of the group can match then.
        if (group.KeyOffset < 0 || static_cast<std::size_t>(group.KeyOffset) >= Data.size()) {
            continue;
        }
        const int key = Data[static_cast<std::size_t>(group.KeyOffset)];
        const THashTable64::TValue stored = group.Table->Find(key);
        if (stored == 0) {
            continue;
        }
        for (auto k = static_cast<std::int64_t>(stored) - 1; k <= group.EndIndex; ++k) {
            const TFileSig& sig = List[static_cast<std::size_t>(k)];
            // Sorted by the bytes from offset 0 (and then from the key on): once a signature needs a
            // larger first byte or key byte, none after it in this group can match.
            if (sig.ByteAt(0) > Data[0] || sig.ByteAt(group.KeyOffset) > key) {
                break;
            }
            if (sig.Matches(Data)) {
                Size = sig.SizeFromHeader(Data);
                return &sig;
            }
        }
    }
    return nullptr;
}

} // namespace recovery
