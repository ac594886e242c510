/*
 * Keeps a file's last-write time as one 64-bit number, so that comparing and copying times are
 * plain integer operations; times of another implementation never compare equal and are not
 * assigned.
 */
#include "core/platform/FileTimeWin.h"

#include <windows.h>

#include <new>

FileTime* FileTime::Create()
{
    return new (std::nothrow) FileTimeWin();
}

bool FileTimeWin::Equals(const FileTime& other) const
{
    const auto* win = dynamic_cast<const FileTimeWin*>(&other);
    return win != nullptr && win->time_ == time_;
}

bool FileTimeWin::GetFromFile(const char* path)
{
    if (path == nullptr)
        return false;
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        return false;
    // The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
    time_ = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    return true;
}

void FileTimeWin::Assign(const FileTime& other)
{
    if (const auto* win = dynamic_cast<const FileTimeWin*>(&other))
        time_ = win->time_;
}
