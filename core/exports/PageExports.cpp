// The IO_ exports: the page layer over the library's own SI_ functions.
#include "client/binding/OwnSIFunctions.h"
#include "client/page/PageLayer.h"
#include "core/api/QuarnIO.h"

namespace {

using quarn::client::PageLayer;

// One page at a time per process; the row-flip buffer goes with the library.
PageLayer gPage(quarn::client::OwnSIFunctions(), quarn::client::PageRows::AsAsked);

}  // namespace

extern "C" {

int32_t SIAPI IO_OpenInterface(const char* name) { return gPage.OpenInterface(name); }
int32_t SIAPI IO_CloseInterface(void) { return gPage.CloseInterface(); }
int32_t SIAPI IO_HasScanner(const char* name) { return gPage.HasScanner(name); }
int32_t SIAPI IO_StartScan(void) { return gPage.StartScan(); }

int32_t SIAPI IO_GetPageDimension(ScanSettings* settings, int32_t* width, int32_t* length)
{
    return gPage.GetPageDimension(settings, width, length);
}

int32_t SIAPI IO_StartScanPage(ScanSettings* settings, int32_t* width, int32_t* length)
{
    return gPage.StartScanPage(settings, width, length);
}

int16_t SIAPI IO_GetImageBlock(uint8_t* buffer, int16_t lines, int16_t* endOfPage, int32_t unused, int32_t side)
{
    return gPage.GetImageBlock(buffer, lines, endOfPage, unused, side);
}

int32_t SIAPI IO_EndScanPage(void) { return gPage.EndScanPage(); }
void SIAPI IO_EndScan(void) { gPage.EndScan(); }
int32_t SIAPI IO_CalibrateScanner(int32_t reserved) { return gPage.CalibrateScanner(reserved); }
int32_t SIAPI IO_IsCalibrationNeeded(void) { return gPage.IsCalibrationNeeded(); }
int32_t SIAPI IO_IsButtonOn(void) { return gPage.IsButtonOn(); }
int32_t SIAPI IO_IsPaperOn(void) { return gPage.IsPaperOn(); }
int32_t SIAPI IO_FeedPage(void) { return gPage.FeedPage(); }
int32_t SIAPI IO_Clean(void) { return gPage.Clean(); }
int8_t SIAPI IO_FeedOn(void) { return gPage.FeedOn(); }

int32_t SIAPI IO_HardwareCheck(char out1[8], char out2[4], char out3[4], char out4[2], char out5[2], int16_t* out6,
                               int16_t* out7, int16_t* out8)
{
    return PageLayer::HardwareCheck(out1, out2, out3, out4, out5, out6, out7, out8);
}

void SIAPI IO_AdjustChannelValue(uint8_t table[256], int16_t brightness, int16_t contrast, int16_t gammaCode,
                                 int16_t highlight, int16_t shadow)
{
    PageLayer::AdjustChannelValue(table, brightness, contrast, gammaCode, highlight, shadow);
}

}  // extern "C"
