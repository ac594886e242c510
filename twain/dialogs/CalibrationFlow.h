// The two flows around the scanner's maintenance functions: the calibration or cleaning run with
// its prompt, paper check and result message, and the check before a scan without the sheet.
#pragma once

#include <windows.h>

#include "twain/ds/ScannerLink.h"

namespace quarn::twain {

enum class PromptKind { CalibrateOrClean = 0, CalibrateOnly = 1, CleanOnly = 2 };
// The prompt's caption: the product word, or row 22 "Calibration Page".
enum class PromptCaption { Product = 1, CalibrationPage = 0 };

// Prompts (asking again once when the paper is missing), then calibrates or cleans. True when a
// calibration succeeded, fully or white-only, or a cleaning ran.
bool RunCalibrationFlow(ScannerLink& link, HWND parent, PromptKind kind, PromptCaption caption);

// An uncalibrated scanner is calibrated first; then the page is asked for. True when the scan may
// go ahead.
bool PreScanCheck(ScannerLink& link, HWND parent);

}  // namespace quarn::twain
