#include "core/config/IniRegistryFile.h"

#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"

namespace recovery {

TIniRegistryFile::TIniRegistryFile(const std::filesystem::path& FileName, bool IniMode) : IniMode(IniMode) {
    if (IniMode) {
        LogMsg(
            Format("IniRegistryFile.Create: running in ini-file mode, filename %s", {PathToUtf8(FileName)}));
        Backend = std::make_unique<TIniFileBackend>(FileName);
    } else {
        Backend = CreateRegistryBackend();
    }
}

TIniRegistryFile::TIniRegistryFile(std::unique_ptr<TSettingsBackend> Backend)
    : Backend(std::move(Backend)), IniMode(true) {}

TIniRegistryFile::~TIniRegistryFile() {
    if (!Closed) {
        (void)Close();
    }
}

bool TIniRegistryFile::OpenKey(const std::string& Key, bool CanCreate) {
    KeyOpen = Backend->OpenKey(RootKey, Key, CanCreate);
    return KeyOpen;
}

void TIniRegistryFile::CloseKey() {
    Backend->CloseKey();
    KeyOpen = false;
}

bool TIniRegistryFile::ValueExists(const std::string& Name) const {
    return KeyOpen && Backend->ValueExists(Name);
}

bool TIniRegistryFile::ReadBool(const std::string& Name, bool Default) const {
    if (!KeyOpen) {
        return Default;
    }
    const std::optional<std::int32_t> value = Backend->ReadInteger(Name);
    return value ? *value != 0 : Default;
}

std::int32_t TIniRegistryFile::ReadInteger(const std::string& Name, std::int32_t Default) const {
    if (!KeyOpen) {
        return Default;
    }
    return Backend->ReadInteger(Name).value_or(Default);
}

std::string TIniRegistryFile::ReadString(const std::string& Name, const std::string& Default) const {
    if (!KeyOpen) {
        return Default;
    }
    return Backend->ReadString(Name).value_or(Default);
}

std::size_t TIniRegistryFile::ReadBinaryData(const std::string& Name, std::span<std::uint8_t> Buffer) const {
    if (!KeyOpen) {
        return 0;
    }
    const std::optional<std::vector<std::uint8_t>> bytes = Backend->ReadBinary(Name);
    if (!bytes || bytes->size() > Buffer.size()) {
        return 0;
    }
    std::copy(bytes->begin(), bytes->end(), Buffer.begin());
    return bytes->size();
}

bool TIniRegistryFile::WriteBool(const std::string& Name, bool Value) {
    return WriteInteger(Name, Value ? 1 : 0);
}

bool TIniRegistryFile::WriteInteger(const std::string& Name, std::int32_t Value) {
    return KeyOpen && Backend->WriteInteger(Name, Value);
}

bool TIniRegistryFile::WriteString(const std::string& Name, const std::string& Value) {
    return KeyOpen && Backend->WriteString(Name, Value);
}

bool TIniRegistryFile::WriteBinaryData(const std::string& Name, std::span<const std::uint8_t> Value) {
    return KeyOpen && Backend->WriteBinary(Name, std::vector<std::uint8_t>(Value.begin(), Value.end()));
}

Result<void> TIniRegistryFile::Close() {
    Closed = true;
    CloseKey();
    if (IniMode) {
        LogMsg("Closing and storing ini-file");
    }
    return Backend->Flush();
}

} // namespace recovery
