#include "core/config/SettingsBackend.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"

namespace recovery {

namespace {

// The registry of Linux: the per-user options file of the opened key, chosen when the key is opened.
class TUserFileRegistry : public TSettingsBackend {
public:
    bool OpenKey(TRootKey Root, const std::string& Key, bool CanCreate) override {
        const std::filesystem::path file = UserOptionsFile(Key);
        if (Ini == nullptr || Ini->FileName() != file) {
            Ini = std::make_unique<TIniFileBackend>(file);
            LogMsg(Format("IniRegistryFile: options file %s", {file.string()}), 2);
        }
        return Ini->OpenKey(Root, Key, CanCreate);
    }
    void CloseKey() override {
        if (Ini != nullptr) {
            Ini->CloseKey();
        }
    }
    bool ValueExists(const std::string& Name) const override {
        return Ini != nullptr && Ini->ValueExists(Name);
    }
    std::optional<std::int32_t> ReadInteger(const std::string& Name) const override {
        return Ini != nullptr ? Ini->ReadInteger(Name) : std::nullopt;
    }
    std::optional<std::string> ReadString(const std::string& Name) const override {
        return Ini != nullptr ? Ini->ReadString(Name) : std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> ReadBinary(const std::string& Name) const override {
        return Ini != nullptr ? Ini->ReadBinary(Name) : std::nullopt;
    }
    bool WriteInteger(const std::string& Name, std::int32_t Value) override {
        return Ini != nullptr && Ini->WriteInteger(Name, Value);
    }
    bool WriteString(const std::string& Name, const std::string& Value) override {
        return Ini != nullptr && Ini->WriteString(Name, Value);
    }
    bool WriteBinary(const std::string& Name, const std::vector<std::uint8_t>& Value) override {
        return Ini != nullptr && Ini->WriteBinary(Name, Value);
    }
    Result<void> Flush() override { return Ini != nullptr ? Ini->Flush() : Result<void>(); }

private:
    std::unique_ptr<TIniFileBackend> Ini;
};

} // namespace

std::unique_ptr<TSettingsBackend> CreateRegistryBackend() {
    return std::make_unique<TUserFileRegistry>();
}

} // namespace recovery
