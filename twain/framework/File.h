// Files as the data source writes them: a file on disk or a growing block of memory, behind one
// small interface (seek, read, write, set length). Failures answer false; nothing throws.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

class CFileBase {
public:
    virtual ~CFileBase() = default;
    virtual bool Seek(uint64_t position) = 0;
    virtual bool Read(void* data, size_t size, size_t* got) = 0;
    virtual bool Write(const void* data, size_t size) = 0;
    virtual bool SetLength(uint64_t length) = 0;
    virtual uint64_t Length() const = 0;
    // True when the failure was a lack of memory rather than the file itself.
    virtual bool OutOfMemory() const { return false; }
};

class CDiskFile : public CFileBase {
public:
    CDiskFile() = default;
    ~CDiskFile() override { Close(); }
    CDiskFile(const CDiskFile&) = delete;
    CDiskFile& operator=(const CDiskFile&) = delete;
    // access: GENERIC_READ and/or GENERIC_WRITE; disposition: OPEN_EXISTING, CREATE_ALWAYS ...;
    // flags: attributes and FILE_FLAG_ values.
    bool Open(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL);
    void Close();
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    bool Seek(uint64_t position) override;
    bool Read(void* data, size_t size, size_t* got) override;
    bool Write(const void* data, size_t size) override;
    bool SetLength(uint64_t length) override;
    uint64_t Length() const override;

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Memory file whose storage operations a derived class may replace (a block from another allocator).
class CMemFile : public CFileBase {
public:
    explicit CMemFile(size_t growBy = 1024) : growBy_(growBy ? growBy : 1024) {}
    ~CMemFile() override { Close(); }
    CMemFile(const CMemFile&) = delete;
    CMemFile& operator=(const CMemFile&) = delete;
    bool Seek(uint64_t position) override;
    bool Read(void* data, size_t size, size_t* got) override;
    bool Write(const void* data, size_t size) override;
    bool SetLength(uint64_t length) override;
    uint64_t Length() const override { return length_; }
    bool OutOfMemory() const override { return outOfMemory_; }
    const uint8_t* Data() const { return buffer_; }
    virtual void Close();

protected:
    virtual uint8_t* Alloc(size_t size);
    virtual uint8_t* Realloc(uint8_t* block, size_t size);
    virtual void Free(uint8_t* block);
    // Makes the buffer at least size bytes; false when memory runs out.
    virtual bool GrowFile(size_t size);

    uint8_t* buffer_ = nullptr;
    size_t bufferSize_ = 0;
    size_t position_ = 0;
    size_t length_ = 0;
    size_t growBy_;
    bool outOfMemory_ = false;
};
