// Writing the pipeline's page as a bottom-up BMP file or packed DIB, block by block from the end
// of a file that already has its final length.
#pragma once

#include "twain/ds/PagePipeline.h"
#include "twain/framework/File.h"

namespace quarn::twain {

// A memory file in one movable global block, handed to the application as that block.
class DsmMemFile : public CMemFile {
public:
    DsmMemFile() : CMemFile(1024) {}
    ~DsmMemFile() override { Close(); }
    // The block, unlocked, no longer the file's; null when there is none.
    HGLOBAL Detach();
    void Close() override;

protected:
    uint8_t* Alloc(size_t size) override;
    uint8_t* Realloc(uint8_t* block, size_t size) override;
    void Free(uint8_t* block) override;
    bool GrowFile(size_t size) override;

private:
    HGLOBAL handle_ = nullptr;
};

// A scan status: 0 written, 2 cancelled, 3 file error, 4 out of memory, 1 device error.
int WriteImageStream(PagePipeline& pipeline, CFileBase& file, bool withFileHeader);
// Creates (or empties) the file at path and writes the page; a file that fails is removed.
int ScanToBmpFile(PagePipeline& pipeline, const char* path);

}  // namespace quarn::twain
