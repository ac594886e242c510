// The scanner's property objects: one of each per process, built when the library loads and
// destroyed when it unloads. The scanner model sets the values marked "at registration" and the
// callbacks, then registers them in its groups. All are defined in one file, in the order below,
// and none depends on another at construction; use them only after static initialisation.
#pragma once

#include "core/property/FormatProps.h"
#include "core/property/FrameProps.h"
#include "core/property/Property.h"
#include "core/property/ToneProps.h"

// The resolutions both resolution properties offer, in dpi.
extern const int32_t kCatalogueResolutions[];
extern const int32_t kCatalogueResolutionCount;

// First group.
extern SingleInt gModelConstant;               // 18
extern SingleBool gScanRateBandwidthLimit;     // 1009
extern ScanRateProp gScanRate;                 // 1006
extern FeedRateProp gFeedRate;                 // 1004
extern SingleString gDataDirectory;            // 200, at registration
extern SingleString gDeviceName;               // 205, at registration

// Second group.
extern WidthInBytesProp gWidthInBytes;         // 19
extern BitsPerChannelProp gBitsPerChannel;     // 6
extern BitsPerPixelProp gBitsPerPixel;         // 7
extern ListInt gInvert;                        // 11
extern ListInt gColorMode;                     // 8
extern ListInt gReverseFeed;                   // 23
extern SingleBool gLimitToOpticalLength;       // 1041
extern XOffsetProp gXOffset;                   // 13
extern YOffsetProp gYOffset;                   // 12
extern ScanWidthProp gScanWidth;               // 14
extern ScanLengthProp gScanLength;             // 15
extern SingleInt gSensorSides;                 // 1050
extern XResolutionProp gXResolution;           // 4
extern YResolutionProp gYResolution;           // 5
extern SingleInt gChunky;                      // 16, planar at the scanner
extern ListInt gColorOrder;                    // 17
extern RangeFloat gGamma;                      // 25
extern ShadowProp gShadow;                     // 27
extern HighlightProp gHighlight;               // 26
extern RangeInt gBrightness;                   // 9
extern RangeInt gContrast;                     // 10
extern GenesysLUTProp gGenesysLutRed;          // 29
extern GenesysLUTProp gGenesysLutGreen;        // 30
extern GenesysLUTProp gGenesysLutBlue;         // 31
extern GenesysLUTProp gGenesysLutGray;         // 28
extern RangeInt gThreshold;                    // 32
extern SingleBool gEndOfPageDetect;            // 33
extern RangeInt gEopAdjust;                    // 60
extern SingleInt gEopDetectedLength;           // 9010
extern SingleBool gUnlimitedLength;            // 1005
extern SingleBool gMotorEnable;                // 1007
extern SingleBool gShadingEnable;              // 1008
extern RangeFloat gExposureRed;                // 1010
extern RangeFloat gExposureGreen;              // 1011
extern RangeFloat gExposureBlue;               // 1012
extern ListInt gGrayChannel;                   // 35
extern SingleInt gOptLengthInPixels;           // 24, at registration
extern SingleInt gOptWidthInPixels;            // 3, at registration
extern SingleInt gOpticalResolution;           // 2, at registration
extern RangeInt gAfeOffsetRed;                 // 1020, range and value from the front end
extern RangeInt gAfeOffsetGreen;               // 1021
extern RangeInt gAfeOffsetBlue;                // 1022
extern RangeInt gAfeOffsetGray;                // 1023
extern RangeFloat gAfeGainRed;                 // 1030, range and value from the front end
extern RangeFloat gAfeGainGreen;               // 1031
extern RangeFloat gAfeGainBlue;                // 1032
extern RangeFloat gAfeGainGray;                // 1033
extern RangeInt gAfeReferenceLevel;            // 1040
extern SingleInt gUsbVersion;                  // 220
extern SingleBool gPowerOffOnClose;            // 9020
extern RangeFloat gMotorStartSpeed;            // 9000
extern RangeInt gMotorTuning;                  // 9001
extern SingleString gString227;                // 227
extern SingleString gString225;                // 225
extern SingleInt gEepromWord4;                 // 230, at registration
extern VendorIDProp gVendorId;                 // 231
extern ProductIDProp gProductId;               // 232

// Third group: only for a port that reads the device value "PrefeedEnable".
extern DeviceValueSingleBoolProp gPrefeedEnable;   // 50
extern DeviceValueRangeIntProp gPrefeedDelayInMs;  // 51
extern DeviceValueRangeIntProp gPrefeedDistance;   // 52
