// The page-level interface over a table of SI_ entry points: open the scanner, describe a page
// with one ScanSettings record, start it, read blocks of ready rows, end it; calibrate, clean,
// feed. The driver library's IO_ exports run it over the library's own functions; a front end
// runs it over the functions it bound.
#pragma once

#include <cstdint>
#include <vector>

#include "client/binding/SIFunctions.h"
#include "core/api/QuarnIO.h"

namespace quarn::client {

// How blocks of rows come back.
enum class PageRows {
    // The IO_ exports: line order 0 reverses the rows of each block (through a row-flip buffer
    // of one line); a call that delivers no rows answers -1.
    AsAsked,
    // A front end that turns the rows itself: rows in scan order whatever the line order, no
    // row-flip buffer; no rows wanted, or a side already ended, answers 0, and 240 empty reads
    // answer -1.
    AsScanned,
};

// One page at a time, driven from one thread. Every entry of the table must be set.
class PageLayer {
public:
    explicit PageLayer(const SIFunctions& si, PageRows rows = PageRows::AsAsked) : si_(si), rows_(rows) {}

    int32_t OpenInterface(const char* name);
    int32_t CloseInterface();
    int32_t HasScanner(const char* name);
    int32_t StartScan();
    int32_t GetPageDimension(const ScanSettings* settings, int32_t* width, int32_t* length);
    int32_t StartScanPage(const ScanSettings* settings, int32_t* width, int32_t* length);
    int16_t GetImageBlock(uint8_t* buffer, int16_t lines, int16_t* endOfPage, int32_t unused, int32_t side);
    int32_t EndScanPage();
    void EndScan() {}
    int32_t CalibrateScanner(int32_t reserved);
    int32_t IsCalibrationNeeded();
    int32_t IsButtonOn();
    int32_t IsPaperOn();
    int32_t FeedPage();
    int32_t Clean();
    int8_t FeedOn();
    static int32_t HardwareCheck(char out1[8], char out2[4], char out3[4], char out4[2], char out5[2],
                                 int16_t* out6, int16_t* out7, int16_t* out8);
    static void AdjustChannelValue(uint8_t table[256], int16_t brightness, int16_t contrast, int16_t gammaCode,
                                   int16_t highlight, int16_t shadow);

    // The page record as scanner properties: 0, 14 without a record, 2305 for a refused setting.
    int32_t SetScanProperties(const ScanSettings* settings);

private:
    int32_t Describe(uint16_t id, SIProperty* p);
    int32_t GetInt(uint16_t id, int32_t* value);
    int32_t SetInt(uint16_t id, int32_t value);
    int32_t SetFloat(uint16_t id, float value);
    bool SetOptionalSwitch(uint16_t id, bool on);
    int32_t SetExposures(bool scale, int32_t percent);
    int32_t RestoreExposure() { return SetExposures(false, 0); }
    bool IsPrefeedEnabled();
    void ReverseRows(uint8_t* buffer, int32_t rows);

    SIFunctions si_;
    PageRows rows_;
    int32_t lineOrder_ = 1;
    uint32_t bytesPerLine_ = 0;
    bool endOfPageDetect_ = false;
    bool sideEnded_[2] = {false, false};
    std::vector<uint8_t> flipRow_;
};

}  // namespace quarn::client
