// Binary file through which calibration data is saved and loaded.
#pragma once

#include <cstdint>

class CalibrationFile {
public:
    enum Mode : int32_t {
        kRead = 1,   // the file must exist; others may read and write meanwhile
        kWrite = 2,  // always created anew (an existing file is truncated)
    };

    // A file object without a file; null when it cannot be allocated. The caller owns it.
    static CalibrationFile* Create();

    virtual ~CalibrationFile() = default;
    // Closes an open file first; false for a null path or one longer than 260 characters.
    virtual bool Open(const char* path, int32_t mode) = 0;
    virtual void Close() = 0;
    // True only when all length bytes went (length 0: true without writing); false for a
    // null buffer or a closed file.
    virtual bool Write(const void* buffer, uint32_t length) = 0;
    // True only when all length bytes came.
    virtual bool Read(void* buffer, uint32_t length) = 0;
    // To position bytes from the start; true when the file is there now.
    virtual bool Seek(int32_t position) = 0;
    virtual bool IsOpen() = 0;
};
