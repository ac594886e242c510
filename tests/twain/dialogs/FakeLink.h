// The maintenance side of a scanner for the flows: paper, calibration state and results, and
// what the flows asked of it. Page functions answer failure.
#pragma once

#include "twain/ds/ScannerLink.h"

namespace quarn::twain::test {

class FakeLink : public ScannerLink {
public:
    // Handed out unchanged by IsPaperOn, so a change made while a window is open is seen at the
    // flow's next query.
    int paper = 0;
    int calibrationNeeded = 0;
    // Any value but 0 counts as done here; the flow tests use 1, 2 and 0 to get three different
    // messages.
    int calibrateResult = 1;
    // Count calls, not successes: a calibration that answers 0 is counted too.
    int calibrations = 0, cleans = 0;

    bool LibraryFound() override { return true; }
    LoadResult Load() override { return LoadResult::Loaded; }
    void Unload() override {}
    bool IsLoaded() const override { return true; }
    int32_t OpenInterface(const char*) override { return 0; }
    int32_t CloseInterface() override { return 0; }
    int32_t StartScan() override { return 0; }
    int32_t GetPageDimension(const ScanSettings*, int32_t*, int32_t*) override { return 0; }
    int32_t StartScanPage(const ScanSettings*, int32_t*, int32_t*) override { return 0; }
    int16_t GetImageBlock(uint8_t*, int16_t, int16_t*, int32_t) override { return -1; }
    int32_t EndScanPage() override { return 0; }
    int32_t FeedPage() override { return 0; }
    int32_t IsPaperOn() override { return paper; }
    int32_t IsCalibrationNeeded() override { return calibrationNeeded; }
    int32_t CalibrateScanner() override
    {
        ++calibrations;
        // After a failure the need remains, so a later query still answers that calibration is
        // due.
        if (calibrateResult != 0) calibrationNeeded = 0;
        return calibrateResult;
    }
    // The comma expression counts the call and then answers 1, whatever the count is.
    int32_t Clean() override { return ++cleans, 1; }
    int8_t FeedOn() override { return 0; }
    bool GetResolutionList(std::vector<int32_t>&) override { return false; }
    int32_t SetEopAdjust(int32_t) override { return 0; }
};

}  // namespace quarn::twain::test
