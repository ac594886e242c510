/*
 * Works out the scan and feed rates the model line offers and supplies its motor driver, distances
 * and extra properties to the family base. The scan range starts from a fixed table, is raised to
 * the controller's minimum speed and is then limited by what the USB link carries. The feed range
 * uses the table's largest rate and the motor's limit. Registering the properties makes the object
 * the callback of rate properties that outlive it, so it must withdraw from them before it is
 * destroyed.
 */
#include "engine/model/PendrelBase.h"

#include <algorithm>

#include "core/api/QuarnProps.h"
#include "core/platform/Platform.h"
#include "core/property/Catalogue.h"
#include "engine/Controller.h"
#include "engine/motor/Motor.h"
#include "engine/motor/L6219TS.h"

// The order must match the columns of kRate, since Rate uses the index found here to pick the
// column.
const uint32_t ScanRateTable::kResolution[kResolutions] = {75, 100, 150, 200, 300, 400, 500, 600};

const float ScanRateTable::kRate[kModes][kResolutions] = {
    // 75   100   150        200   300        400        500        600
    {1.0f, 1.0f, 1.0f,       1.0f, 0.9166667f, 0.7333333f, 0.6470588f, 0.55f},       // line art
    {1.0f, 1.0f, 1.0f,       1.0f, 0.9166667f, 0.7333333f, 0.6470588f, 0.55f},       // gray
    {1.0f, 1.0f, 0.7333333f, 0.55f, 0.3666667f, 0.2972973f, 0.2444444f, 0.1833333f}, // colour
};

namespace {

// Bytes per second the USB link carries: a full-speed link, and what Windows 98 and ME manage.
constexpr float kFullSpeedBandwidth = 750000.0f;
constexpr float kOldSystemBandwidth = 600000.0f;
constexpr int32_t kWindows98 = 3;
constexpr int32_t kWindowsMe = 2;

// The feed's slowest speed is the controller's minimum at this resolution.
constexpr uint32_t kFeedMinimumDpi = 1800;

constexpr float kEndOfPageDistance = 0.67f;
constexpr float kEjectLength = 1.3f;

}  // namespace

float ScanRateTable::Rate(int32_t mode, int32_t resolution)
{
    int column = 0;
    for (int i = 0; i < kResolutions; ++i) {
        if (int32_t(kResolution[i]) == resolution)
            column = i;
    }
    const int row = (mode == SI_COLOR_MODE_GRAY || mode == SI_COLOR_MODE_COLOR) ? mode : 0;
    return kRate[row][column];
}

float ScanRateTable::Largest()
{
    float largest = 0.0f;
    for (const auto& row : kRate)
        for (float rate : row)
            largest = std::max(largest, rate);
    return largest;
}

PendrelBase::~PendrelBase()
{
    // Needed although ~Quillfern releases callbacks too: in a base destructor the virtual call no
    // longer reaches this override, and the rate properties would keep a pointer to a destroyed
    // object.
    ReleaseCallbacks();
}

void PendrelBase::ReleaseCallbacks()
{
    // The rate properties outlive the scanner, and a failed open leaves it without a controller.
    gScanRate.SetCallback(nullptr);
    gFeedRate.SetCallback(nullptr);
    Quillfern::ReleaseCallbacks();
}

float PendrelBase::GetFeedRate()
{
    return PropertyFloat(SI_PROP_FEED_RATE, kDefaultFeedRate);
}

void PendrelBase::RegisterProperties()
{
    AddProperty(&gModelConstant);
    AddProperty(&gScanRateBandwidthLimit);
    gScanRate.SetCallback(this);
    AddProperty(&gScanRate);
    gFeedRate.SetCallback(this);
    AddProperty(&gFeedRate);
    std::string folder;
    GetDataDirectory(folder);
    gDataDirectory.SetString(folder);
    AddProperty(&gDataDirectory);
    if (!DeviceTable().empty()) {
        gDeviceName.SetString(WideToAnsi(DeviceTable().front().device));
        AddProperty(&gDeviceName);
    }
    Quillfern::RegisterProperties();
}

Motor* PendrelBase::CreateMotor()
{
    // The line fits the same driver whatever the date code.
    return new L6219TS();
}

bool PendrelBase::HasExternalPower()
{
    return false;
}

float PendrelBase::GetEndOfPageDistance()
{
    return kEndOfPageDistance - PropertyFloat(SI_PROP_SCAN_RATE, 0.0f) * GetRateCorrection();
}

float PendrelBase::GetEjectLength()
{
    return kEjectLength;
}

// Lines per second are dpi times inches per second, times three in colour, where each line is
// exposed once per colour. The largest is colour at 500 dpi: 500 x 0.2444444 x 3, about 366.7.
// CreateController hands the result to the GL841.
float PendrelBase::GetMaxLineRate()
{
    float largest = 0.0f;
    for (int mode = 0; mode < ScanRateTable::kModes; ++mode) {
        const float lines = mode == SI_COLOR_MODE_COLOR ? 3.0f : 1.0f;
        for (int i = 0; i < ScanRateTable::kResolutions; ++i)
            largest = std::max(largest, float(ScanRateTable::kResolution[i]) * ScanRateTable::kRate[mode][i] * lines);
    }
    return largest;
}

float PendrelBase::GetRates(float* minimum, float* maximum, float* limitedRate)
{
    const int32_t resolution = PropertyInt(SI_PROP_X_RESOLUTION, 0);
    const int32_t mode = PropertyInt(SI_PROP_COLOR_MODE, 0);
    const int32_t bytesPerLine = PropertyInt(SI_PROP_WIDTH_IN_BYTES, 0);

    // Colour takes three motor lines per scan line, so the minimum speed is asked for at three
    // times the resolution.
    const uint32_t motorDpi = uint32_t(resolution) * (mode == SI_COLOR_MODE_COLOR ? 3u : 1u);
    const float low = GetController()->GetMinSpeed(motorDpi);
    const float high = std::max(ScanRateTable::Rate(mode, resolution), low);
    float limited = high;
    const int32_t os = OSGetVersionCode();
    const bool oldSystem = os == kWindows98 || os == kWindowsMe;
    const float pixelRate = float(bytesPerLine) * float(resolution);
    if ((IsUsbFullSpeed() || oldSystem) && pixelRate > 0.0f) {
        // Bytes per line times lines per inch gives bytes per inch. Gray at 600 dpi with 5100
        // bytes per line is 3060000, so a full-speed link allows about 0.245 inches per second
        // instead of the table's 0.55.
        const float cap = (oldSystem ? kOldSystemBandwidth : kFullSpeedBandwidth) / pixelRate;
        limited = std::min(high, cap);
    }
    // The controller's minimum wins over the bandwidth cap, because the motor cannot be driven
    // slower.
    limited = std::max(limited, low);
    if (minimum != nullptr)
        *minimum = low;
    if (maximum != nullptr)
        *maximum = high;
    if (limitedRate != nullptr)
        *limitedRate = limited;
    return limited;
}

void PendrelBase::GetRates(float* minimum, float* maximum)
{
    // Feeding does not depend on mode or resolution, so the whole table counts; without a motor
    // its largest rate stands alone.
    float high = ScanRateTable::Largest();
    if (Motor* motor = GetMotor())
        high = std::min(high, motor->GetMaxSpeed());
    if (minimum != nullptr)
        *minimum = GetController()->GetMinSpeed(kFeedMinimumDpi);
    if (maximum != nullptr)
        *maximum = high;
}
