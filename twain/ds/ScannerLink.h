// What the data source needs of the driver library: finding, loading and binding it, and the
// page-level functions over its bound SI_ table. The session and the pipeline call only this, so
// they run in a test over a scanner of the test's own.
#pragma once

#include <cstdint>
#include <vector>

#include "core/api/QuarnIO.h"

namespace quarn::twain {

class ScannerLink {
public:
    enum class LoadResult { Loaded, NotLoaded, ExportsMissing };

    virtual ~ScannerLink() = default;

    // Whether the driver library can be found at all (the identity asks before any open).
    virtual bool LibraryFound() = 0;
    // Loads the library and binds all twenty SI_ functions, all or nothing.
    virtual LoadResult Load() = 0;
    // Frees the library; no call may reach it afterwards.
    virtual void Unload() = 0;
    virtual bool IsLoaded() const = 0;

    // The page-level functions (rows as scanned); only while loaded.
    virtual int32_t OpenInterface(const char* name) = 0;
    virtual int32_t CloseInterface() = 0;
    virtual int32_t StartScan() = 0;
    virtual int32_t GetPageDimension(const ScanSettings* settings, int32_t* width, int32_t* length) = 0;
    virtual int32_t StartScanPage(const ScanSettings* settings, int32_t* width, int32_t* length) = 0;
    virtual int16_t GetImageBlock(uint8_t* buffer, int16_t lines, int16_t* endOfPage, int32_t side) = 0;
    virtual int32_t EndScanPage() = 0;
    virtual int32_t FeedPage() = 0;
    virtual int32_t IsPaperOn() = 0;
    virtual int32_t IsCalibrationNeeded() = 0;
    virtual int32_t CalibrateScanner() = 0;
    virtual int32_t Clean() = 0;
    virtual int8_t FeedOn() = 0;

    // Property 4's list of resolutions; false when the library answers none.
    virtual bool GetResolutionList(std::vector<int32_t>& dpis) = 0;
    // Property 60, the end-of-page adjustment (a single int).
    virtual int32_t SetEopAdjust(int32_t value) = 0;
};

}  // namespace quarn::twain
