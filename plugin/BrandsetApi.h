/* The one interface between the program and the branding plug-in "brandset": plain C function tables
 * with a size and a version field, so that neither side depends on the other's compiler or class layout.
 * The program hands the plug-in its configuration table through SetOemIniClass; the plug-in hands back
 * its own operations through GetOemLib. Tables only ever grow at their end; a reader checks Size. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define BRANDSET_CALL __stdcall
#define BRANDSET_EXPORT __declspec(dllexport)
#else
#define BRANDSET_CALL
#define BRANDSET_EXPORT __attribute__((visibility("default")))
#endif

#define BRANDSET_CONFIG_VERSION 1u
#define BRANDSET_LIB_VERSION 1u

/* Which folder BrandsetConfigTable.KnownFolder names. */
#define BRANDSET_FOLDER_PROGRAM 0
#define BRANDSET_FOLDER_DOCUMENTS 1
#define BRANDSET_FOLDER_DESKTOP 2

/* The configuration object as the plug-in sees it; its operations in the order of the configuration
 * interface (reading, the session log, the translation), then the program's services. Every text is
 * UTF-8 and zero-terminated. Context is handed back unchanged as the first argument of every call. */
typedef struct BrandsetConfigTable {
    uint32_t Size;    /* sizeof(BrandsetConfigTable) of the program that filled it */
    uint32_t Version; /* BRANDSET_CONFIG_VERSION */
    void* Context;
    /* The value lives in a 256-byte buffer of the configuration object, cut to 255 bytes on a character
     * boundary, and stays valid until the next ReadString call. */
    const char*(BRANDSET_CALL* ReadString)(void* Context, const char* Section, const char* Key,
                                           const char* Default);
    int32_t(BRANDSET_CALL* ReadInteger)(void* Context, const char* Section, const char* Key, int32_t Default);
    /* 1 or 0; true for any non-zero integer in the file. */
    int32_t(BRANDSET_CALL* ReadBool)(void* Context, const char* Section, const char* Key, int32_t Default);
    /* One line of the session log. */
    void(BRANDSET_CALL* DebugBoxAddLine)(void* Context, const char* Line);
    /* The translated text into Buffer (cut on a character boundary, always terminated); returns the
     * length of the whole translation in bytes. */
    size_t(BRANDSET_CALL* Translate)(void* Context, const char* EnglishText, char* Buffer, size_t BufferSize);
    /* The current language's abbreviation ("en" while no language is set); valid until the next call. */
    const char*(BRANDSET_CALL* LanguageCode)(void* Context);
    /* An error message box (or its headless equivalent) with the given text. */
    void(BRANDSET_CALL* ShowError)(void* Context, const char* Text);
    /* Starts Arguments[0] with Arguments[1..Count-1] as its arguments, without a shell and without
     * waiting; returns 0 on success, else the system's error number. */
    int32_t(BRANDSET_CALL* StartProcess)(void* Context, const char* const* Arguments, size_t Count,
                                         int32_t Hidden);
    /* Opens a document or address with the desktop's handler, as one argument; 0 on success. */
    int32_t(BRANDSET_CALL* OpenDocument)(void* Context, const char* Target);
    /* A folder (BRANDSET_FOLDER_...) without a trailing separator into Buffer; returns its length,
     * 0 when unknown or when it does not fit. */
    size_t(BRANDSET_CALL* KnownFolder)(void* Context, int32_t Which, char* Buffer, size_t BufferSize);
} BrandsetConfigTable;

/* The plug-in object: its operations in the order the program uses them. */
typedef struct BrandsetLibTable {
    uint32_t Size;    /* sizeof(BrandsetLibTable) of the plug-in */
    uint32_t Version; /* BRANDSET_LIB_VERSION */
    void* Self;
    /* -1 ends the program. */
    int32_t(BRANDSET_CALL* Init)(void* Self);
    /* Called once after the language is set; -1 ends the program. */
    int32_t(BRANDSET_CALL* RunAfterLanguageIsSet)(void* Self);
    /* Launches the product's update; above 32 on success, 0 on failure. */
    int32_t(BRANDSET_CALL* RunUpdate)(void* Self);
    /* The version text the program read through GetOemLibVersion, kept by the plug-in. */
    void(BRANDSET_CALL* SetVersion)(void* Self, const char* Version);
} BrandsetLibTable;

/* The three exports, by these names. */
typedef const BrandsetConfigTable*(BRANDSET_CALL* BrandsetSetOemIniClassFn)(
    const BrandsetConfigTable* Config);
typedef const BrandsetLibTable*(BRANDSET_CALL* BrandsetGetOemLibFn)(void);
/* Writes the plug-in's four-part version ("2.1.0.4") into Buffer and returns 1, or returns 0. */
typedef int32_t(BRANDSET_CALL* BrandsetGetOemLibVersionFn)(char* Buffer, size_t BufferSize);

#ifdef __cplusplus
}
#endif
