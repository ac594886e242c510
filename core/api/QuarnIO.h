// The page-level interface of the driver library: open the scanner, describe a page with one
// ScanSettings record, start it, read blocks of ready rows, end it; calibrate, clean, feed.
// Plain C types only; the layout of ScanSettings is part of the binary interface.
#pragma once

#include <stdint.h>

#include "core/api/QuarnLLD.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { IO_ERR_COMMUNICATION = 1 };

enum { IO_MODE_GRAY = 1, IO_MODE_COLOR = 4 };

#pragma pack(push, 2)
typedef struct ScanSettings {
    int16_t mode;  // 4 colour, 1 gray, anything else line art
    int16_t reserved2;
    int16_t dpi;
    int16_t brightness;  // -100..100
    int16_t contrast;    // -100..100
    int16_t gammaCode;   // gamma x 10 - 8
    int16_t highlight;   // 0..255
    int16_t shadow;      // 0..255
    uint8_t reserved16[26];
    int16_t exposureFlag;  // non-zero: scale the exposure by the next field
    int16_t exposure;      // percent x 10
    int16_t reserved46;
    int16_t lineOrder;  // 0: rows of each block last-first, colour as channel 2, 1, 0
    int16_t endOfPageDetect;
    int16_t autocrop;
    int16_t deskew;
    int16_t duplex;
    int16_t rotation;
    uint8_t reserved60[6];
    int16_t filter;  // 1: descreen
    int16_t invert;
    uint8_t reserved70[4];
    // Frame edges in 1/100 inch from the sheet's top-left corner.
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
    uint8_t reserved82[4];
} ScanSettings;
#pragma pack(pop)

#define QUARN_IO_FUNCTIONS(X)                                                                         \
    X(int32_t, IO_OpenInterface, (const char* name))                                                  \
    X(int32_t, IO_CloseInterface, (void))                                                             \
    X(int32_t, IO_HasScanner, (const char* name))                                                     \
    X(int32_t, IO_StartScan, (void))                                                                  \
    X(int32_t, IO_GetPageDimension, (ScanSettings * settings, int32_t* width, int32_t* length))       \
    X(int32_t, IO_StartScanPage, (ScanSettings * settings, int32_t* width, int32_t* length))          \
    X(int16_t, IO_GetImageBlock,                                                                      \
      (uint8_t * buffer, int16_t lines, int16_t* endOfPage, int32_t unused, int32_t side))            \
    X(int32_t, IO_EndScanPage, (void))                                                                \
    X(void, IO_EndScan, (void))                                                                       \
    X(int32_t, IO_CalibrateScanner, (int32_t reserved))                                               \
    X(int32_t, IO_IsCalibrationNeeded, (void))                                                        \
    X(int32_t, IO_IsButtonOn, (void))                                                                 \
    X(int32_t, IO_IsPaperOn, (void))                                                                  \
    X(int32_t, IO_FeedPage, (void))                                                                   \
    X(int32_t, IO_Clean, (void))                                                                      \
    X(int8_t, IO_FeedOn, (void))                                                                      \
    X(int32_t, IO_HardwareCheck,                                                                      \
      (char out1[8], char out2[4], char out3[4], char out4[2], char out5[2], int16_t* out6, int16_t* out7, \
       int16_t* out8))                                                                                \
    X(void, IO_AdjustChannelValue,                                                                    \
      (uint8_t table[256], int16_t brightness, int16_t contrast, int16_t gammaCode, int16_t highlight, \
       int16_t shadow))

#define QUARN_DECLARE_IO(ret, name, args) ret SIAPI name args;
QUARN_IO_FUNCTIONS(QUARN_DECLARE_IO)
#undef QUARN_DECLARE_IO

#define QUARN_IO_POINTER_TYPE(ret, name, args) typedef ret(SIAPI* name##_fn) args;
QUARN_IO_FUNCTIONS(QUARN_IO_POINTER_TYPE)
#undef QUARN_IO_POINTER_TYPE

#ifdef __cplusplus
}
#endif
