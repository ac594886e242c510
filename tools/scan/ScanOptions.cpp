/*
 * Reads the command line into a ScanOptions in one pass from left to right, and holds the help
 * text. ParseScanOptions writes each argument straight into the caller's struct, so an option not
 * given keeps the value it had there and a repeated one takes its last value. The first bad
 * argument ends the parse with a message in *error and the struct part filled.
 */
#include "tools/scan/ScanOptions.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The count of 4 rejects a list with a number missing, and a NaN fails the comparisons. Width may
// be 0, which asks for the whole sensor line, but length must be above 0. The numbers land in the
// request before they are checked, so the area means nothing after false.
bool ParseArea(const std::string& text, ScanRequest* r)
{
    return std::sscanf(text.c_str(), "%lf,%lf,%lf,%lf", &r->left, &r->top, &r->width, &r->length) == 4 &&
           r->left >= 0 && r->top >= 0 && r->width >= 0 && r->length > 0;
}

}  // namespace

const char* ScanUsage()
{
    return "usage: quarnscan [--dpi N] [--mode color|gray|lineart] [--bits 8] [--area LEFT,TOP,WIDTH,LENGTH]\n"
           "                 [--calibrate | --calibrate-only | --calibrate-if-needed] [--expect chart|FILE\n"
           "                 [--expected-out FILE]] [--out FILE]\n"
           "  --calibrate-if-needed calibrates on the sheet inserted only when the scanner reports itself\n"
           "  not calibrated, and scans nothing\n"
           "  area in inches (width 0: the whole sensor line); default 300 dpi colour, the whole line,\n"
           "  11 in, into page.bmp; a .pnm/.ppm/.pgm/.pbm name writes PNM\n"
           "  samples are 8 bits a channel (line art 1 bit a pixel): the library offers no 16-bit samples\n";
}

bool ParseScanOptions(const std::vector<std::string>& args, ScanOptions* o, std::string* error)
{
    const auto usage = [&] {
        *error = ScanUsage();
        return false;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option that takes a value matches only when another argument follows, so a trailing
        // "--dpi" drops through the chain to the usage error.
        const bool more = i + 1 < args.size();
        if (a == "--dpi" && more) {
            o->request.dpi = std::atoi(args[++i].c_str());
        } else if (a == "--mode" && more) {
            const std::string& m = args[++i];
            if (m == "color" || m == "colour")
                o->request.mode = ScanMode::Color;
            else if (m == "gray" || m == "grey")
                o->request.mode = ScanMode::Gray;
            else if (m == "lineart")
                o->request.mode = ScanMode::LineArt;
            else
                return usage();
        } else if (a == "--bits" && more) {
            // Bits per channel follow the colour mode and cannot be written.
            const std::string& bits = args[++i];
            if (bits == "16") {
                *error = "16-bit samples are not offered by the library: it delivers 8 bits a channel in colour "
                         "and grey, 1 bit a pixel in line art (--bits 8 or no --bits)";
                return false;
            }
            if (bits != "8")
                return usage();
        } else if (a == "--area" && more) {
            if (!ParseArea(args[++i], &o->request))
                return usage();
        } else if (a == "--calibrate") {
            o->calibrate = true;
        } else if (a == "--calibrate-if-needed") {
            // Implies the other two flags, so the option works alone.
            o->calibrate = o->calibrateOnly = o->ifNeeded = true;
        } else if (a == "--calibrate-only") {
            o->calibrate = o->calibrateOnly = true;
        } else if (a == "--expect" && more) {
            o->expect = args[++i];
        } else if (a == "--expected-out" && more) {
            o->expectedOut = args[++i];
        } else if (a == "--out" && more) {
            o->out = args[++i];
        } else {
            return usage();
        }
    }
    return true;
}
