/*
 * Backs the calibration file interface with one Win32 handle. Open turns the requested mode into
 * access, sharing and creation flags through a table, and INVALID_HANDLE_VALUE marks the closed
 * state, so Read, Write and Seek refuse until an Open has succeeded. Transfers start at the
 * handle's current position and advance it.
 */
#include "core/platform/CalibrationFileWin.h"

#include <cstring>
#include <new>

namespace {

constexpr size_t kMaxPathLength = 260;

struct OpenRow {
    int32_t mode;
    DWORD access;
    DWORD sharing;
    DWORD creation;
};

const OpenRow kOpenModes[] = {
    {1, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING},
    {2, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS},
    {3, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS},
};

}  // namespace

CalibrationFile* CalibrationFile::Create()
{
    return new (std::nothrow) CalibrationFileWin();
}

CalibrationFileWin::~CalibrationFileWin()
{
    Close();
}

bool CalibrationFileWin::Open(const char* path, int32_t mode)
{
    // Closing comes before the checks, so an Open refused for its path or mode still leaves the
    // object closed.
    Close();
    // The count stops at 261 characters, enough to tell an accepted 260 from anything longer.
    if (path == nullptr || strnlen(path, kMaxPathLength + 1) > kMaxPathLength)
        return false;
    for (const OpenRow& row : kOpenModes) {
        if (row.mode == mode) {
            handle_ = CreateFileA(path, row.access, row.sharing, nullptr, row.creation, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
            return handle_ != INVALID_HANDLE_VALUE;
        }
    }
    return false;
}

void CalibrationFileWin::Close()
{
    if (handle_ != INVALID_HANDLE_VALUE) {
        CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
}

bool CalibrationFileWin::Write(const void* buffer, uint32_t length)
{
    if (buffer == nullptr || handle_ == INVALID_HANDLE_VALUE)
        return false;
    if (length == 0)
        return true;
    DWORD written = 0;
    return WriteFile(handle_, buffer, length, &written, nullptr) && written == length;
}

bool CalibrationFileWin::Read(void* buffer, uint32_t length)
{
    if (buffer == nullptr || handle_ == INVALID_HANDLE_VALUE)
        return false;
    if (length == 0)
        return true;
    DWORD read = 0;
    // At the end of the file ReadFile succeeds with fewer bytes; comparing the count turns that
    // into false. Asking for 100 bytes where 60 remain fails, though the 60 are already in the
    // buffer.
    return ReadFile(handle_, buffer, length, &read, nullptr) && read == length;
}

bool CalibrationFileWin::Seek(int32_t position)
{
    if (handle_ == INVALID_HANDLE_VALUE || position < 0)
        return false;
    LARGE_INTEGER distance = {};
    distance.QuadPart = position;
    LARGE_INTEGER now = {};
    return SetFilePointerEx(handle_, distance, &now, FILE_BEGIN) && now.QuadPart == position;
}

bool CalibrationFileWin::IsOpen()
{
    return handle_ != INVALID_HANDLE_VALUE;
}
