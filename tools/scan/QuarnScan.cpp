// quarnscan: one sheet from the scanner into a BMP or PNM file, through QUARNLLD.DLL as a front
// end would use it; with --expect it also prints how closely the scan reproduces the sheet.
#include <cstdio>
#include <string>
#include <vector>

#include "sim/model/Page.h"
#include "tools/scan/Fidelity.h"
#include "tools/scan/ScanOptions.h"
#include "tools/scan/ScanSession.h"

// Runs the steps in order: options, optional calibration, scan, file, optional comparison. Exit
// status 2 means a bad command line, 1 a failed step, 0 success.
int main(int argc, char** argv)
{
    ScanOptions options;
    std::string error;
    if (!ParseScanOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
        // Usage text is printed as it stands; other messages get the program's name in front.
        if (error.rfind("usage:", 0) == 0)
            std::fputs(error.c_str(), stderr);
        else
            std::fprintf(stderr, "quarnscan: %s\n", error.c_str());
        return 2;
    }
    const ScanRequest& request = options.request;
    const std::string& out = options.out;
    const std::string& expect = options.expect;
    const std::string& expectedOut = options.expectedOut;
    const bool calibrate = options.calibrate, calibrateOnly = options.calibrateOnly;

    ScanSession session;
    if (!session.Load() || !session.Open()) {
        std::fprintf(stderr, "quarnscan: %s\n", session.Error().c_str());
        return 1;
    }
    // On a calibrated scanner this ends the run with success before anything is scanned.
    if (options.ifNeeded) {
        bool calibrated = true;
        if (!session.IsCalibrated(&calibrated)) {
            std::fprintf(stderr, "quarnscan: %s\n", session.Error().c_str());
            return 1;
        }
        if (calibrated)
            return 0;
        // A first scan on a scanner never calibrated comes out washed out: calibrate first.
        std::printf("the scanner is not calibrated: calibrating first on the calibration sheet\n");
    }
    if (calibrate) {
        std::string how;
        if (!session.Calibrate(&how)) {
            std::fprintf(stderr, "quarnscan: %s\n", session.Error().c_str());
            return 1;
        }
        std::printf("calibrated: %s\n", how.c_str());
        // With calibrateOnly the run stops here, so no output file is written.
        if (calibrateOnly)
            return 0;
    }
    ScanImage image;
    // Scan fills in the tone settings, and MeasureFidelity needs them to work out the levels the
    // scan should read.
    ToneSettings tone;
    if (!session.Scan(request, &image, &tone)) {
        std::fprintf(stderr, "quarnscan: %s\n", session.Error().c_str());
        return 1;
    }
    // The image is already in memory, so the scanner is let go before the file is written and the
    // slow comparison runs.
    session.Close();
    if (!WriteImageFile(image, out, FormatForPath(out), &error)) {
        std::fprintf(stderr, "quarnscan: %s\n", error.c_str());
        return 1;
    }
    std::printf("scanned: %d x %d pixels at %d dpi\n", image.width, image.height, image.dpi);
    // A failed eject does not cost the user the picture: the file is already written, the
    // comparison still runs, and only the exit status turns to 1.
    int status = 0;
    if (!session.EjectError().empty()) {
        std::fprintf(stderr, "quarnscan: %s\n", session.EjectError().c_str());
        status = 1;
    }
    std::printf("file: %s\n", out.c_str());
    if (!expect.empty()) {
        // LoadSheet takes an empty name as the built-in chart, so the word "chart" is turned into
        // one; anything else is a page file.
        auto sheet = LoadSheet(expect == "chart" ? std::string() : expect, &error);
        if (!sheet) {
            std::fprintf(stderr, "quarnscan: %s\n", error.c_str());
            return 1;
        }
        ScanImage wanted;
        // Passing null when no expected image was asked for spares MeasureFidelity building and
        // copying one for each placement phase it tries.
        const FidelityResult f = MeasureFidelity(image, *sheet, tone, expectedOut.empty() ? nullptr : &wanted);
        // The wanted image is filled only for a valid result; line art, for example, gives just a
        // note, which is printed below without changing the exit status.
        if (f.valid && !expectedOut.empty() && !WriteImageFile(wanted, expectedOut, FormatForPath(expectedOut), &error)) {
            std::fprintf(stderr, "quarnscan: %s\n", error.c_str());
            return 1;
        }
        if (f.valid)
            std::printf("fidelity: %.1f dB PSNR, %.1f dB with the tone fitted (rms %.2f; sheet found %d lines, %d pixels "
                        "from the frame; %.1f %% left out as finer than the resolution holds; target 35 dB)\n",
                        f.psnr, f.toneFittedPsnr, f.rms, f.shiftY, f.shiftX, f.leftOut * 100);
        else
            std::printf("fidelity: %s\n", f.note.c_str());
    }
    return status;
}
