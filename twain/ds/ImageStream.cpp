#include "twain/ds/ImageStream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "twain/image/ImageHelpers.h"

namespace quarn::twain {

uint8_t* DsmMemFile::Alloc(size_t size)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!h) return nullptr;
    auto* p = static_cast<uint8_t*>(GlobalLock(h));
    if (!p) {
        GlobalFree(h);
        return nullptr;
    }
    handle_ = h;
    return p;
}

uint8_t* DsmMemFile::Realloc(uint8_t* block, size_t size)
{
    HGLOBAL old = handle_;
    uint8_t* grown = Alloc(size);
    if (!grown) {
        handle_ = old;
        return nullptr;
    }
    if (block && old) {
        std::memcpy(grown, block, std::min(bufferSize_, size));
        GlobalUnlock(old);
        GlobalFree(old);
    }
    return grown;
}

void DsmMemFile::Free(uint8_t*)
{
    if (!handle_) return;
    GlobalUnlock(handle_);
    GlobalFree(handle_);
    handle_ = nullptr;
}

bool DsmMemFile::GrowFile(size_t size)
{
    if (size <= bufferSize_) return true;
    uint8_t* grown = buffer_ ? Realloc(buffer_, size) : Alloc(size);
    if (!grown) {
        outOfMemory_ = true;
        return false;
    }
    buffer_ = grown;
    bufferSize_ = size;
    return true;
}

HGLOBAL DsmMemFile::Detach()
{
    HGLOBAL h = handle_;
    if (h) GlobalUnlock(h);
    handle_ = nullptr;
    buffer_ = nullptr;
    bufferSize_ = position_ = length_ = 0;
    return h;
}

void DsmMemFile::Close()
{
    if (buffer_) Free(buffer_);
    buffer_ = nullptr;
    handle_ = nullptr;
    bufferSize_ = position_ = length_ = 0;
}

int WriteImageStream(PagePipeline& pipeline, CFileBase& file, bool withFileHeader)
{
    const int width = pipeline.GetWidth(1);
    const int height = pipeline.GetHeight(1);
    const int bits = pipeline.GetBitDepth();
    const int dpi = pipeline.GetResolution();
    if (width <= 0 || height <= 0) return 1;
    int header = WriteBmpHeader(file, bits, dpi, width, height, withFileHeader);
    if (header < 0) return 4;
    if (header == 0) return 3;
    int n = LinesPerBlock(pipeline);
    if (n > 4 && n % 2 == 0) --n;
    const int stride = pipeline.GetBytesPerLine(1);
    std::vector<uint8_t> buffer;
    try {
        buffer.resize(size_t(stride) * size_t(n));
    } catch (...) {
        pipeline.Stop();
        return 4;
    }
    int status = 0;
    int remaining = height;
    const uint64_t end = file.Length();
    while (remaining > 0) {
        int got = 0;
        status = pipeline.Read(buffer.data(), std::min(remaining, n), 0, &got);
        if (status != 0) break;
        if (got <= 0) {
            status = 1;
            break;
        }
        FlipRows(buffer.data(), got, stride);
        if (bits == 24) SwapRedBlue(buffer.data(), got, width, stride);
        uint64_t back = uint64_t(got + height - remaining) * uint64_t(stride);
        if (back > end || !file.Seek(end - back) || !file.Write(buffer.data(), size_t(got) * size_t(stride))) {
            status = file.OutOfMemory() ? 4 : 3;
            break;
        }
        remaining -= got;
    }
    if (status != 0) pipeline.Stop();
    return status;
}

int ScanToBmpFile(PagePipeline& pipeline, const char* path)
{
    CDiskFile file;
    if (!path || !file.Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS)) return 3;
    int status = WriteImageStream(pipeline, file, true);
    file.Close();
    // No partial page is left looking like a whole one.
    if (status != 0) DeleteFileA(path);
    return status;
}

}  // namespace quarn::twain
