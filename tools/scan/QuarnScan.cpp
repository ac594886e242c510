// quarnscan: one sheet from the scanner into a BMP or PNM file, through QUARNLLD.DLL as a front
// end would use it; with --expect it also prints how closely the scan reproduces the sheet.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/model/Page.h"
#include "tools/scan/Fidelity.h"
#include "tools/scan/ScanSession.h"

namespace {

void Usage()
{
    std::fprintf(stderr,
                 "usage: quarnscan [--dpi N] [--mode color|gray|lineart] [--bits 8|16] [--area LEFT,TOP,WIDTH,LENGTH]\n"
                 "                 [--calibrate | --calibrate-only] [--expect chart|FILE [--expected-out FILE]] [--out FILE]\n"
                 "  area in inches (width 0: the whole sensor line); default 300 dpi colour, the whole line,\n"
                 "  11 in, into page.bmp; a .pnm/.ppm/.pgm/.pbm name writes PNM\n");
}

bool ParseArea(const char* text, ScanRequest* r)
{
    return std::sscanf(text, "%lf,%lf,%lf,%lf", &r->left, &r->top, &r->width, &r->length) == 4 && r->left >= 0 &&
           r->top >= 0 && r->width >= 0 && r->length > 0;
}

}  // namespace

int main(int argc, char** argv)
{
    ScanRequest request;
    std::string out = "page.bmp", expect, expectedOut;
    bool calibrate = false, calibrateOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--dpi" && more) {
            request.dpi = std::atoi(argv[++i]);
        } else if (a == "--mode" && more) {
            const std::string m = argv[++i];
            if (m == "color" || m == "colour")
                request.mode = ScanMode::Color;
            else if (m == "gray" || m == "grey")
                request.mode = ScanMode::Gray;
            else if (m == "lineart")
                request.mode = ScanMode::LineArt;
            else
                return Usage(), 2;
        } else if (a == "--bits" && more) {
            request.bits = std::atoi(argv[++i]);
            if (request.bits != 8 && request.bits != 16)
                return Usage(), 2;
        } else if (a == "--area" && more) {
            if (!ParseArea(argv[++i], &request))
                return Usage(), 2;
        } else if (a == "--calibrate") {
            calibrate = true;
        } else if (a == "--calibrate-only") {
            calibrate = calibrateOnly = true;
        } else if (a == "--expect" && more) {
            expect = argv[++i];
        } else if (a == "--expected-out" && more) {
            expectedOut = argv[++i];
        } else if (a == "--out" && more) {
            out = argv[++i];
        } else {
            return Usage(), 2;
        }
    }

    ScanSession session;
    if (!session.Load() || !session.Open()) {
        std::fprintf(stderr, "quarnscan: %s\n", session.Error().c_str());
        return 1;
    }
    if (calibrate) {
        std::string how;
        if (!session.Calibrate(&how)) {
            std::fprintf(stderr, "quarnscan: %s\n", session.Error().c_str());
            return 1;
        }
        std::printf("calibrated: %s\n", how.c_str());
        if (calibrateOnly)
            return 0;
    }
    ScanImage image;
    ToneSettings tone;
    if (!session.Scan(request, &image, &tone)) {
        std::fprintf(stderr, "quarnscan: %s\n", session.Error().c_str());
        return 1;
    }
    session.Close();
    std::string error;
    if (!WriteImageFile(image, out, FormatForPath(out), &error)) {
        std::fprintf(stderr, "quarnscan: %s\n", error.c_str());
        return 1;
    }
    std::printf("scanned: %d x %d pixels at %d dpi\n", image.width, image.height, image.dpi);
    int status = 0;
    if (!session.EjectError().empty()) {
        std::fprintf(stderr, "quarnscan: %s\n", session.EjectError().c_str());
        status = 1;
    }
    std::printf("file: %s\n", out.c_str());
    if (!expect.empty()) {
        auto sheet = LoadSheet(expect == "chart" ? std::string() : expect, &error);
        if (!sheet) {
            std::fprintf(stderr, "quarnscan: %s\n", error.c_str());
            return 1;
        }
        ScanImage wanted;
        const FidelityResult f = MeasureFidelity(image, *sheet, tone, expectedOut.empty() ? nullptr : &wanted);
        if (f.valid && !expectedOut.empty() && !WriteImageFile(wanted, expectedOut, FormatForPath(expectedOut), &error)) {
            std::fprintf(stderr, "quarnscan: %s\n", error.c_str());
            return 1;
        }
        if (f.valid)
            std::printf("fidelity: %.1f dB PSNR (rms %.2f; sheet found %d lines, %d pixels from the frame; target 35 dB)\n",
                        f.psnr, f.rms, f.shiftY, f.shiftX);
        else
            std::printf("fidelity: %s\n", f.note.c_str());
    }
    return status;
}
