// How closely a scan reproduces its sheet: the sheet resampled to the scan's resolution and area,
// taken through the levels a calibrated scanner aims at and the tone curve the scan programmed,
// compared as a PSNR, leaving out what a scan at that resolution cannot hold (detail finer than
// half its resolution). The vertical and horizontal placement of the sheet is found by search, as
// where the paper path stops the sheet is the scanner's business, not the image's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/scan/ScanImage.h"
#include "tools/scan/ScanSession.h"

namespace quarnsim {
class Page;
}

struct FidelityResult {
    bool valid = false;
    double psnr = 0.0;       // dB
    double rms = 0.0;        // of 255
    // After one tone mapping per channel fitted to the whole page (so a global offset, gain or
    // gamma error does not count): what only per-pixel calibration can mend.
    double toneFittedPsnr = 0.0;
    // Share of the pixels left out: the sheet holds detail there finer than half the resolution.
    double leftOut = 0.0;
    int shiftX = 0, shiftY = 0;  // placement found, pixels and lines at the scan's resolution
    std::string note;
};

// The controller's 256-entry table for a tone curve, empty when the curve is the identity.
std::vector<uint16_t> ControllerTable(const ToneSettings& tone);
// What a calibrated scan of sheet value c (0..255) reads through that table.
uint8_t ExpectedLevel(int c, const std::vector<uint16_t>& table, bool invert);

// The built-in chart, or a page file (PNM or BMP) as the simulator decodes it; null with *error.
std::unique_ptr<quarnsim::Page> LoadSheet(const std::string& pageFile, std::string* error);

// *expected (optional) gets the image the scan is measured against, placed as found.
FidelityResult MeasureFidelity(const ScanImage& scan, const quarnsim::Page& sheet, const ToneSettings& tone,
                               ScanImage* expected = nullptr);
