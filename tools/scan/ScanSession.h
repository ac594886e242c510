// The driver library as a front end sees it: QUARNLLD.DLL loaded by name, the SI_ functions bound
// by name, one sheet scanned through properties, start, read and end.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "client/binding/LibraryBinder.h"
#include "core/api/QuarnLLD.h"
#include "tools/scan/ScanImage.h"

struct ScanRequest {
    int dpi = 300;
    ScanMode mode = ScanMode::Color;
    double left = 0.0, top = 0.0;  // inches from the sensor's first pixel and the scan's first line
    double width = 0.0;            // inches; 0 is the whole sensor line
    double length = 11.0;          // inches
};

// Tone settings as the library reported them at scan start.
struct ToneSettings {
    float gamma = 1.0f;
    int shadow = 0, highlight = 255, brightness = 0, contrast = 0, invert = 0;
};

// The tone a front end's scan used: the current tone properties of the driver library already
// loaded in this process under that name (or path); the defaults when it cannot be bound.
ToneSettings LibraryTone(const char* library);

class ScanSession {
public:
    ScanSession() = default;
    ~ScanSession();
    ScanSession(const ScanSession&) = delete;
    ScanSession& operator=(const ScanSession&) = delete;

    // Loads the library and binds every SI_ function; false with Error() set.
    bool Load(const char* library = "QUARNLLD.DLL");
    bool Open(const char* name = "Quarn__");
    void Close();

    // SI_IsCalibrated; false with Error() set when the library cannot tell.
    bool IsCalibrated(bool* calibrated);
    // SI_Calibrate; true for a black-and-white or a white-only calibration.
    bool Calibrate(std::string* outcome = nullptr);
    // Sets up the request, scans one sheet into *image and ejects it. The sheet is ejected and
    // the scan ended on failures too. A failed eject after a whole page does not fail the scan:
    // EjectError() tells it.
    bool Scan(const ScanRequest& request, ScanImage* image, ToneSettings* tone = nullptr);
    const std::string& EjectError() const { return ejectError_; }

    // The last failure: what was attempted, the result code and the library's text.
    const std::string& Error() const { return error_; }
    int32_t LastResult() const { return lastResult_; }
    std::string DataDirectory();

#define QUARN_SESSION_POINTER(name, args) name##_fn name = nullptr;
    QUARN_SI_FUNCTIONS(QUARN_SESSION_POINTER)
#undef QUARN_SESSION_POINTER

    bool GetInt(int id, int32_t* value);
    bool GetFloat(int id, float* value);
    bool SetInt(int id, int32_t value);

private:
    bool Fail(const std::string& what, int32_t result);

    quarn::client::BoundLibrary lib_;
    bool open_ = false;
    std::string error_, ejectError_;
    int32_t lastResult_ = 0;
};
