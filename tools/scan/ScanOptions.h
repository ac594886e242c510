// quarnscan's command line: what to scan, where to write it, what to compare it with.
#pragma once

#include <string>
#include <vector>

#include "tools/scan/ScanSession.h"

struct ScanOptions {
    ScanRequest request;
    std::string out = "page.bmp";
    std::string expect, expectedOut;
    bool calibrate = false, calibrateOnly = false;
    bool ifNeeded = false;  // --calibrate-if-needed: calibrate only a scanner not calibrated
};

const char* ScanUsage();

// The arguments after the program name; false with *error set (for a bad argument, the usage).
bool ParseScanOptions(const std::vector<std::string>& args, ScanOptions* options, std::string* error);
