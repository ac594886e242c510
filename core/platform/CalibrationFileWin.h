// Windows file behind CalibrationFile.
#pragma once

#include <windows.h>

#include "core/platform/CalibrationFile.h"

// Holds one Win32 file handle for its lifetime; Open replaces it, and Close or the destructor
// gives it back, so deleting the object also closes its file.
class CalibrationFileWin : public CalibrationFile {
public:
    CalibrationFileWin() : handle_(INVALID_HANDLE_VALUE) {}
    ~CalibrationFileWin() override;

    bool Open(const char* path, int32_t mode) override;
    void Close() override;
    bool Write(const void* buffer, uint32_t length) override;
    bool Read(void* buffer, uint32_t length) override;
    bool Seek(int32_t position) override;
    bool IsOpen() override;

private:
    HANDLE handle_;
};
