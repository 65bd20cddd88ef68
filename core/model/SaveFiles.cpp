#include "core/model/SaveFiles.h"

#include "core/config/Translation.h"
#include "core/model/DosTime.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"
#include "core/startup/Progress.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <sys/utime.h>
#else
#include <sys/statfs.h>
#include <unistd.h>
#endif

namespace recovery {

namespace {

constexpr std::size_t MaxLeafBytes = 255;

bool IsReservedDeviceName(std::string_view Name) {
    const std::size_t dot = Name.find('.');
    std::string stem(Name.substr(0, dot));
    for (char& c : stem) {
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    for (const char* reserved : {"CON", "PRN", "AUX", "NUL"}) {
        if (stem == reserved) {
            return true;
        }
    }
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

// The largest prefix of Text of at most Bytes bytes that ends on a UTF-8 character boundary.
std::string CutUtf8(const std::string& Text, std::size_t Bytes) {
    if (Text.size() <= Bytes) {
        return Text;
    }
    std::size_t end = Bytes;
    while (end > 0 && (static_cast<unsigned char>(Text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return Text.substr(0, end);
}

} // namespace

std::string SafeLeafName(const std::u16string& Name, bool TargetIsFatOrNtfs) {
#ifdef _WIN32
    TargetIsFatOrNtfs = true;
#endif
    std::u16string cleaned;
    cleaned.reserve(Name.size());
    for (const char16_t c : Name) {
        const bool control = c < 0x20 || c == 0x7F;
        const bool separator = c == u'/' || c == u'\\';
        const bool windowsOnly =
            TargetIsFatOrNtfs && std::u16string_view(u"\"*:<>?|").find(c) != std::u16string_view::npos;
        cleaned.push_back(control || separator || windowsOnly ? u'_' : c);
    }
    std::string leaf = CutUtf8(ToUtf8(cleaned), MaxLeafBytes);
    if (TargetIsFatOrNtfs) {
        while (!leaf.empty() && (leaf.back() == '.' || leaf.back() == ' ')) {
            leaf.pop_back();
        }
        if (IsReservedDeviceName(leaf)) {
            leaf = CutUtf8("_" + leaf, MaxLeafBytes);
        }
    }
    if (leaf.empty()) {
        return "_";
    }
    if (leaf == ".") {
        return "_";
    }
    if (leaf == "..") {
        return "__";
    }
    return leaf;
}

bool IsFatOrNtfsTarget(const std::filesystem::path& Dir) {
#ifdef _WIN32
    (void)Dir;
    return true;
#else
    struct statfs info {};
    if (statfs(Dir.c_str(), &info) != 0) {
        return false;
    }
    // msdos/vfat and exfat, ntfs (ntfs3 and the fuse driver's fuseblk).
    constexpr long MsdosMagic = 0x4d44;
    constexpr long ExfatMagic = 0x2011BAB0;
    constexpr long NtfsMagic = 0x5346544e;
    constexpr long FuseMagic = 0x65735546;
    const long type = static_cast<long>(info.f_type);
    return type == MsdosMagic || type == ExfatMagic || type == NtfsMagic || type == FuseMagic;
#endif
}

bool LiesUnder(const std::filesystem::path& Path, const std::filesystem::path& Dir) {
    std::error_code error;
    const std::filesystem::path path =
        std::filesystem::weakly_canonical(std::filesystem::absolute(Path, error), error);
    const std::filesystem::path dir =
        std::filesystem::weakly_canonical(std::filesystem::absolute(Dir, error), error);
    if (error) {
        return false;
    }
    auto p = path.begin();
    for (auto d = dir.begin(); d != dir.end(); ++d, ++p) {
        if (d->empty() && std::next(d) == dir.end()) {
            break; // a trailing separator
        }
        if (p == path.end() || *p != *d) {
            return false;
        }
    }
    return p != path.end();
}

std::filesystem::path UniqueFileName(const std::filesystem::path& Dir, const std::string& Leaf) {
    std::error_code error;
    std::filesystem::path candidate = Dir / PathFromUtf8(Leaf);
    if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) {
        return candidate;
    }
    const std::size_t dot = Leaf.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? Leaf.substr(0, dot) : Leaf;
    const std::string extension = hasExtension ? Leaf.substr(dot) : std::string();
    for (unsigned n = 1;; ++n) {
        const std::string suffix = " (" + std::to_string(n) + ")";
        // The number stays inside the 255-byte limit by shortening the stem.
        const std::size_t room = MaxLeafBytes > suffix.size() + extension.size()
                                     ? MaxLeafBytes - suffix.size() - extension.size()
                                     : 0;
        candidate = Dir / PathFromUtf8(CutUtf8(stem, room) + suffix + extension);
        if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) {
            return candidate;
        }
    }
}

std::filesystem::path UniqueFolderName(const std::filesystem::path& Dir, const std::string& Leaf) {
    std::error_code error;
    std::filesystem::path candidate = Dir / PathFromUtf8(Leaf);
    for (unsigned n = 0; std::filesystem::exists(std::filesystem::symlink_status(candidate, error)); ++n) {
        candidate = Dir / PathFromUtf8(CutUtf8(Leaf, MaxLeafBytes - 10) + std::to_string(n));
    }
    return candidate;
}

TSaveFile::~TSaveFile() {
    Close();
}

Result<void> TSaveFile::Create(const std::filesystem::path& Path) {
    Close();
#ifdef _WIN32
    Handle = _wopen(Path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    Handle = open(Path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0644);
#endif
    if (Handle < 0) {
        const int code = errno;
        return MakeError(TErrorCode::IoError, Format("createfile error %d: %s", {code, std::strerror(code)}));
    }
    return {};
}

bool TSaveFile::Write(const std::uint8_t* Data, std::size_t Count) {
    while (Count > 0 && Handle >= 0) {
#ifdef _WIN32
        const int written =
            _write(Handle, Data, static_cast<unsigned>(std::min<std::size_t>(Count, 1u << 30)));
#else
        const ssize_t written = write(Handle, Data, Count);
#endif
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        Data += written;
        Count -= static_cast<std::size_t>(written);
    }
    return Count == 0;
}

bool TSaveFile::WriteAt(std::uint64_t Offset, const std::uint8_t* Data, std::size_t Count) {
    if (Handle < 0 || Offset > static_cast<std::uint64_t>(INT64_MAX)) {
        return false;
    }
#ifdef _WIN32
    const __int64 end = _lseeki64(Handle, 0, SEEK_CUR);
    if (end < 0 || _lseeki64(Handle, static_cast<__int64>(Offset), SEEK_SET) < 0) {
        return false;
    }
    const bool written = Write(Data, Count);
    return _lseeki64(Handle, end, SEEK_SET) >= 0 && written;
#else
    while (Count > 0) {
        const ssize_t written = pwrite(Handle, Data, Count, static_cast<off_t>(Offset));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        Data += written;
        Count -= static_cast<std::size_t>(written);
        Offset += static_cast<std::uint64_t>(written);
    }
    return true;
#endif
}

bool TSaveFile::Close() {
    if (Handle < 0) {
        return true;
    }
#ifdef _WIN32
    const int result = _close(Handle);
#else
    const int result = close(Handle);
#endif
    Handle = -1;
    return result == 0;
}

namespace {

bool DosToTime(std::uint16_t Date, std::uint16_t Time, std::time_t& Out) {
    if (Date == 0 || !IsValidDosDateTime(Date, Time)) {
        return false;
    }
    const TDosDateTime t = DecodeDosDateTime(Date, Time);
    std::tm parts{};
    parts.tm_year = t.Year - 1900;
    parts.tm_mon = t.Month - 1;
    parts.tm_mday = t.Day;
    parts.tm_hour = t.Hour;
    parts.tm_min = t.Minute;
    parts.tm_sec = t.Second;
    parts.tm_isdst = -1;
    Out = std::mktime(&parts);
    return Out != static_cast<std::time_t>(-1);
}

} // namespace

bool SetSavedFileTimes(const std::filesystem::path& Path, std::uint16_t ModifiedDate,
                       std::uint16_t ModifiedTime, std::uint16_t AccessedDate, std::uint16_t AccessedTime) {
    std::time_t modified = 0;
    if (!DosToTime(ModifiedDate, ModifiedTime, modified)) {
        return false;
    }
    std::time_t accessed = modified;
    DosToTime(AccessedDate, AccessedTime, accessed);
#ifdef _WIN32
    struct _utimbuf times {};
    times.actime = accessed;
    times.modtime = modified;
    return _wutime(Path.c_str(), &times) == 0;
#else
    struct timespec times[2] = {};
    times[0].tv_sec = accessed;
    times[1].tv_sec = modified;
    return utimensat(AT_FDCWD, Path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
#endif
}

bool SetSavedFileReadOnly(const std::filesystem::path& Path) {
    std::error_code error;
    std::filesystem::permissions(
        Path,
        std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
            std::filesystem::perms::others_write,
        std::filesystem::perm_options::remove | std::filesystem::perm_options::nofollow, error);
    return !error;
}

std::uint64_t FreeSpaceOf(const std::filesystem::path& Dir) {
    std::error_code error;
    const std::filesystem::space_info info = std::filesystem::space(Dir, error);
    return error ? 0 : static_cast<std::uint64_t>(info.available);
}

void ShowSavingStatus(IProgress* StatusDialog, const std::filesystem::path& Target) {
    if (StatusDialog == nullptr) {
        return;
    }
    std::u16string shown = PathToUtf16(Target.filename());
    if (shown.size() > 30) {
        shown = shown.substr(0, 27) + u"...";
    }
    StatusDialog->SetStatusTexts(TR("Saving files..."), Format(TR("File: %s"), {shown}));
}

} // namespace recovery
