#include "core/config/SettingsBackend.h"
#include "core/startup/Format.h"

#include <windows.h>

namespace recovery {

namespace {

std::wstring Wide(const std::string& Text) {
    const std::u16string text = ToUtf16(Text);
    return std::wstring(text.begin(), text.end());
}

HKEY RootHandle(TRootKey Root) {
    switch (Root) {
    case TRootKey::ClassesRoot:
        return HKEY_CLASSES_ROOT;
    case TRootKey::CurrentUser:
        return HKEY_CURRENT_USER;
    case TRootKey::LocalMachine:
        return HKEY_LOCAL_MACHINE;
    case TRootKey::Users:
        return HKEY_USERS;
    case TRootKey::CurrentConfig:
        return HKEY_CURRENT_CONFIG;
    }
    return HKEY_CURRENT_USER;
}

// The Windows registry: integers and booleans as REG_DWORD, texts as REG_SZ, binary data as REG_BINARY.
class TWindowsRegistry : public TSettingsBackend {
public:
    ~TWindowsRegistry() override { CloseKey(); }

    bool OpenKey(TRootKey Root, const std::string& Key, bool CanCreate) override {
        CloseKey();
        const std::wstring key = Wide(Key);
        LONG result = ERROR_SUCCESS;
        if (CanCreate) {
            result = RegCreateKeyExW(RootHandle(Root), key.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                     nullptr, &Handle, nullptr);
        } else {
            result = RegOpenKeyExW(RootHandle(Root), key.c_str(), 0, KEY_READ, &Handle);
        }
        if (result != ERROR_SUCCESS) {
            Handle = nullptr;
            return false;
        }
        return true;
    }
    void CloseKey() override {
        if (Handle != nullptr) {
            RegCloseKey(Handle);
            Handle = nullptr;
        }
    }
    bool ValueExists(const std::string& Name) const override {
        return Handle != nullptr && RegQueryValueExW(Handle, Wide(Name).c_str(), nullptr, nullptr, nullptr,
                                                     nullptr) == ERROR_SUCCESS;
    }
    std::optional<std::int32_t> ReadInteger(const std::string& Name) const override {
        DWORD type = 0;
        DWORD value = 0;
        DWORD size = sizeof value;
        if (Handle == nullptr ||
            RegQueryValueExW(Handle, Wide(Name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                             &size) != ERROR_SUCCESS ||
            type != REG_DWORD || size != sizeof value) {
            return std::nullopt;
        }
        return static_cast<std::int32_t>(value);
    }
    std::optional<std::string> ReadString(const std::string& Name) const override {
        const std::optional<std::vector<std::uint8_t>> bytes = ReadRaw(Name, REG_SZ);
        if (!bytes) {
            return std::nullopt;
        }
        std::u16string text;
        for (std::size_t i = 0; bytes->size() - i >= 2; i += 2) {
            const auto c = static_cast<char16_t>((*bytes)[i] | ((*bytes)[i + 1] << 8));
            if (c == 0) {
                break;
            }
            text.push_back(c);
        }
        return ToUtf8(text);
    }
    std::optional<std::vector<std::uint8_t>> ReadBinary(const std::string& Name) const override {
        return ReadRaw(Name, REG_BINARY);
    }
    bool WriteInteger(const std::string& Name, std::int32_t Value) override {
        const auto value = static_cast<DWORD>(Value);
        return Handle != nullptr &&
               RegSetValueExW(Handle, Wide(Name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                              sizeof value) == ERROR_SUCCESS;
    }
    bool WriteString(const std::string& Name, const std::string& Value) override {
        const std::wstring value = Wide(Value);
        const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
        return Handle != nullptr &&
               RegSetValueExW(Handle, Wide(Name).c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(value.c_str()), bytes) == ERROR_SUCCESS;
    }
    bool WriteBinary(const std::string& Name, const std::vector<std::uint8_t>& Value) override {
        return Handle != nullptr && RegSetValueExW(Handle, Wide(Name).c_str(), 0, REG_BINARY, Value.data(),
                                                   static_cast<DWORD>(Value.size())) == ERROR_SUCCESS;
    }
    Result<void> Flush() override { return {}; }

private:
    std::optional<std::vector<std::uint8_t>> ReadRaw(const std::string& Name, DWORD Wanted) const {
        if (Handle == nullptr) {
            return std::nullopt;
        }
        const std::wstring name = Wide(Name);
        DWORD type = 0;
        DWORD size = 0;
        if (RegQueryValueExW(Handle, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
            type != Wanted || size > 65536) {
            return std::nullopt;
        }
        std::vector<std::uint8_t> bytes(size);
        if (RegQueryValueExW(Handle, name.c_str(), nullptr, &type, bytes.data(), &size) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        bytes.resize(size);
        return bytes;
    }

    HKEY Handle = nullptr;
};

} // namespace

std::unique_ptr<TSettingsBackend> CreateRegistryBackend() {
    return std::make_unique<TWindowsRegistry>();
}

} // namespace recovery
