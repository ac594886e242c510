#include "twain/framework/File.h"

#include <stdlib.h>
#include <string.h>

bool CDiskFile::Open(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    Close();
    if (!path) return false;
    handle_ = CreateFileA(path, access, share, nullptr, disposition, flags, nullptr);
    return IsOpen();
}

void CDiskFile::Close() {
    if (IsOpen()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

bool CDiskFile::Seek(uint64_t position) {
    LARGE_INTEGER to;
    to.QuadPart = LONGLONG(position);
    return IsOpen() && SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN);
}

bool CDiskFile::Read(void* data, size_t size, size_t* got) {
    if (got) *got = 0;
    if (!IsOpen()) return false;
    uint8_t* p = static_cast<uint8_t*>(data);
    size_t total = 0;
    while (total < size) {
        DWORD chunk = DWORD(size - total > 0x10000000 ? 0x10000000 : size - total), n = 0;
        if (!ReadFile(handle_, p + total, chunk, &n, nullptr)) return false;
        if (n == 0) break;
        total += n;
    }
    if (got) *got = total;
    return true;
}

bool CDiskFile::Write(const void* data, size_t size) {
    if (!IsOpen()) return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size) {
        DWORD chunk = DWORD(size > 0x10000000 ? 0x10000000 : size), n = 0;
        if (!WriteFile(handle_, p, chunk, &n, nullptr) || n != chunk) return false;
        p += n;
        size -= n;
    }
    return true;
}

bool CDiskFile::SetLength(uint64_t length) {
    LARGE_INTEGER here = {}, zero = {};
    if (!IsOpen() || !SetFilePointerEx(handle_, zero, &here, FILE_CURRENT)) return false;
    if (!Seek(length) || !SetEndOfFile(handle_)) return false;
    return Seek(uint64_t(here.QuadPart) < length ? uint64_t(here.QuadPart) : length);
}

uint64_t CDiskFile::Length() const {
    LARGE_INTEGER size = {};
    if (!IsOpen() || !GetFileSizeEx(handle_, &size)) return 0;
    return uint64_t(size.QuadPart);
}

uint8_t* CMemFile::Alloc(size_t size) { return static_cast<uint8_t*>(malloc(size)); }

uint8_t* CMemFile::Realloc(uint8_t* block, size_t size) { return static_cast<uint8_t*>(realloc(block, size)); }

void CMemFile::Free(uint8_t* block) { free(block); }

bool CMemFile::GrowFile(size_t size) {
    if (size <= bufferSize_) return true;
    size_t rounded = (size + growBy_ - 1) / growBy_ * growBy_;
    if (rounded < size) rounded = size;
    uint8_t* grown = buffer_ ? Realloc(buffer_, rounded) : Alloc(rounded);
    if (!grown) {
        outOfMemory_ = true;
        return false;
    }
    buffer_ = grown;
    bufferSize_ = rounded;
    return true;
}

void CMemFile::Close() {
    if (buffer_) Free(buffer_);
    buffer_ = nullptr;
    bufferSize_ = position_ = length_ = 0;
}

bool CMemFile::Seek(uint64_t position) {
    if (position > SIZE_MAX) return false;
    position_ = size_t(position);
    return true;
}

bool CMemFile::Read(void* data, size_t size, size_t* got) {
    size_t n = position_ < length_ ? length_ - position_ : 0;
    if (n > size) n = size;
    if (n) memcpy(data, buffer_ + position_, n);
    position_ += n;
    if (got) *got = n;
    return true;
}

bool CMemFile::Write(const void* data, size_t size) {
    if (!size) return true;
    if (size > SIZE_MAX - position_) {
        outOfMemory_ = true;
        return false;
    }
    size_t end = position_ + size;
    if (!GrowFile(end)) return false;
    if (position_ > length_) memset(buffer_ + length_, 0, position_ - length_);
    memcpy(buffer_ + position_, data, size);
    position_ = end;
    if (end > length_) length_ = end;
    return true;
}

bool CMemFile::SetLength(uint64_t length) {
    if (length > SIZE_MAX) {
        outOfMemory_ = true;
        return false;
    }
    size_t n = size_t(length);
    if (!GrowFile(n)) return false;
    if (n > length_) memset(buffer_ + length_, 0, n - length_);
    length_ = n;
    if (position_ > length_) position_ = length_;
    return true;
}
