// The disk services of the old Windows family: interrupt calls through the vwin32 driver and the helper
// drivers INT13EXT.VXD and INT2F.VXD. Their register blocks and packets carry 32-bit buffer addresses,
// so they work only in a 32-bit process on such a system; in a 64-bit process every call logs that the
// service is not available and fails. The NT-family paths never select them.
#pragma once

#include "core/diskio/ByteReader.h"
#include "core/startup/platform/win32/WinApi.h"

#include <array>
#include <cstdint>
#include <windows.h>

namespace recovery::win32 {

// vwin32 control codes.
enum : DWORD {
    Vwin32DosIoctl = 1,    // interrupt 21h, AX = 4400h..44FFh
    Vwin32Int25 = 2,       // absolute disk read
    Vwin32Int26 = 3,       // absolute disk write
    Vwin32Int13 = 4,       // BIOS disk services
    Vwin32DosDriveInfo = 6 // interrupt 21h, AX = 7305h (FAT32 absolute disk read/write)
};

// Control codes of the two helper drivers.
enum : DWORD {
    Int13ExtRead = 2,
    Int13ExtWrite = 3,
    Int13ExtGetParameters = 4,
    Int2FIsCdDrive = 1,
    Int2FReadSector = 2,
};

constexpr std::uint32_t CarryFlag = 1;

// The register block vwin32 takes and returns: EBX, EDX, ECX, EAX, EDI, ESI, flags, 4 bytes each (28).
struct TVwin32Registers {
    std::uint32_t EBX = 0;
    std::uint32_t EDX = 0;
    std::uint32_t ECX = 0;
    std::uint32_t EAX = 0;
    std::uint32_t EDI = 0;
    std::uint32_t ESI = 0;
    std::uint32_t Flags = 0;

    static constexpr std::size_t RecordSize = 28;
    std::array<std::uint8_t, RecordSize> Encode() const;
    static TVwin32Registers Decode(const std::array<std::uint8_t, RecordSize>& Bytes);
};

// True in a 32-bit process; otherwise logs "<Caller>: old-system disk services not available".
bool LegacyServicesAvailable(const char* Caller);

// The 32-bit address of Buffer as the old drivers take it; fails (and logs) where LegacyServicesAvailable
// does, since addresses of a 64-bit process do not fit.
bool LegacyAddress(const char* Caller, const void* Buffer, std::uint32_t& Address);

// Opens a VxD the way dynamic drivers are loaded: no access, no sharing, creation mode 0, delete on close.
TWinHandle OpenVxd(const char* Path);

// Sends Registers with the carry flag preset; true when the call went through and carry came back clear.
bool CallVwin32(HANDLE Vwin32, DWORD ControlCode, TVwin32Registers& Registers);

// The 11-byte INT13EXT packet: byte 0 disk, bytes 1-4 sector (32-bit LE), byte 5 count, bytes 6-9
// buffer address, byte 10 the write flag (0 when reading).
std::array<std::uint8_t, 11> BuildInt13ExtPacket(std::uint8_t Disk, std::uint32_t Sector, std::uint8_t Count,
                                                 std::uint32_t BufferAddress, std::uint8_t Flag);
// The 10-byte INT2F CD packet: byte 0 drive - 1, bytes 1-4 sector, byte 5 count, bytes 6-9 buffer address.
std::array<std::uint8_t, 10> BuildInt2FPacket(std::uint8_t DriveIndex, std::uint32_t Sector,
                                              std::uint8_t Count, std::uint32_t BufferAddress);
// The 10-byte absolute disk I/O packet of interrupts 25h/26h and 7305h: start sector (32-bit), count
// (16-bit), buffer address (32-bit).
std::array<std::uint8_t, 10> BuildDiskIoPacket(std::uint32_t StartSector, std::uint16_t Count,
                                               std::uint32_t BufferAddress);

// Sends a packet to a helper driver; true when the driver accepted it.
bool CallDriver(HANDLE Driver, DWORD ControlCode, const void* Packet, DWORD PacketSize, void* Answer,
                DWORD AnswerSize);

} // namespace recovery::win32
