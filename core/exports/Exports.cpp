// The exported face of the driver library: plain values in, result codes out. Inside, failures
// travel as exceptions; none crosses this boundary.
#include <cmath>
#include <cstring>
#include <string>

#include "core/api/PropertyRecord.h"
#include "core/api/QuarnLLD.h"
#include "core/api/QuarnProps.h"
#include "core/log/Log.h"
#include "core/os/OSMutex.h"
#include "core/os/OSTime.h"
#include "core/pipeline/ImagePipeline.h"
#include "core/port/DeviceIOException.h"
#include "core/property/Property.h"
#include "core/scanner/Calibrator.h"
#include "core/scanner/Scanner.h"
#include "core/scanner/ScannerFactory.h"

namespace {

using sirecord::CurrentSlot;
using sirecord::Describe;
using sirecord::GetInt;
using sirecord::SlotFloat;
using sirecord::SlotInt;

struct ResultText {
    int32_t code;
    char text[80];
};

// Front ends show these texts; the end row closes the walk.
const ResultText kResultTexts[] = {
    {SI_OK, "Operation completed successfully."},
    {SI_ERR_UNKNOWN_SCANNER, "The scanner name specified is not recognized."},
    {SI_ERR_NO_HARDWARE, "The scanner hardware was not detected."},
    {SI_ERR_INVALID_PARAMETER, "A parameter was invalid."},
    {SI_ERR_ALREADY_OPEN, "Attempt to open the interface when it is already open."},
    {SI_ERR_NOT_OPEN, "The scanner interface is not open."},
    {SI_ERR_CALIBRATION_FILE, "The file system did not allow access to the calibration file."},
    {SI_ERR_BUSY, "The scanner is busy."},
    {SI_END_OF_PAGE, "There is no more image data for this page"},
    {SI_ERR_NO_SCAN, "Tried to read image data without starting a scan."},
    {SI_ERR_COMMUNICATION, "Error communicating with the scanner."},
    {SI_ERR_UNKNOWN, "Unknown error."},
    {SI_ERR_CALIBRATION_FAILED, "The scanner could not be calibrated."},
    {SI_ERR_INIT_FAILED, "There was a failure initializing the scanner."},
    {SI_CALIBRATED_WHITE_ONLY, "The scanner has been successfully calibrated with a white-only target."},
    {SI_ERR_CANCELLED, "The user cancelled the operation."},
    {SI_ERR_PROPERTY_NOT_SUPPORTED, "The property specified is not supported."},
    {SI_ERR_INVALID_PROPERTY_VALUE, "The property value specified was invalid."},
    {SI_ERR_PROPERTY_READ_ONLY, "Attempt to write to a property that is has read-only access."},
    {-1, ""},
};
const char kNoErrorText[] = "No error text available.";

// Mutex waits, in milliseconds.
constexpr int32_t kScanMutexWait = 2000;
constexpr int32_t kCalMutexWaitCalibrate = 5000;
constexpr int32_t kCalMutexWaitPaper = 1000;

// Deleted last at unload: the pipeline and the mutexes below are destroyed before it.
struct ScannerHolder {
    Scanner* scanner = nullptr;
    ~ScannerHolder() { delete scanner; }
};

// One interface per process. No lock: callers serialise on the named mutexes.
struct SIInterfaceState {
    bool open = false;
    bool busy = false;
    int32_t lastResult = SI_OK;
};

ScannerHolder gScanner;
SIInterfaceState gState;
ImagePipeline gPipeline;
OSMutex gCalMutex;
OSMutex gScanMutex;

int32_t Store(int32_t result)
{
    gState.lastResult = result;
    return result;
}

bool Sticky()
{
    return gState.lastResult == SI_ERR_COMMUNICATION;
}

// Busy and a request the hardware cannot carry out (a line wider than the controller takes)
// keep their codes; every other transport failure is a communication failure.
int32_t DeviceCode(const DeviceIOException& e)
{
    const int32_t code = e.GetCode();
    return code == SI_ERR_BUSY || code == SI_ERR_INVALID_PARAMETER ? code : SI_ERR_COMMUNICATION;
}

// Runs one call into the scanner, the pipeline or a property and maps what it throws.
template <typename Body>
int32_t Guarded(Body&& body)
{
    try {
        return body();
    } catch (const DeviceIOException& e) {
        return DeviceCode(e);
    } catch (...) {
        return SI_ERR_UNKNOWN;
    }
}

// -1 is a time-out (busy); anything else but 0 a failure of the wait.
int32_t LockResult(int32_t lock)
{
    return lock == 0 ? SI_OK : lock == -1 ? SI_ERR_BUSY : SI_ERR_UNKNOWN;
}

void DeleteScanner()
{
    delete gScanner.scanner;
    gScanner.scanner = nullptr;
}

// The feed and clean frame: the whole operation runs under the ScanMutex, refused during a scan
// or a calibration.
template <typename Body>
int32_t FeedFrame(Body&& body)
{
    if (!gState.open)
        return Store(SI_ERR_NOT_OPEN);
    if (Sticky())
        return Store(SI_ERR_COMMUNICATION);
    const int32_t lock = LockResult(gScanMutex.Lock(kScanMutexWait));
    if (lock != SI_OK)
        return Store(lock);
    if (gState.busy) {
        gScanMutex.Unlock();
        return Store(SI_ERR_BUSY);
    }
    const int32_t result = Guarded(body);
    gScanMutex.Unlock();
    return Store(result);
}






int32_t SetIntValue(uint16_t id, int32_t value)
{
    const SIProperty p = sirecord::Single(id, SI_TYPE_INT, value);
    return SI_SetProperty(&p);
}

int32_t SetFloatValue(uint16_t id, float value)
{
    const SIProperty p = sirecord::Single(id, SI_TYPE_FLOAT, value);
    return SI_SetProperty(&p);
}

// The feed rate of cleaning, in inches per second, clamped into the property's range.
float CleaningFeedRate()
{
    constexpr float kRate = 1.37f;
    SIProperty p;
    if (Describe(SI_PROP_FEED_RATE, &p) != SI_OK || p.container != SI_CONTAINER_RANGE)
        return kRate;
    const float lo = SlotFloat(p, 0), hi = SlotFloat(p, 1);
    return kRate < lo ? lo : kRate > hi ? hi : kRate;
}

// Cleaning: back and forth over the cleaning sheet through the library's own exports, so every
// step takes the ScanMutex again (recursively) and stores its own result.
int32_t CleaningCycle(SIProgressCallback progress)
{
    int32_t optical = 0, yResolution = 0, yOffset = 0, direction = 0;
    SIProperty feedRate;
    int32_t saved = GetInt(SI_PROP_OPTICAL_RESOLUTION, &optical);
    if (saved == SI_OK)
        saved = GetInt(SI_PROP_Y_RESOLUTION, &yResolution);
    if (saved == SI_OK)
        saved = GetInt(SI_PROP_Y_OFFSET, &yOffset);
    if (saved == SI_OK)
        saved = Describe(SI_PROP_FEED_RATE, &feedRate);
    if (saved == SI_OK)
        saved = GetInt(SI_PROP_REVERSE_FEED, &direction);
    // Nothing has moved yet, and what could not be saved could not be put back.
    if (saved != SI_OK)
        return saved;

    SetIntValue(SI_PROP_Y_RESOLUTION, optical);
    SetIntValue(SI_PROP_Y_OFFSET, 2 * optical);
    SetFloatValue(SI_PROP_FEED_RATE, CleaningFeedRate());
    SetIntValue(SI_PROP_REVERSE_FEED, 0);

    auto cycle = [&]() -> int32_t {
        int32_t result = SI_Feed();
        if (result != SI_OK)
            return result;
        int32_t percent = 10;
        if (progress != nullptr && progress(percent) == 0)
            return SI_ERR_CANCELLED;
        SetIntValue(SI_PROP_Y_OFFSET, optical / 2);
        for (int round = 0; round < 5; ++round) {
            if ((result = SI_Feed()) != SI_OK)
                return result;
            percent += 8;
            if (progress != nullptr && progress(percent) == 0)
                return SI_ERR_CANCELLED;
            OSSleep(100);
            SetIntValue(SI_PROP_REVERSE_FEED, 1);
            result = SI_Feed();
            SetIntValue(SI_PROP_REVERSE_FEED, 0);
            if (result != SI_OK)
                return result;
            percent += 8;
            if (progress != nullptr && progress(percent) == 0)
                return SI_ERR_CANCELLED;
            OSSleep(100);
        }
        if (progress != nullptr && progress(100) == 0)
            return SI_ERR_CANCELLED;
        return SI_OK;
    };
    const int32_t result = cycle();

    SI_FeedPaperOut();
    SetIntValue(SI_PROP_Y_RESOLUTION, yResolution);
    SetIntValue(SI_PROP_Y_OFFSET, yOffset);
    SetFloatValue(SI_PROP_FEED_RATE, SlotFloat(feedRate, CurrentSlot(feedRate)));
    SetIntValue(SI_PROP_REVERSE_FEED, direction);
    return result;
}

int32_t CalibrationResult(int32_t calibrator)
{
    switch (calibrator) {
    case Calibrator::kCalibrated:
        return SI_OK;
    case Calibrator::kCalibratedWhiteOnly:
        return SI_CALIBRATED_WHITE_ONLY;
    case Calibrator::kFileNotAccessible:
        return SI_ERR_CALIBRATION_FILE;
    case Calibrator::kCancelled:
        return SI_ERR_CANCELLED;
    default:
        return SI_ERR_CALIBRATION_FAILED;
    }
}

}  // namespace

ImagePipeline& GetImagePipeline()
{
    return gPipeline;
}

extern "C" {

int32_t SIAPI SI_OpenInterface(const char* name)
{
    if (gState.open)
        return Store(SI_ERR_ALREADY_OPEN);
    if (name == nullptr)
        return Store(SI_ERR_INVALID_PARAMETER);

    OpenScanLog(kScanLogDebugger);
    const std::string fullName(name);
    const std::string baseName = ScannerNameWithoutSuffix(fullName);

    int32_t result;
    try {
        result = OpenScanner(fullName, gScanner.scanner);
    } catch (const DeviceIOException& e) {
        result = DeviceCode(e);
    } catch (...) {
        result = SI_ERR_INIT_FAILED;
    }
    if (result != SI_OK) {
        CloseScanLog();
        return Store(result);
    }

    bool piped = false;
    try {
        piped = gPipeline.Open(gScanner.scanner);
    } catch (...) {
        piped = false;
    }
    if (!piped) {
        DeleteScanner();
        CloseScanLog();
        return Store(SI_ERR_INIT_FAILED);
    }
    if (!gScanMutex.Create((baseName + "Scan").c_str(), true)) {
        gPipeline.Close();
        DeleteScanner();
        CloseScanLog();
        return Store(SI_ERR_INIT_FAILED);
    }
    if (!gCalMutex.Create((baseName + "Cal").c_str(), true)) {
        gScanMutex.Close();
        gPipeline.Close();
        DeleteScanner();
        CloseScanLog();
        return Store(SI_ERR_INIT_FAILED);
    }
    // A scan or feed that a process dying mid-way left running keeps the device busy for good:
    // end it as a scan's own end does. One whose process lives holds the ScanMutex and goes on.
    if (gScanner.scanner->LeftRunning() && gScanMutex.Lock(0) == 0) {
        Guarded([] {
            gScanner.scanner->EndScan();
            return int32_t(SI_OK);
        });
        gScanMutex.Unlock();
    }
    gState.open = true;
    return Store(SI_OK);
}

int32_t SIAPI SI_CloseInterface(void)
{
    if (!gState.open)
        return Store(SI_ERR_NOT_OPEN);
    // A scan still running holds the ScanMutex on its thread; give that hold back, or no other
    // process could scan until this thread ends.
    if (gState.busy)
        gScanMutex.Unlock();
    gPipeline.Close();
    DeleteScanner();
    gCalMutex.Close();
    gScanMutex.Close();
    CloseScanLog();
    gState.open = false;
    gState.busy = false;
    return Store(SI_OK);
}

int32_t SIAPI SI_GetProperty(SIProperty* property)
{
    if (!gState.open)
        return Store(SI_ERR_NOT_OPEN);
    if (property == nullptr)
        return Store(SI_ERR_INVALID_PARAMETER);
    if (Sticky())
        return Store(SI_ERR_COMMUNICATION);
    return Store(Guarded([&] {
        Property* p = gPipeline.FindProperty(static_cast<uint16_t>(property->id));
        if (p == nullptr)
            return int32_t(SI_ERR_PROPERTY_NOT_SUPPORTED);
        p->Describe(property);
        return int32_t(SI_OK);
    }));
}

int32_t SIAPI SI_SetProperty(const SIProperty* property)
{
    if (!gState.open)
        return Store(SI_ERR_NOT_OPEN);
    if (Sticky())
        return Store(SI_ERR_COMMUNICATION);
    if (property == nullptr)
        return Store(SI_ERR_INVALID_PARAMETER);
    return Store(Guarded([&] {
        Property* p = gPipeline.FindProperty(static_cast<uint16_t>(property->id));
        if (p == nullptr)
            return int32_t(SI_ERR_PROPERTY_NOT_SUPPORTED);
        return int32_t(p->Apply(property) ? SI_OK : SI_ERR_INVALID_PROPERTY_VALUE);
    }));
}

int32_t SIAPI SI_GetLastError(void)
{
    return gState.lastResult;
}

int32_t SIAPI SI_GetLastErrorText(const char** text)
{
    if (text == nullptr)
        return SI_ERR_INVALID_PARAMETER;
    *text = kNoErrorText;
    for (const ResultText* row = kResultTexts; row->code != -1; ++row)
        if (row->code == gState.lastResult) {
            *text = row->text;
            break;
        }
    return SI_OK;
}

int32_t SIAPI SI_StartScan(void)
{
    if (!gState.open)
        return Store(SI_ERR_NOT_OPEN);
    if (Sticky())
        return Store(SI_ERR_COMMUNICATION);
    if (gState.busy)
        return Store(SI_ERR_BUSY);
    const int32_t lock = LockResult(gScanMutex.Lock(kScanMutexWait));
    if (lock != SI_OK)
        return Store(lock);
    const int32_t result = Guarded([] { return int32_t(gPipeline.Start() ? SI_OK : SI_ERR_UNKNOWN); });
    if (result != SI_OK) {
        gScanMutex.Unlock();
        return Store(result);
    }
    // The ScanMutex stays with this thread until the scan ends.
    gState.busy = true;
    return Store(SI_OK);
}

int32_t SIAPI SI_ReadImageData(uint8_t* buffer, uint32_t lines, uint32_t side, int32_t* linesRead)
{
    if (!gState.open)
        return Store(SI_ERR_NOT_OPEN);
    if (!gState.busy)
        return Store(SI_ERR_NO_SCAN);
    if (linesRead == nullptr || buffer == nullptr || side > 1)
        return Store(SI_ERR_INVALID_PARAMETER);
    if (Sticky())
        return Store(SI_ERR_COMMUNICATION);
    if (lines == 0) {
        *linesRead = 0;
        return Store(SI_OK);
    }
    try {
        int32_t count = 0;
        const int32_t result = gPipeline.Read(buffer, lines, side, &count);
        if (result == SI_OK || result == SI_END_OF_PAGE)
            *linesRead = count;
        return Store(result);
    } catch (const DeviceIOException& e) {
        // The transfer is lost: the scan ends here, without ending the pipeline.
        gScanMutex.Unlock();
        gState.busy = false;
        return Store(DeviceCode(e));
    } catch (...) {
        return Store(SI_ERR_UNKNOWN);
    }
}

int32_t SIAPI SI_EndScan(void)
{
    if (!gState.open)
        return Store(SI_ERR_NOT_OPEN);
    if (!gState.busy)
        return Store(SI_OK);
    if (Sticky())
        return Store(SI_ERR_COMMUNICATION);
    const int32_t result = Guarded([] {
        gPipeline.End();
        return int32_t(SI_OK);
    });
    gScanMutex.Unlock();
    gState.busy = false;
    return Store(result);
}

int32_t SIAPI SI_GetScannerStatus(int32_t* status)
{
    if (!gState.open)
        return Store(SI_ERR_NOT_OPEN);
    if (status == nullptr)
        return Store(SI_ERR_INVALID_PARAMETER);
    if (Sticky()) {
        *status = 0;
        return Store(SI_ERR_COMMUNICATION);
    }
    if (gState.busy) {
        *status = 2;
        return Store(SI_OK);
    }
    // A probe that never blocks: whoever holds the ScanMutex is scanning.
    const int32_t lock = gScanMutex.Lock(0);
    if (lock == -1) {
        *status = 2;
        return Store(SI_OK);
    }
    if (lock != 0)
        return Store(SI_ERR_UNKNOWN);
    gScanMutex.Unlock();
    try {
        const int32_t s = gScanner.scanner->GetStatus();
        *status = s == 1 ? 1 : s == 2 ? 2 : 0;
        return Store(SI_OK);
    } catch (const DeviceIOException& e) {
        *status = e.GetCode() == SI_ERR_BUSY ? 2 : 0;
        return Store(SI_OK);
    } catch (...) {
        return Store(SI_ERR_UNKNOWN);
    }
}

int32_t SIAPI SI_GetPaperStatus(int32_t* present)
{
    if (!gState.open)
        return Store(SI_ERR_NOT_OPEN);
    if (present == nullptr)
        return Store(SI_ERR_INVALID_PARAMETER);
    if (Sticky())
        return Store(SI_ERR_COMMUNICATION);
    // A calibration in another process delays the answer by at most the wait; it does not stop it.
    const int32_t lock = gCalMutex.Lock(kCalMutexWaitPaper);
    if (lock != 0 && lock != -1)
        return Store(SI_ERR_UNKNOWN);
    const int32_t result = Guarded([&] { return gScanner.scanner->GetPaperStatus(present); });
    if (lock == 0)
        gCalMutex.Unlock();
    return Store(result);
}

int32_t SIAPI SI_GetButtonStatus(uint32_t button, int32_t* pressed)
{
    if (!gState.open)
        return Store(SI_ERR_NOT_OPEN);
    if (pressed == nullptr)
        return Store(SI_ERR_INVALID_PARAMETER);
    if (Sticky())
        return Store(SI_ERR_COMMUNICATION);
    return Store(Guarded([&] { return gScanner.scanner->GetButtonStatus(button, pressed); }));
}

int32_t SIAPI SI_Reset(void)
{
    if (!gState.open)
        return Store(SI_ERR_NOT_OPEN);
    if (Sticky())
        return Store(SI_ERR_COMMUNICATION);
    return Store(Guarded([] {
        gPipeline.Reset();
        gScanner.scanner->Reset();
        return int32_t(SI_OK);
    }));
}

int32_t SIAPI SI_Diagnostic(uint32_t code, SIDiagnosticData* data)
{
    if (!gState.open)
        return Store(SI_ERR_NOT_OPEN);
    if (data == nullptr)
        return Store(SI_ERR_INVALID_PARAMETER);
    if (Sticky())
        return Store(SI_ERR_COMMUNICATION);
    return Store(Guarded([&] { return gScanner.scanner->Diagnostic(code, data); }));
}

int32_t SIAPI SI_GetEvent(SIEvent* event)
{
    if (!gState.open)
        return Store(SI_ERR_NOT_OPEN);
    if (event == nullptr)
        return Store(SI_ERR_INVALID_PARAMETER);
    // Decoding throws nothing; the handler is only there so that nothing ever crosses.
    return Store(Guarded([&] { return int32_t(gScanner.scanner->DecodeEvent(event) ? SI_OK : SI_ERR_UNKNOWN); }));
}

int32_t SIAPI SI_IsCalibrated(int32_t* calibrated)
{
    if (!gState.open)
        return Store(SI_ERR_NOT_OPEN);
    if (calibrated == nullptr)
        return Store(SI_ERR_INVALID_PARAMETER);
    return Store(Guarded([&] {
        *calibrated = gScanner.scanner->IsCalibrated() ? 1 : 0;
        return int32_t(SI_OK);
    }));
}

int32_t SIAPI SI_Calibrate(uint32_t reserved, SIProgressCallback progress)
{
    if (!gState.open)
        return Store(SI_ERR_NOT_OPEN);
    if (Sticky())
        return Store(SI_ERR_COMMUNICATION);
    // Lock order: ScanMutex, then CalMutex.
    int32_t lock = LockResult(gScanMutex.Lock(kScanMutexWait));
    if (lock != SI_OK)
        return Store(lock);
    lock = LockResult(gCalMutex.Lock(kCalMutexWaitCalibrate));
    if (lock != SI_OK) {
        gScanMutex.Unlock();
        return Store(lock);
    }
    if (gState.busy) {
        gCalMutex.Unlock();
        gScanMutex.Unlock();
        return Store(SI_ERR_BUSY);
    }

    gState.busy = true;
    const int32_t result = Guarded([&] {
        Scanner* scanner = gScanner.scanner;
        gPipeline.Reset();
        Calibrator* calibrator = scanner->GetCalibrator();
        const int32_t r = calibrator != nullptr ? calibrator->Calibrate(reserved, progress)
                                                : int32_t(Calibrator::kFailed);
        if (r != Calibrator::kCalibrated && r != Calibrator::kCalibratedWhiteOnly) {
            // A failed calibration leaves no sheet behind: forward, then out.
            if (Property* direction = scanner->FindProperty(SI_PROP_REVERSE_FEED))
                direction->SetInt(0);
            scanner->FeedPaperOut();
        }
        const int32_t mapped = CalibrationResult(r);
        gPipeline.Reset();
        return mapped;
    });
    gState.busy = false;
    gScanMutex.Unlock();
    gCalMutex.Unlock();
    return Store(result);
}

int32_t SIAPI SI_Feed(void)
{
    return FeedFrame([] {
        gScanner.scanner->Feed();
        return int32_t(SI_OK);
    });
}

int32_t SIAPI SI_FeedPaperOut(void)
{
    return FeedFrame([] {
        gScanner.scanner->FeedPaperOut();
        return int32_t(SI_OK);
    });
}

int32_t SIAPI SI_Clean(SIProgressCallback progress)
{
    return FeedFrame([&] { return CleaningCycle(progress); });
}

}  // extern "C"
