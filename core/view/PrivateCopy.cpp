#include "core/view/PrivateCopy.h"

#include "core/model/FileStream.h"
#include "core/model/SaveFiles.h"

#include <vector>

namespace recovery::view {

Result<std::filesystem::path> WritePrivateCopy(const std::filesystem::path& Folder,
                                               const std::u16string& Name, TFileStream& Stream) {
    const std::filesystem::path path = Folder / SafeLeafName(Name, false);
    TSaveFile file;
    if (Result<void> created = file.Create(path); !created.Ok()) {
        return created.Error();
    }
    std::error_code ignored;
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ignored);
    std::vector<std::uint8_t> buffer(1048576);
    std::int64_t position = 0;
    bool ok = true;
    while (ok && position < Stream.Size()) {
        const std::size_t got = Stream.ReadAt(position, buffer);
        ok = got > 0 && file.Write(buffer.data(), got);
        position += static_cast<std::int64_t>(got);
    }
    ok = file.Close() && ok && !Stream.Failed();
    if (!ok) {
        std::filesystem::remove(path, ignored);
        return MakeError(TErrorCode::IoError, "the file's data could not be read or written");
    }
    return path;
}

} // namespace recovery::view
