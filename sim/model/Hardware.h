// Fixed facts of the simulated scanner's hardware: register addresses and bits of the controller,
// the sensor and motor fitted, the paper path's distances and the analog constants the sensor
// model is built from. Everything that is "the hardware" and not behaviour lives here.
#pragma once

#include <cstdint>

namespace quarnsim {
namespace hw {

// Control values of the vendor requests.
constexpr uint32_t kValueRegister = 0x83;     // out: select (1 byte) or write pairs (2, 4, 6 bytes)
constexpr uint32_t kValueReadRegister = 0x84; // in: the selected register, 1 byte
constexpr uint32_t kValueBufferHeader = 0x82; // out: 8-byte header before a bulk chunk
constexpr uint32_t kValueClock = 0x8c;        // out: clock code, index 0x10, 1 byte
constexpr uint32_t kValueUsbMode = 0x8e;      // in: USB mode byte, 1 byte
constexpr uint32_t kClockIndex = 0x10;
constexpr uint32_t kMaxPairsPerWrite = 3;
constexpr uint32_t kRegisterCount = 0x88;     // 0x00..0x87

struct ClockCode {
    uint8_t code;
    uint32_t hertz;
};
constexpr ClockCode kClocks[] = {
    {0x80, 12000000}, {0x90, 24000000}, {0xA0, 30000000},
    {0xD0, 40000000}, {0xB0, 48000000}, {0xC0, 60000000},
};
constexpr uint32_t kPowerUpClock = 30000000;

// A field: `width` bits ending at bit `lsb` of register `reg` (multi-byte fields are big-endian,
// the register named holds the least significant byte).
struct Field {
    uint8_t reg;
    uint8_t width;
    uint8_t lsb;
};
namespace field {
constexpr Field SCAN{0x01, 1, 0};
constexpr Field DVDSET{0x01, 1, 5};
constexpr Field MTRREV{0x02, 1, 2};
constexpr Field FASTFED{0x02, 1, 3};
constexpr Field MTRPWR{0x02, 1, 4};
constexpr Field LAMPPWR{0x03, 1, 4};
constexpr Field AVEENB{0x03, 1, 6};
constexpr Field BITSET{0x04, 1, 6};
constexpr Field LINEART{0x04, 1, 7};
constexpr Field GMMENB{0x05, 1, 3};
constexpr Field DPIHW{0x05, 2, 6};
constexpr Field GAIN4{0x06, 1, 3};
constexpr Field PWRBIT{0x06, 1, 4};
constexpr Field GAMMA_DESCENDING{0x08, 1, 6};
constexpr Field BACKSCAN{0x09, 1, 3};
constexpr Field CLRLNCNT{0x0d, 1, 0};
constexpr Field MOTORSTART{0x0f, 8, 0};
constexpr Field EXPR{0x11, 16, 0};
constexpr Field EXPG{0x13, 16, 0};
constexpr Field EXPB{0x15, 16, 0};
constexpr Field EXPDMY{0x19, 8, 0};
constexpr Field STEPNO{0x21, 8, 0};
constexpr Field FASTNO{0x24, 8, 0};
constexpr Field LINCNT{0x27, 20, 0};
constexpr Field RAMADDR{0x2b, 16, 0};
constexpr Field DPISET{0x2d, 11, 0};
constexpr Field BWHI{0x2e, 8, 0};
constexpr Field BWLOW{0x2f, 8, 0};
constexpr Field STRPIXEL{0x31, 16, 0};
constexpr Field ENDPIXEL{0x33, 16, 0};
constexpr Field DUMMY{0x34, 8, 0};
constexpr Field MAXWD{0x37, 20, 0};
constexpr Field LPERIOD{0x39, 16, 0};
constexpr Field AFEDATA{0x3b, 9, 0};
constexpr Field FEEDL{0x3f, 20, 0};
constexpr Field AFEADDR{0x51, 6, 0};
constexpr Field GMMADDR{0x5c, 10, 0};
constexpr Field FMOVDEC{0x5f, 8, 0};
constexpr Field FSHDEC{0x69, 8, 0};
constexpr Field FMOVNO{0x6a, 8, 0};
constexpr Field LEDADD{0x87, 1, 2};
}  // namespace field

// Registers the hardware owns or that act as ports.
namespace reg {
constexpr uint8_t kStatus = 0x41;         // bit 0 MOTORENB, bit 4 SCANFSH
constexpr uint8_t kValidWordHigh = 0x42;  // VALIDWORD 0x42..0x44
constexpr uint8_t kValidWordLow = 0x44;
constexpr uint8_t kScannedLinesHigh = 0x4c;  // SCANNEDLINES 0x4c..0x4d
constexpr uint8_t kScannedLinesLow = 0x4d;
constexpr uint8_t kRamWritePort = 0x3c;
constexpr uint8_t kRamReadPort = 0x45;
constexpr uint8_t kGammaWritePort = 0x28;
constexpr uint8_t kGammaReadPort = 0x4e;
constexpr uint8_t kAfeDataLow = 0x3b;     // writing it sends AFEDATA to AFEADDR
constexpr uint8_t kAddrRamHigh = 0x2a;
constexpr uint8_t kAddrRamLow = 0x2b;
constexpr uint8_t kAddrGammaHigh = 0x5b;
constexpr uint8_t kAddrGammaLow = 0x5c;
constexpr uint8_t kGpio17 = 0x6b;         // pins 17-18, bits 0-1
constexpr uint8_t kGpio9 = 0x6c;          // pins 9-16
constexpr uint8_t kGpio1 = 0x6d;          // pins 1-8
constexpr uint8_t kGpioOe9 = 0x6e;
constexpr uint8_t kGpioOe1 = 0x6f;
constexpr uint8_t kMotorStart = 0x0f;
constexpr uint8_t kLineCountClear = 0x0d;
}  // namespace reg
constexpr uint8_t kStatusMotorEnb = 0x01;
constexpr uint8_t kStatusScanFinished = 0x10;

// GPIO pins the board wires (1-based controller pin numbers).
namespace pin {
constexpr int kPaperSensor = 1;  // low while a sheet covers the sensor
constexpr int kButton = 2;       // low while pressed
constexpr int kEepromDo = 3;     // data from the EEPROM
constexpr int kEepromDi = 4;     // data to the EEPROM
constexpr int kEepromSk = 5;     // serial clock
constexpr int kEepromCs = 6;     // chip select, active high
constexpr int kExternalPower = 11;  // low with an external supply; this unit has none
}  // namespace pin

// The interrupt byte on the event channel: the level of the two inputs, 1 = active.
constexpr uint8_t kInterruptPaper = 0x01;
constexpr uint8_t kInterruptButton = 0x02;

// Chip memory. RAM addresses count 16-bit words (RAMADDR holds address / 16);
// gamma addresses count 16-bit entries.
constexpr uint32_t kRamWords = 0x80000;   // 1 MiB
constexpr uint32_t kGammaWords = 0x400;   // 10-bit address
constexpr uint32_t kGammaTableRed = 0x200, kGammaTableGreen = 0x000, kGammaTableBlue = 0x100;
constexpr uint32_t kGammaTableGray = 0x000;
// Shading: channel k of a colour scan at word k * stride, gray at 0; entries {offset, gain}.
struct ShadingLayout {
    uint32_t hardwareDpi;
    uint32_t stride;
};
constexpr ShadingLayout kShadingLayouts[] = {{600, 0x2A00}, {1200, 0x5500}, {2400, 0xA800}};
// Slope tables n = 1..5 at word base + (n - 1) * 512.
struct SlopeLayout {
    uint32_t hardwareDpi;
    uint32_t base;
};
constexpr SlopeLayout kSlopeLayouts[] = {{600, 0x8000}, {1200, 0x10000}, {2400, 0x20000}};
constexpr uint32_t kSlopeTableWords = 512;

// The image buffer between sensor and USB when MAXWD holds 0 (MAXWD words otherwise); the sensor
// pauses, motor and all, while it is full.
constexpr uint32_t kScanBufferBytes = 0x8000;

// Contact image sensor (600 dpi, 5184 pixels) and its line.
constexpr int kOpticalDpi = 600;
constexpr int kSensorPixels = 5184;
constexpr double kSensorWidthInches = double(kSensorPixels) / kOpticalDpi;

// Motor: the model line's stepper driver.
constexpr double kStepsPerInch = 1476.9231;
// A fast feed moves FEEDL steps plus the ramps' steps the driver subtracts.
constexpr uint32_t kFeedRampSteps = 8;

// Paper path, in inches along the feed direction.
constexpr double kSensorToScanLine = 0.67;  // paper sensor upstream of the scan line
constexpr double kInsertDepth = 0.25;       // leading edge past the paper sensor once inserted
constexpr double kExitBeyondScanLine = 0.6; // trailing edge this far past the scan line: sheet out

// Analog chain, in 16-bit ADC counts at front-end gain 1.0 (sim/model/README.md says why these).
constexpr double kDarkLevel = 12.0 * 256;       // sensor dark output, mean over pixels
constexpr double kDarkSpread = 0.8;             // relative pixel-to-pixel dark variation, peak
constexpr double kResponseSpread = 0.03;        // pixel response variation shared by the LEDs, peak
constexpr double kColourResponseSpread = 0.015; // and each LED's own, peak
constexpr int kWeakPixelEvery = 300;            // about one pixel in this many is weak
constexpr double kWeakPixelLeast = 0.7, kWeakPixelMost = 0.9;  // a weak pixel's response
// Illumination lost at the left and the right end of the line, per LED (the light guide is fed
// from the right, so the left end loses more).
constexpr double kLampFallOff[3][2] = {{0.20, 0.17}, {0.22, 0.18}, {0.23, 0.18}};
constexpr double kLampRipple = 0.01;            // the light guide's ripple, peak
constexpr double kLampRippleInches = 0.35;      // and its period
constexpr double kOffsetStep = 0.175 * 256;     // per front-end offset code
constexpr double kReferenceStep = 14.5 * 256;   // per front-end reference-level step
// Temporal noise, rms: the read noise, and the shot noise's share at white (adds in quadrature).
constexpr double kReadNoise = 0.35 * 256;
constexpr double kWhiteNoise = 1.0 * 256;
constexpr double kNoiseWhite = 200.0 * 256;     // the level kWhiteNoise belongs to
// White (reflectance 1) at full exposure through each LED, front-end gain 1.0, centre of line.
constexpr double kLedWhite[3] = {212.0 * 256, 200.0 * 256, 190.0 * 256};
constexpr double kFullExposureSeconds = 0.002697272;  // the driver's 100 % exposure
constexpr uint8_t kBackingByte = 230;                  // the plate facing the sensor, 0.9 of white

// USB identity and board defaults.
constexpr uint16_t kVendorId = 0x4F3D;
constexpr uint16_t kProductId = 0x7C2A;
constexpr uint16_t kBcdDevice = 0x0100;
constexpr uint16_t kLanguageId = 0x0409;
constexpr uint32_t kDefaultDateCode = 0x20051021;
constexpr uint16_t kDefaultWord4 = 0x0001;
constexpr uint8_t kUsbModeHighSpeed = 0x00;  // bit 3 set would mean full speed
constexpr uint8_t kUsbModeFullSpeed = 0x08;

}  // namespace hw
}  // namespace quarnsim
