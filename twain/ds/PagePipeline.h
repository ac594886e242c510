// The page pipeline as the session drives it: started for a scan, read by the transfers, stopped
// by the end of the transfers or of the session.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/api/QuarnIO.h"

namespace quarn::twain {

class PagePipeline {
public:
    virtual ~PagePipeline() = default;
    // 0 started, 1 already running, 2 the source failed to start, 3 the spool failed to start.
    virtual int Start(const ScanSettings* settings, bool showProgress, HWND parent) = 0;
    virtual void Stop() = 0;
    virtual bool IsRunning() const = 0;
    // A scan status (0 ok, 1 device, 2 cancelled, 3 file, 4 memory); -1 when not running.
    virtual int Read(uint8_t* buffer, int lines, int side, int* linesRead) = 0;
    virtual void BeginPage(int side) = 0;
    virtual void EndPage() = 0;
    // The last stage's page; 0 when not running. A non-zero flag asks for the exact height.
    virtual int GetWidth(int flag) = 0;
    virtual int GetHeight(int flag) = 0;
    virtual int GetBytesPerLine(int flag) = 0;
    virtual int GetBitDepth() = 0;
    virtual int GetResolution() = 0;
};

// Lines per read block: at most 128 KiB, the page's height and half an inch; at least 2.
int LinesPerBlock(PagePipeline& pipeline);

}  // namespace quarn::twain
