#include "core/diskio/platform/win32/LegacyServices.h"

#include "core/startup/DebugBox.h"

#include <cstring>

namespace recovery::win32 {

std::array<std::uint8_t, TVwin32Registers::RecordSize> TVwin32Registers::Encode() const {
    std::array<std::uint8_t, RecordSize> bytes{};
    PutLE32(bytes, 0, EBX);
    PutLE32(bytes, 4, EDX);
    PutLE32(bytes, 8, ECX);
    PutLE32(bytes, 12, EAX);
    PutLE32(bytes, 16, EDI);
    PutLE32(bytes, 20, ESI);
    PutLE32(bytes, 24, Flags);
    return bytes;
}

TVwin32Registers TVwin32Registers::Decode(const std::array<std::uint8_t, RecordSize>& Bytes) {
    TVwin32Registers registers;
    registers.EBX = GetLE32(Bytes, 0);
    registers.EDX = GetLE32(Bytes, 4);
    registers.ECX = GetLE32(Bytes, 8);
    registers.EAX = GetLE32(Bytes, 12);
    registers.EDI = GetLE32(Bytes, 16);
    registers.ESI = GetLE32(Bytes, 20);
    registers.Flags = GetLE32(Bytes, 24);
    return registers;
}

bool LegacyServicesAvailable(const char* Caller) {
    if constexpr (sizeof(void*) != 4) {
        LogMsg(std::string(Caller) + ": old-system disk services not available");
        return false;
    }
    return true;
}

bool LegacyAddress(const char* Caller, const void* Buffer, std::uint32_t& Address) {
    Address = 0;
    if (!LegacyServicesAvailable(Caller)) {
        return false;
    }
    Address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(Buffer));
    return true;
}

TWinHandle OpenVxd(const char* Path) {
    // The old family has no wide-character CreateFile; the driver names are plain ASCII.
    return TWinHandle(CreateFileA(Path, 0, 0, nullptr, 0, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
}

bool CallVwin32(HANDLE Vwin32, DWORD ControlCode, TVwin32Registers& Registers) {
    Registers.Flags |= CarryFlag;
    std::array<std::uint8_t, TVwin32Registers::RecordSize> block = Registers.Encode();
    DWORD returned = 0;
    if (DeviceIoControl(Vwin32, ControlCode, block.data(), static_cast<DWORD>(block.size()), block.data(),
                        static_cast<DWORD>(block.size()), &returned, nullptr) == FALSE) {
        return false;
    }
    Registers = TVwin32Registers::Decode(block);
    return (Registers.Flags & CarryFlag) == 0;
}

std::array<std::uint8_t, 11> BuildInt13ExtPacket(std::uint8_t Disk, std::uint32_t Sector, std::uint8_t Count,
                                                 std::uint32_t BufferAddress, std::uint8_t Flag) {
    std::array<std::uint8_t, 11> packet{};
    packet[0] = Disk;
    PutLE32(packet, 1, Sector);
    packet[5] = Count;
    PutLE32(packet, 6, BufferAddress);
    packet[10] = Flag;
    return packet;
}

std::array<std::uint8_t, 10> BuildInt2FPacket(std::uint8_t DriveIndex, std::uint32_t Sector,
                                              std::uint8_t Count, std::uint32_t BufferAddress) {
    std::array<std::uint8_t, 10> packet{};
    packet[0] = DriveIndex;
    PutLE32(packet, 1, Sector);
    packet[5] = Count;
    PutLE32(packet, 6, BufferAddress);
    return packet;
}

std::array<std::uint8_t, 10> BuildDiskIoPacket(std::uint32_t StartSector, std::uint16_t Count,
                                               std::uint32_t BufferAddress) {
    std::array<std::uint8_t, 10> packet{};
    PutLE32(packet, 0, StartSector);
    PutLE16(packet, 4, Count);
    PutLE32(packet, 6, BufferAddress);
    return packet;
}

bool CallDriver(HANDLE Driver, DWORD ControlCode, const void* Packet, DWORD PacketSize, void* Answer,
                DWORD AnswerSize) {
    DWORD returned = 0;
    return DeviceIoControl(Driver, ControlCode, const_cast<void*>(Packet), PacketSize, Answer, AnswerSize,
                           &returned, nullptr) != FALSE;
}

} // namespace recovery::win32
