// The free helpers behind which the library keeps Windows: time, files, folders, text.
#pragma once

#include <cstdint>
#include <string>

#include "core/os/OSTime.h"

void OSDebugOutput(const char* text);
uint32_t OSGetProcessId();
bool OSDeleteFile(const char* path);
// Moves from onto to, replacing a file there; the data is on disk when it returns true.
bool OSReplaceFile(const char* from, const char* to);
// A new empty file with prefix "SI" in the temporary folder; out := its name.
bool OSGetTempFileName(std::string& out);
// Bytes available to the caller on the folder's volume, as high and low halves.
bool OSGetDiskFreeSpace(const char* folder, uint32_t* high, uint32_t* low);

// Windows version code: 4.10 -> 3, 4.90 -> 2, 5.0 -> 1, 5.1 -> 0, 5.2 -> 6, 6.0 -> 7, others 0.
int32_t OSGetVersionCode();
// The same table for a given version.
int32_t OSVersionCodeFor(uint32_t major, uint32_t minor);

enum OSDataFolderKind : int32_t {
    kDataFolderCommon = 0,     // common application data
    kDataFolderUserLocal = 1,  // the user's local application data
};
// path := the folder of the kind + company\product\ (created); path holds "C:\" when the
// folder cannot be found. path has room for 260 characters.
bool OSGetDataFolder(int32_t kind, const char* company, const char* product, char path[260]);
// Joins part to path with one "\" between; a final "\" exactly when trailingSeparator.
// False, path unchanged, when the result would not fit 260 characters.
bool OSPathAppend(char path[260], const char* part, bool trailingSeparator);
// Creates the folder and every missing parent, from the top down.
bool OSCreateDirectories(const char* path);

// Conversions in the ANSI code page.
std::wstring AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::wstring& text);

// out[3i], out[3i+1], out[3i+2] := plane0[i], plane1[i], plane2[i]; nothing for count <= 0.
void InterleavePlanes(uint8_t* out, const uint8_t* plane0, const uint8_t* plane1, const uint8_t* plane2,
                      int32_t count);
