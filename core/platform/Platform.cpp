/*
 * Wraps the Windows calls for files, folders, version and text in free functions that keep no
 * state between calls. Most check their pointers first and report failure through the return
 * value. The folder functions build on each other: OSGetDataFolder joins the path with
 * OSPathAppend and then has OSCreateDirectories make whatever is missing.
 */
#include "core/platform/Platform.h"

#include <windows.h>
#include <io.h>
#include <shlobj.h>

#include <cstring>
#include <vector>

namespace {

constexpr size_t kMaxPath = 260;

struct VersionRow {
    uint32_t major;
    uint32_t minor;
    int32_t code;
};

const VersionRow kVersionCodes[] = {
    {4, 10, 3},
    {4, 90, 2},
    {5, 0, 1},
    {5, 1, 0},
    {5, 2, 6},
    {6, 0, 7},
};

}  // namespace

void OSDebugOutput(const char* text)
{
    if (text != nullptr)
        OutputDebugStringA(text);
}

uint32_t OSGetProcessId()
{
    return GetCurrentProcessId();
}

bool OSDeleteFile(const char* path)
{
    return path != nullptr && DeleteFileA(path) != FALSE;
}

bool OSReplaceFile(const char* from, const char* to)
{
    // Without the flag that permits copying, the move works only within one volume, so both paths
    // must lie on the same one.
    return from != nullptr && to != nullptr &&
           MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool OSGetTempFileName(std::string& out)
{
    char folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(MAX_PATH, folder);
    // When the buffer is too small, GetTempPathA returns the size it needs instead of a length, so
    // a result above MAX_PATH means the folder was not filled in.
    if (length == 0 || length > MAX_PATH)
        return false;
    char name[MAX_PATH + 1] = {};
    // The unique number 0 makes Windows choose an unused name and create the file at once, which
    // reserves the name; deleting the file is left to the caller.
    if (GetTempFileNameA(folder, "SI", 0, name) == 0)
        return false;
    out = name;
    return true;
}

bool OSGetDiskFreeSpace(const char* folder, uint32_t* high, uint32_t* low)
{
    if (folder == nullptr || high == nullptr || low == nullptr)
        return false;
    ULARGE_INTEGER available = {};
    if (!GetDiskFreeSpaceExA(folder, &available, nullptr, nullptr))
        return false;
    *high = available.HighPart;
    *low = available.LowPart;
    return true;
}

int32_t OSVersionCodeFor(uint32_t major, uint32_t minor)
{
    for (const VersionRow& row : kVersionCodes) {
        if (row.major == major && row.minor == minor)
            return row.code;
    }
    // 0 is also the code of 5.1, so a caller cannot tell an unlisted version from that one.
    return 0;
}

int32_t OSGetVersionCode()
{
    OSVERSIONINFOA info = {};
    // GetVersionExA recognises the structure by this size and fails if it is not set.
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const BOOL ok = GetVersionExA(&info);
#pragma GCC diagnostic pop
    return ok ? OSVersionCodeFor(info.dwMajorVersion, info.dwMinorVersion) : 0;
}

bool OSGetDataFolder(int32_t kind, const char* company, const char* product, char path[260])
{
    if (path == nullptr)
        return false;
    // Written ahead of the other checks so that an early failure leaves a terminated path; if only
    // the creation of folders fails at the end, path already holds the full name.
    strcpy(path, "C:\\");
    if (company == nullptr || product == nullptr)
        return false;
    int folder = 0;
    if (kind == kDataFolderCommon)
        folder = CSIDL_COMMON_APPDATA;
    else if (kind == kDataFolderUserLocal)
        folder = CSIDL_LOCAL_APPDATA;
    else
        return false;
    char found[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, folder | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, found)))
        return false;
    if (strlen(company) + strlen(product) + strlen(found) + 2 >= kMaxPath)
        return false;
    strcpy(path, found);
    OSPathAppend(path, company, true);
    OSPathAppend(path, product, true);
    return OSCreateDirectories(path);
}

bool OSPathAppend(char path[260], const char* part, bool trailingSeparator)
{
    if (path == nullptr || part == nullptr)
        return false;
    const size_t pathLength = strnlen(path, kMaxPath);
    if (pathLength >= kMaxPath)
        return false;  // not a terminated path of the buffer's size
    // The join is done in a copy, so path stays as it was on failure. "C:\Data" with part "\Sub"
    // becomes "C:\Data\Sub\" with a trailing separator and "C:\Data\Sub" without one.
    std::string joined(path, pathLength);
    if (!joined.empty() && joined.back() != '\\')
        joined += '\\';
    std::string piece(part);
    if (!piece.empty() && piece.front() == '\\')
        piece.erase(0, 1);
    if (trailingSeparator) {
        if (piece.empty() || piece.back() != '\\')
            piece += '\\';
    } else if (!piece.empty() && piece.back() == '\\') {
        piece.pop_back();
    }
    joined += piece;
    // The terminator needs a place too, so the longest result is 259 characters.
    if (joined.size() >= kMaxPath)
        return false;
    memcpy(path, joined.c_str(), joined.size() + 1);
    return true;
}

bool OSCreateDirectories(const char* path)
{
    if (path == nullptr)
        return false;
    // Mode 0 tests for existence only. This also ends the recursion, at the first parent that is
    // already there.
    if (_access(path, 0) == 0)
        return true;
    const size_t length = strlen(path);
    if (length < 2)
        return false;
    const std::string whole(path, length);
    // Starting at length - 2 skips a final separator: for "C:\A\B\", 7 characters long, the search
    // begins at index 5 and finds the one at index 4, giving the parent "C:\A\". The length check
    // above keeps the subtraction from wrapping.
    const size_t separator = whole.find_last_of('\\', length - 2);
    if (separator == std::string::npos)
        return false;
    const std::string parent = whole.substr(0, separator + 1);
    if (!OSCreateDirectories(parent.c_str()))
        return false;
    return CreateDirectoryA(path, nullptr) != FALSE;
}

std::wstring AnsiToWide(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    // The first call only measures. Passing the length explicitly leaves the terminator out of the
    // count, so the string's size is exactly the text.
    const int count = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (count <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], count);
    return wide;
}

std::string WideToAnsi(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    const int count = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                          nullptr, nullptr);
    if (count <= 0)
        return std::string();
    std::string narrow(static_cast<size_t>(count), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &narrow[0], count, nullptr,
                        nullptr);
    return narrow;
}

void InterleavePlanes(uint8_t* out, const uint8_t* plane0, const uint8_t* plane1, const uint8_t* plane2,
                      int32_t count)
{
    if (out == nullptr || plane0 == nullptr || plane1 == nullptr || plane2 == nullptr)
        return;
    // Needs count bytes in each plane and three times that in out; pixel 2, for example, fills
    // out[6] to out[8].
    for (int32_t i = 0; i < count; ++i) {
        out[3 * i] = plane0[i];
        out[3 * i + 1] = plane1[i];
        out[3 * i + 2] = plane2[i];
    }
}
