#include "core/ntfs/EfsRaw.h"

#include "core/config/Translation.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"

#ifdef _WIN32
#include "core/config/DynamicLibrary.h"

#include <windows.h>
#endif

namespace recovery::ntfs {

namespace {

void PutU16(std::vector<std::uint8_t>& Out, std::size_t At, std::uint16_t Value) {
    Out[At] = static_cast<std::uint8_t>(Value);
    Out[At + 1] = static_cast<std::uint8_t>(Value >> 8);
}

void PutU32(std::vector<std::uint8_t>& Out, std::size_t At, std::uint32_t Value) {
    for (std::size_t i = 0; i < 4; ++i) {
        Out[At + i] = static_cast<std::uint8_t>(Value >> (8 * i));
    }
}

// ASCII text as UTF-16LE without a terminator.
void PutText(std::vector<std::uint8_t>& Out, std::size_t At, const char* Text) {
    for (std::size_t i = 0; Text[i] != '\0'; ++i) {
        PutU16(Out, At + 2 * i, static_cast<std::uint16_t>(static_cast<unsigned char>(Text[i])));
    }
}

} // namespace

std::vector<std::uint8_t> EfsFileHeader() {
    std::vector<std::uint8_t> header(20, 0);
    PutU32(header, 0, 0x100);
    PutText(header, 4, "ROBS");
    return header;
}

std::vector<std::uint8_t> EfsMetadataHeaders(std::uint32_t Length) {
    std::vector<std::uint8_t> header(30 + 16, 0);
    // The stream header: its length, "NTFS", 12 zero bytes, a name of two bytes (0x10 0x19).
    PutU32(header, 0, 30);
    PutText(header, 4, "NTFS");
    PutU32(header, 24, 2);
    header[28] = 0x10;
    header[29] = 0x19;
    // The block header in front of the metadata: the block's length with its 16 header bytes, "GURE", 0.
    PutU32(header, 30, Length + 16);
    PutText(header, 34, "GURE");
    return header;
}

std::vector<std::uint8_t> EfsDataStreamHeader() {
    std::vector<std::uint8_t> header(42, 0);
    PutU32(header, 0, 42);
    PutText(header, 4, "NTFS");
    PutU32(header, 24, 14);
    PutText(header, 28, "::$DATA");
    return header;
}

std::vector<std::uint8_t> EfsDataBlockHeader(std::uint32_t Number, std::uint32_t Bytes) {
    std::vector<std::uint8_t> header(EfsBlockHeaderBytes, 0);
    PutU32(header, 0, Bytes + static_cast<std::uint32_t>(EfsBlockHeaderBytes));
    PutText(header, 4, "GURE");
    PutU32(header, 18, Number);
    PutU32(header, 24, 454);
    PutU32(header, 28, Bytes);
    PutU32(header, 32, Bytes);
    PutU32(header, 36, 0x10100000);
    PutU32(header, 40, 0x00010109);
    PutU32(header, 44, Bytes);
    return header;
}

#ifdef _WIN32

namespace {

using TOpenRaw = DWORD(WINAPI*)(LPCWSTR, ULONG, PVOID*);
using TWriteRaw = DWORD(WINAPI*)(PFE_IMPORT_FUNC, PVOID, PVOID);
using TCloseRaw = VOID(WINAPI*)(PVOID);

// The three raw-import calls of advapi32, looked up once by name from the system folder's copy; the
// library is freed at program end.
struct TEfsRawCalls {
    TEfsRawCalls() {
        wchar_t folder[MAX_PATH] = {};
        const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) {
            return;
        }
        Result<TDynamicLibrary> loaded =
            TDynamicLibrary::Load(std::filesystem::path(folder) / L"advapi32.dll");
        if (!loaded.Ok()) {
            LogMsg(Format("EfsRaw: advapi32.dll not loaded: %s", {loaded.Error().Message}));
            return;
        }
        Library = std::move(loaded.Value());
        Open = reinterpret_cast<TOpenRaw>(Library.Symbol("OpenEncryptedFileRawW"));
        Write = reinterpret_cast<TWriteRaw>(Library.Symbol("WriteEncryptedFileRaw"));
        Close = reinterpret_cast<TCloseRaw>(Library.Symbol("CloseEncryptedFileRaw"));
    }
    bool Available() const { return Open != nullptr && Write != nullptr && Close != nullptr; }

    TDynamicLibrary Library;
    TOpenRaw Open = nullptr;
    TWriteRaw Write = nullptr;
    TCloseRaw Close = nullptr;
};

TEfsRawCalls& Calls() {
    static TEfsRawCalls calls;
    return calls;
}

struct TImportSource {
    HANDLE File = INVALID_HANDLE_VALUE;
    std::uint64_t Bytes = 0;
};

// The system asks for up to *Length bytes of the export; a failed read ends the import with 0 bytes.
DWORD WINAPI ImportCallback(PBYTE Data, PVOID Context, PULONG Length) {
    auto* source = static_cast<TImportSource*>(Context);
    DWORD got = 0;
    if (ReadFile(source->File, Data, *Length, &got, nullptr) != 0) {
        *Length = got;
        source->Bytes += got;
    } else {
        *Length = 0;
    }
    return ERROR_SUCCESS;
}

} // namespace

bool IsEfsRawImportAvailable() {
    return Calls().Available();
}

std::uint64_t EfsWriteRaw(const std::filesystem::path& SourceFile, const std::filesystem::path& TargetFile,
                          std::u16string& Error) {
    TEfsRawCalls& calls = Calls();
    if (!calls.Available()) {
        Error = TR("The raw import of encrypted files is not available on this system.");
        return 0;
    }
    TImportSource source;
    source.File = CreateFileW(SourceFile.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (source.File == INVALID_HANDLE_VALUE) {
        Error = Format(TR("Error opening %s (EfsWriteRaw)!"), {SourceFile.u16string()});
        return 0;
    }
    PVOID context = nullptr;
    const DWORD opened = calls.Open(TargetFile.c_str(), CREATE_FOR_IMPORT, &context);
    if (opened != ERROR_SUCCESS) {
        CloseHandle(source.File);
        LogMsg(Format("EfsRaw.EfsWriteRaw: OpenEncryptedFileRawW error %d: %s",
                      {opened, TargetFile.u16string()}));
        Error = Format(TR("Error opening %s (EfsWriteRaw)!"), {TargetFile.u16string()});
        return 0;
    }
    const DWORD written = calls.Write(ImportCallback, &source, context);
    calls.Close(context);
    CloseHandle(source.File);
    if (written != ERROR_SUCCESS) {
        LogMsg(Format("EfsRaw.EfsWriteRaw: WriteEncryptedFileRaw error %d: %s",
                      {written, TargetFile.u16string()}));
        Error = Format(TR("Error opening %s (EfsWriteRaw)!"), {TargetFile.u16string()});
        return 0;
    }
    return source.Bytes;
}

#else

// Only Windows re-creates encrypted files from their raw export; elsewhere the export is the result.
bool IsEfsRawImportAvailable() {
    return false;
}

std::uint64_t EfsWriteRaw(const std::filesystem::path& SourceFile, const std::filesystem::path& TargetFile,
                          std::u16string& Error) {
    (void)SourceFile;
    (void)TargetFile;
    Error = TR("The raw import of encrypted files is not available on this system.");
    return 0;
}

#endif

} // namespace recovery::ntfs
