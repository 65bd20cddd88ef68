#include "core/startup/AppControl.h"

#include "core/startup/DebugBox.h"
#include "core/startup/platform/win32/WinApi.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include <windows.h>

namespace recovery {

namespace {

// Layout of the control block an outside launcher reads.
constexpr std::size_t BlockSize = 264;
constexpr std::size_t IdentifierOffset = 0;
constexpr std::size_t TextFieldSize = 128; // identifier and marker, each NUL-terminated within it
constexpr std::size_t PublishedOffset = 128;
constexpr std::size_t ProcessIdOffset = 132;
constexpr std::size_t MarkerOffset = 136;

bool Fail(const char* Text) {
    LogMsg(Text, 1);
    return false;
}

// Copies Text into a field of TextFieldSize bytes, always leaving room for the terminating NUL.
void PutText(std::array<std::uint8_t, BlockSize>& Block, std::size_t Offset, const std::string& Text) {
    const std::size_t length = Text.size() < TextFieldSize - 1 ? Text.size() : TextFieldSize - 1;
    std::memcpy(Block.data() + Offset, Text.data(), length);
    Block[Offset + length] = 0;
}

std::array<std::uint8_t, BlockSize> BuildBlock(const std::string& Identifier, DWORD ProcessId) {
    std::array<std::uint8_t, BlockSize> block{};
    PutText(block, IdentifierOffset, Identifier);
    block[PublishedOffset] = 1;
    for (std::size_t i = 0; i < 4; ++i) {
        block[ProcessIdOffset + i] = static_cast<std::uint8_t>(ProcessId >> (8 * i));
    }
    PutText(block, MarkerOffset, AppControlMarker);
    return block;
}

} // namespace

bool CreateAppControl(const std::string& Identifier, bool Publish) {
    std::wstring sectionName;
    std::wstring eventName;
    if (!win32::ToWide(Identifier + "_MEM", sectionName) ||
        !win32::ToWide(Identifier + "_EVENT", eventName)) {
        return Fail("error creating shared memory object");
    }

    // The objects admit this user only: one allowing entry for the token's user SID. A null access list
    // would let any process of any user write the block or signal the event.
    SECURITY_DESCRIPTOR descriptor;
    if (InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) == FALSE) {
        return Fail("error initializing security descriptor");
    }
    std::vector<unsigned char> userStorage;
    const PSID user = win32::TokenSid(TokenUser, userStorage);
    if (user == nullptr) {
        return Fail("error setting security descriptor");
    }
    const DWORD aclSize =
        static_cast<DWORD>(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) + GetLengthSid(user);
    // DWORD elements keep the list aligned as the system wants it.
    std::vector<DWORD> aclStorage((aclSize + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
    auto* acl = reinterpret_cast<ACL*>(aclStorage.data());
    if (InitializeAcl(acl, aclSize, ACL_REVISION) == FALSE ||
        AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, user) == FALSE ||
        SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) == FALSE) {
        return Fail("error setting security descriptor");
    }
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = &descriptor;
    attributes.bInheritHandle = FALSE;

    win32::TWinHandle section(CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0,
                                                 static_cast<DWORD>(BlockSize), sectionName.c_str()));
    if (!section.Valid()) {
        return Fail("error creating shared memory object");
    }
    void* view = MapViewOfFile(section.Get(), FILE_MAP_ALL_ACCESS, 0, 0, BlockSize);
    if (view == nullptr) {
        return Fail("error creating map view for shared memory object");
    }
    if (Publish) {
        const auto block = BuildBlock(Identifier, GetCurrentProcessId());
        std::memcpy(view, block.data(), block.size());
    }
    win32::TWinHandle event(CreateEventW(&attributes, TRUE, FALSE, eventName.c_str()));
    if (!event.Valid()) {
        UnmapViewOfFile(view);
        return Fail("error creating event object");
    }
    // The section, its view and the event stay open for the whole run: they exist for the launcher, and
    // the system removes them when the process ends. The process object's own access list is left as
    // the system made it.
    section.Release();
    event.Release();
    return true;
}

} // namespace recovery
