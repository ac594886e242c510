// The family's scan, feed and eject sequences and the queries the open scanner answers:
// programming a scan from the properties, delivering lines with the end-of-page cut, moving
// and ejecting the sheet, status, events, diagnostics and the small accessors.
#include <algorithm>
#include <cmath>
#include <exception>

#include "core/api/QuarnProps.h"
#include "core/os/MutexLocker.h"
#include "core/os/OSTime.h"
#include "core/port/DevicePort.h"
#include "core/property/Property.h"
#include "core/tone/ToneCurve.h"
#include "engine/Controller.h"
#include "engine/afe/AnalogFrontEnd.h"
#include "engine/model/Quillfern.h"
#include "engine/sensor/CISModule.h"

namespace {

// Bits of the interrupt byte that DecodeEvent reads. If a bit from kOtherBits is set in the
// current or the previous byte, the repeat rule there is off.
constexpr uint8_t kPaperBit = 0x01;
constexpr uint8_t kButtonBit = 0x02;
constexpr uint8_t kOtherBits = 0xFC;

constexpr uint32_t kUnlimitedPageLines = 1000000;
constexpr uint32_t kUnlimitedLineCount = uint32_t(-16);
// Eject distances are counted in lines of 1/100 inch, so 1400 lines are 14 inches.
constexpr uint32_t kEjectResolution = 100;
constexpr uint32_t kEjectWholeSheetLines = 1400;
constexpr uint32_t kMotorPollMs = 200;
// Used by FeedPaperOut when the feed rate is not positive and no travel time can be computed from
// it.
constexpr uint32_t kDefaultSettleMs = 1000;
constexpr uint32_t kToneCurveEntries = 1024;

// Property 35 to the controller's gray channel: 0 is the average of the three.
constexpr int kGrayChannelCode[] = {4, 0, 1, 2};

// Gamma tables by colour: properties and controller channels.
constexpr uint16_t kColorLuts[] = {SI_PROP_GENESYS_LUT_RED, SI_PROP_GENESYS_LUT_GREEN, SI_PROP_GENESYS_LUT_BLUE};

}  // namespace

// Turns a distance into the time-out for the busy loops of Feed and FeedPaperOut. At 2 inches per
// second, 14 inches give 14 / 2 * 2000 = 14000 ms, plus kMotorWaitSlackMs.
uint32_t Quillfern::MotorWaitLimitMs(float inches)
{
    // Twice the time the distance takes at the feed rate (a slow rate counts as the slowest
    // the motor goes), and never less than a few seconds for the start and stop ramps.
    float rate = GetFeedRate();
    // Written as a negated comparison so that a NaN rate also falls back to the slowest rate; zero
    // and negative rates do too, which keeps the division below valid.
    if (!(rate > kSlowestFeedRate))
        rate = kSlowestFeedRate;
    const float ms = std::max(inches, 0.0f) / rate * 2000.0f + float(kMotorWaitSlackMs);
    // Capped at one hour, which also keeps the float within the range of uint32_t before the cast.
    return uint32_t(std::min(ms, 3600000.0f));
}

// Callers run this inside their catch block and then rethrow. Nothing may escape from here, or it
// would replace the error being reported.
void Quillfern::StopMotorQuietly()
{
    // After a failure: the first error is the one reported, the motor and pins follow if they can.
    try {
        GetController()->SetMotorPower(false);
    } catch (...) {
    }
    // A separate try block, so the pins are still driven to idle when switching the motor off has
    // thrown.
    try {
        ApplyGpioState(GPIO_STATE_IDLE, false);
    } catch (...) {
    }
}

// Programs the controller from the properties and starts it. True leaves the pins in the scanning
// state, and the motor as programmed, until EndScan; a refusal or an exception goes through
// StopMotorQuietly first.
bool Quillfern::StartScan()
{
    // ApplyGpioState calls HasExternalPower, which takes the same lock again on this thread, so
    // the lock has to allow nested locking by its owner.
    MutexLocker lock(ScannerLock());
    // Nothing was programmed: answering success would start reads from an idle controller.
    if (!lock.Lock(kScannerLockMs))
        return false;
    Controller* controller = GetController();
    AnalogFrontEnd* frontEnd = GetAnalogFrontEnd();
    try {
        ApplyGpioState(GPIO_STATE_SCANNING, false);
        // The property ids are formed by adding the channel to the red id, so the ids of a group
        // must stay consecutive. The value now in the controller is passed as the fallback.
        for (int channel = 0; channel < 3; ++channel)
            controller->SetExposurePercent(channel, PropertyFloat(uint16_t(SI_PROP_EXPOSURE_RED + channel),
                                                                  controller->GetExposurePercent(channel)));
        const int32_t gray = PropertyInt(SI_PROP_GRAY_CHANNEL, 0);
        // A value outside 0 to 3 selects the average, code 4, instead of indexing past the table.
        // Property value 2 becomes channel code 1.
        controller->SetGrayChannel(gray >= 0 && gray < 4 ? kGrayChannelCode[gray] : kGrayChannelCode[0]);
        for (int channel = 0; channel < 4; ++channel)
            frontEnd->SetOffset(channel, PropertyInt(uint16_t(SI_PROP_AFE_OFFSET_RED + channel), frontEnd->GetOffset(channel)));
        for (int channel = 0; channel < 4; ++channel)
            frontEnd->SetGain(channel, PropertyFloat(uint16_t(SI_PROP_AFE_GAIN_RED + channel), frontEnd->GetGain(channel)));
        frontEnd->SetReferenceLevel(PropertyInt(SI_PROP_AFE_REFERENCE_LEVEL, frontEnd->GetReferenceLevel()));

        // Comes before shadingValid_ is read further down, so the shading decision is made after
        // the reload.
        ReloadCalibrationIfChanged();

        const int32_t resolution = PropertyInt(SI_PROP_X_RESOLUTION, 0);
        const int32_t mode = PropertyInt(SI_PROP_COLOR_MODE, Controller::kColor);
        const int32_t left = PropertyInt(SI_PROP_X_OFFSET, 0);
        const int32_t top = PropertyInt(SI_PROP_Y_OFFSET, 0);
        const int32_t length = PropertyInt(SI_PROP_SCAN_LENGTH, 0);
        const int32_t width = PropertyInt(SI_PROP_SCAN_WIDTH, 0);
        const int32_t bits = PropertyInt(SI_PROP_BITS_PER_PIXEL, 0);
        const int32_t reverse = PropertyInt(SI_PROP_REVERSE_FEED, 0);
        const int32_t threshold = PropertyInt(SI_PROP_THRESHOLD, 0);
        const int32_t motorEnable = PropertyInt(SI_PROP_MOTOR_ENABLE, 1);
        const int32_t shadingEnable = PropertyInt(SI_PROP_SHADING_ENABLE, 1);
        const int32_t unlimited = PropertyInt(SI_PROP_UNLIMITED_LENGTH, 0);

        // The fields from here to pageLength_ are the state Read works on. They are reset for each
        // scan, so a cut found on the previous sheet does not carry over.
        endOfPageDetect_ = PropertyInt(SI_PROP_END_OF_PAGE_DETECT, 0) == 1;
        linesRead_ = 0;
        endOfPageSeen_ = false;
        // A negative length becomes 0, and with that the first Read already answers
        // SI_END_OF_PAGE.
        pageLength_ = unlimited != 0 ? kUnlimitedPageLines : uint32_t(std::max(length, 0));
        // Publishes the programmed length first; Read overwrites it once the end of the sheet is
        // found.
        if (Property* detected = FindProperty(SI_PROP_EOP_DETECTED_LENGTH))
            detected->SetInt(int32_t(pageLength_));
        scanRate_ = PropertyFloat(SI_PROP_SCAN_RATE, 0.0f);

        // Negative values are raised to 0 before the cast, since -1 would otherwise wrap to
        // 4294967295.
        controller->SetXResolution(uint32_t(std::max(resolution, 0)));
        controller->SetColorMode(mode);
        controller->SetStartPixel(uint32_t(std::max(left, 0)));
        controller->SetFeedLength(uint32_t(std::max(top, 0)));
        controller->SetBitsPerPixel(uint32_t(std::max(bits, 0)));
        controller->SetDirection(reverse == 0);
        // The property is centred on zero and the controller value on 128: a property of -28
        // programs 100.
        controller->SetThreshold(threshold + 128);

        SetupGamma(mode == Controller::kColor);

        controller->SetFeedSpeed(GetFeedRate());
        controller->SetScanSpeed(scanRate_);
        controller->SetStartSpeed(PropertyFloat(SI_PROP_MOTOR_START_SPEED, 0.0f));
        controller->SetMotorTuning(PropertyInt(SI_PROP_MOTOR_TUNING, 0));

        // Shading needs both the property and valid calibration data; the property alone does not
        // switch it on.
        controller->SetShadingEnabled(shadingEnable == 1 && shadingValid_);
        // holdMotor_ suppresses the motor for one scan only. It is cleared right after use, so the
        // following scan moves the paper again unless HoldMotorForNextScan is called once more.
        controller->SetMotorPower(motorEnable == 1 && !holdMotor_);
        holdMotor_ = false;

        controller->SetLineCount(unlimited != 0 ? kUnlimitedLineCount : pageLength_);
        uint32_t pixels = uint32_t(std::max(width, 0));
        // Line art widths are rounded up to a multiple of 8, so that a line of one-bit pixels
        // fills whole bytes: 1001 pixels become 1008.
        if (mode == Controller::kLineArt)
            pixels = (pixels + 7) / 8 * 8;
        controller->SetPixelsPerLine(pixels);

        // Stored now because Read needs the distance later, when it works out the cut after the
        // sensor is uncovered.
        endOfPageDistance_ = GetEndOfPageDistance();
        if (controller->StartScan())
            return true;
    } catch (...) {
        // The pins were already switched to scanning above, so a failure at any later step has to
        // put them back before the error goes on.
        StopMotorQuietly();
        throw;
    }
    // A refused program leaves the pins where a scan would not.
    StopMotorQuietly();
    return false;
}

// Chooses the gamma tables: caller-supplied ones win, otherwise a table is computed from the tone
// properties. Colour uses controller channels 0 to 2, the other modes channel 3.
void Quillfern::SetupGamma(bool colour)
{
    Controller* controller = GetController();
    bool custom = false;
    auto handOver = [&](uint16_t id, int channel) {
        // The cast gives null both for a missing property and for one of another type, so either
        // case skips the channel.
        auto* lut = dynamic_cast<ArrayUnsignedShort*>(FindProperty(id));
        if (lut == nullptr)
            return;
        // An empty table is handed over as well but does not count as custom; a table of any other
        // wrong size is ignored.
        const std::vector<uint16_t>& table = lut->GetTable();
        if (!table.empty() && table.size() != ArrayUnsignedShort::kEntries)
            return;
        controller->SetGammaTable(channel, table);
        if (table.size() == ArrayUnsignedShort::kEntries)
            custom = true;
    };
    if (colour) {
        for (int channel = 0; channel < 3; ++channel)
            handOver(kColorLuts[channel], channel);
    } else {
        handOver(SI_PROP_GENESYS_LUT_GRAY, 3);
    }
    // One full custom table is enough to skip the computed curve for every channel. With only red
    // supplied, brightness, contrast, gamma and invert have no effect on green and blue either.
    if (custom)
        return;

    const float gamma = PropertyFloat(SI_PROP_GAMMA, 1.0f);
    const int32_t highlight = PropertyInt(SI_PROP_HIGHLIGHT, 255);
    const int32_t shadow = PropertyInt(SI_PROP_SHADOW, 0);
    const int32_t brightness = PropertyInt(SI_PROP_BRIGHTNESS, 0);
    const int32_t contrast = PropertyInt(SI_PROP_CONTRAST, 0);
    const bool invert = PropertyInt(SI_PROP_INVERT, 0) == 1;

    // Stays empty when the settings are neutral and not inverted, and is handed to the controller
    // that way.
    std::vector<uint16_t> table;
    // The gamma property snaps every value onto its steps, so the neutral step arrives as 1.0 itself.
    if (gamma == 1.0f && shadow == 0 && highlight == 255 && brightness == 0 && contrast == 0) {
        // A plain inversion needs no curve: entry 0 gets 255 * 256 = 65280 and entry 255 gets 0.
        if (invert) {
            table.resize(ArrayUnsignedShort::kEntries);
            for (uint32_t j = 0; j < table.size(); ++j)
                table[j] = uint16_t((255 - j) * 256);
        }
    } else {
        std::vector<uint8_t> curve(kToneCurveEntries);
        BuildToneCurve(gamma, uint32_t(std::max(shadow, 0)), uint32_t(std::max(highlight, 0)), brightness, contrast,
                       curve.data(), uint32_t(curve.size()));
        // The curve gives an output level for each input, while the controller table is indexed by
        // level, so the curve has to be turned round before it is sent.
        BuildControllerLut(curve, table);
        // Inverts the finished 16-bit values, so 0 becomes 65535 and the 0xFFFF filling at the top
        // becomes 0.
        if (invert)
            for (uint16_t& e : table)
                e = uint16_t(0xFFFF - e);
    }
    if (colour) {
        for (int channel = 0; channel < 3; ++channel)
            controller->SetGammaTable(channel, table);
    } else {
        controller->SetGammaTable(3, table);
    }
}

// Inverts a rising curve: table[level] becomes the 16-bit input position at which the curve first
// reaches that level. With 1024 entries each step of k is worth 64, so a curve that first reaches
// level 1 at k = 4 gives table[1] = 256.
void Quillfern::BuildControllerLut(const std::vector<uint8_t>& curve, std::vector<uint16_t>& table)
{
    // Entry 0 keeps this zero, as the loop starts at level 1. An empty curve skips the loop, so
    // nothing is divided by n.
    table.assign(ArrayUnsignedShort::kEntries, 0);
    const uint64_t n = curve.size();
    uint32_t level = 1;
    for (uint64_t k = 1; k < n && level < table.size(); ++k) {
        const uint32_t v = curve[k];
        // The curve is still on the level recorded last; only the first position of a flat stretch
        // counts.
        if (v == level - 1)
            continue;
        // Levels the curve jumps over take the entry below them. If it goes from 0 to 3 at k = 10
        // of 1024, levels 1 and 2 get 0 and level 3 gets 640.
        while (level < v && level < table.size()) {
            table[level] = table[level - 1];
            ++level;
        }
        if (level >= table.size())
            break;
        // Computed in 64 bits, and k is below n, so the result stays under 65536 and fits the
        // entry.
        table[level] = uint16_t(k * 65536 / n);
        ++level;
    }
    // Levels the curve does not reach get the highest input value.
    for (; level < table.size(); ++level)
        table[level] = 0xFFFF;
}

// Delivers up to the requested number of lines and cuts the page at pageLength_. The third
// argument is not used. SI_END_OF_PAGE can come with lines in the buffer, so callers must look at
// linesRead on that answer too.
int32_t Quillfern::Read(uint8_t* buffer, uint32_t lines, uint32_t, int32_t* linesRead)
{
    int32_t unused = 0;
    if (linesRead == nullptr)
        linesRead = &unused;
    *linesRead = 0;
    MutexLocker lock(ScannerLock());
    if (!lock.Lock(kScannerLockMs))
        return SI_ERR_COMMUNICATION;
    Controller* controller = GetController();
    const int32_t y = PropertyInt(SI_PROP_Y_RESOLUTION, 0);

    // No paper check in the first inch: the leading edge is still on its way to the sensor.
    if (endOfPageDetect_ && !endOfPageSeen_ && y > 0 && float(linesRead_) / float(y) > 1.0f) {
        // Starts as present, so only a real sensor answer of 0 triggers the cut.
        int32_t present = 1;
        GetPaperStatus(&present);
        if (present == 0) {
            const float d = std::max(endOfPageDistance_, 0.0f);
            // The adjustment is in hundredths of an inch and may be negative; the sum is held at 0
            // or above, so the cut is not placed before lines already scanned.
            const float x = std::max(float(PropertyInt(SI_PROP_EOP_ADJUST, 0)) / 100.0f + d, 0.0f);
            // Counts on from the controller's scanned lines, not from linesRead_. At 300 lines per
            // inch, a distance of 0.5 and an adjustment of 25 give 225 lines, so with 2000 scanned
            // the page ends at 2225.
            pageLength_ = uint32_t(std::trunc(float(y) * x)) + controller->GetScannedLines();
            if (Property* detected = FindProperty(SI_PROP_EOP_DETECTED_LENGTH))
                detected->SetInt(int32_t(pageLength_));
            // The hook receives the address of pageLength_, so a length it writes there is the one
            // the checks below use.
            OnEndOfPageDetected(&pageLength_);
            endOfPageSeen_ = true;
        }
    }

    // A cut below what was already delivered ends the page as well.
    if (linesRead_ >= pageLength_) {
        uint32_t ignored = 0;
        controller->ReadLines(buffer, 0, ignored);
        return SI_END_OF_PAGE;
    }
    // The check above guarantees linesRead_ < pageLength_, so the subtraction cannot wrap. With 10
    // lines left, a request for 40 reads 10.
    const uint32_t n = std::min(lines, pageLength_ - linesRead_);
    uint32_t got = 0;
    if (!controller->ReadLines(buffer, n, got)) {
        *linesRead = int32_t(std::min(got, n));
        // Lines that came with the controller's refusal are still counted and reported, capped at
        // the number asked for.
        linesRead_ += std::min(got, n);
        return SI_END_OF_PAGE;
    }
    got = std::min(got, n);
    linesRead_ += got;
    *linesRead = int32_t(got);
    return SI_OK;
}

// Ends what StartScan began: stops the controller, then the motor, then returns the pins to idle.
// If the lock is not obtained it returns without touching the hardware.
void Quillfern::EndScan()
{
    MutexLocker lock(ScannerLock());
    if (!lock.Lock(kScannerLockMs))
        return;
    try {
        GetController()->StopScan();
    } catch (...) {
        StopMotorQuietly();
        throw;
    }
    GetController()->SetMotorPower(false);
    ApplyGpioState(GPIO_STATE_IDLE, false);
}

// Moves the paper by the Y offset, read as dots at the X resolution, and blocks until the motor is
// idle. 600 dots at 300 are 2 inches.
void Quillfern::Feed()
{
    MutexLocker lock(ScannerLock());
    if (!lock.Lock(kScannerLockMs))
        return;
    Controller* controller = GetController();
    const int32_t resolution = PropertyInt(SI_PROP_X_RESOLUTION, 0);
    const int32_t distance = PropertyInt(SI_PROP_Y_OFFSET, 0);
    const int32_t reverse = PropertyInt(SI_PROP_REVERSE_FEED, 0);
    controller->SetStartSpeed(PropertyFloat(SI_PROP_MOTOR_START_SPEED, 0.0f));
    controller->SetMotorTuning(PropertyInt(SI_PROP_MOTOR_TUNING, 0));
    // A zero or negative distance is no error, just nothing to move. The resolution check also
    // protects the division that feeds MotorWaitLimitMs.
    if (distance <= 0 || resolution <= 0)
        return;
    try {
        controller->SetXResolution(uint32_t(resolution));
        controller->SetFeedLength(uint32_t(distance));
        controller->SetDirection(reverse == 0);
        // The pins go first, as ApplyGpioState waits for them to settle in a moving state; motor
        // power and the start follow.
        ApplyGpioState(GPIO_STATE_FEEDING, false);
        controller->SetFeedSpeed(GetFeedRate());
        controller->SetMotorPower(true);
        controller->StartFeed();
        // A motor that never reports idle (jammed drive, dead chip) ends the feed with an error.
        const uint32_t limit = MotorWaitLimitMs(float(distance) / float(resolution));
        const uint32_t start = OSGetTickCount();
        while (controller->IsMotorBusy()) {
            // Unsigned subtraction keeps the elapsed time right when the tick counter wraps: from
            // 0xFFFFFFF0 to 0x10 is 32 ms. The throw lands in the catch below, which stops the
            // motor.
            if (OSGetTickCount() - start >= limit)
                throw DeviceIOException("the motor did not stop within the feed's time", SI_ERR_COMMUNICATION);
            OSSleep(std::min(kMotorPollMs, limit));
        }
        controller->FinishFeed();
        controller->SetMotorPower(false);
        ApplyGpioState(GPIO_STATE_IDLE, false);
    } catch (...) {
        StopMotorQuietly();
        throw;
    }
}

// Ejects the sheet: it runs the motor until the paper sensor is uncovered, then lets the rollers
// turn long enough to carry the trailing edge out.
void Quillfern::FeedPaperOut()
{
    Controller* controller = GetController();
    controller->SetStartSpeed(PropertyFloat(SI_PROP_MOTOR_START_SPEED, 0.0f));
    controller->SetMotorTuning(PropertyInt(SI_PROP_MOTOR_TUNING, 0));
    const int32_t reverse = PropertyInt(SI_PROP_REVERSE_FEED, 0);
    controller->SetDirection(reverse == 0);
    controller->SetXResolution(kEjectResolution);
    int32_t paper = 0;
    GetPaperStatus(&paper);
    const float ejectLength = GetEjectLength();
    // With the sensor covered, or in reverse, a whole sheet's length is programmed. Otherwise only
    // the eject length is moved: 2.5 inches are 250 lines.
    const uint32_t lines = paper != 0 || reverse != 0 ? kEjectWholeSheetLines
                                                      : uint32_t(std::trunc(ejectLength * float(kEjectResolution)));
    try {
        controller->SetFeedLength(lines);
        ApplyGpioState(GPIO_STATE_FEEDING, false);
        const float rate = GetFeedRate();
        controller->SetFeedSpeed(rate);
        // The time the eject length takes at the feed rate: 2.5 inches at 2 inches per second are
        // 1250 ms.
        const uint32_t settleMs = rate > 0.0f ? uint32_t(std::trunc(ejectLength / rate * 1000.0f)) : kDefaultSettleMs;
        controller->SetMotorPower(true);
        controller->StartFeed();
        const uint32_t limit = MotorWaitLimitMs(float(lines) / float(kEjectResolution));
        const uint32_t start = OSGetTickCount();
        while (controller->IsMotorBusy()) {
            int32_t present = 0;
            GetPaperStatus(&present);
            // The sensor, not the motor, normally ends this loop. After the settling time
            // FinishFeed is called even if the programmed distance has not been used up.
            if (present == 0) {
                OSSleep(settleMs);
                break;
            }
            if (OSGetTickCount() - start >= limit)
                throw DeviceIOException("the sheet did not leave within the eject's time", SI_ERR_COMMUNICATION);
            OSSleep(kMotorPollMs);
        }
        controller->FinishFeed();
        // A whole sheet's length moved and the sensor still covered: the sheet is stuck.
        if (paper != 0 && reverse == 0) {
            int32_t present = 0;
            GetPaperStatus(&present);
            if (present != 0)
                throw DeviceIOException("the sheet is jammed", SI_ERR_COMMUNICATION);
        }
        controller->SetMotorPower(false);
        ApplyGpioState(GPIO_STATE_IDLE, false);
    } catch (...) {
        StopMotorQuietly();
        throw;
    }
}

// Runs one test, with data carrying both input and result. Unknown codes and refused values answer
// SI_ERR_INVALID_PARAMETER.
int32_t Quillfern::Diagnostic(uint32_t code, SIDiagnosticData* data)
{
    if (data == nullptr)
        return SI_ERR_INVALID_PARAMETER;
    switch (code) {
    case kDiagChannelCheck: {
        // Preset to "failed": a missing port or a refused lock is reported through word0 = 0 with
        // SI_OK, not as an error code.
        data->word0 = 0;
        DevicePort* port = GetPort();
        if (port == nullptr || !port->Lock())
            return SI_OK;
        uint32_t eventSize = 0, readAlign = 0, writeAlign = 0;
        bool got = false;
        try {
            got = port->GetChannelInfo(&eventSize, &readAlign, &writeAlign);
        } catch (...) {
            // The port was locked by hand, so it has to be released on the exception path as well
            // as on the normal one.
            port->Unlock();
            throw;
        }
        port->Unlock();
        data->word0 = got && eventSize != 0 && readAlign != 0 && writeAlign != 0 ? 1 : 0;
        return SI_OK;
    }
    case kDiagReadSpeed: {
        const uint32_t kilobytes = data->word0;
        if (kilobytes == 0) {
            data->word1 = 0;
            return SI_OK;
        }
        // The size is bounded before it is multiplied by 1024; word0 = 64 measures a read of 65536
        // bytes.
        if (kilobytes > kDiagMaxReadKilobytes)
            return SI_ERR_INVALID_PARAMETER;
        uint32_t microseconds = 0;
        if (!GetController()->MeasureReadSpeed(kilobytes * 1024, microseconds))
            return SI_ERR_INVALID_PARAMETER;
        data->word1 = microseconds;
        return SI_OK;
    }
    case kDiagGetGpio:
    case kDiagSetGpio: {
        const uint8_t pin = uint8_t(data->word0 & 0xFF);
        // The pins a caller may reach. The paper sensor, button, external power sense and motor
        // enable pins (1, 2, 11 and 14) are not among them.
        static constexpr uint8_t kPins[] = {8, 9, 10, 12, 13, 16, 17};
        if (std::find(std::begin(kPins), std::end(kPins), pin) == std::end(kPins))
            return SI_ERR_INVALID_PARAMETER;
        if (code == kDiagGetGpio) {
            data->word1 = GetController()->GetGPIO(pin);
        } else {
            // Made an output before the level is set. For pins 9, 10, 16 and 17 the level lasts
            // only until ApplyGpioState next drives them.
            GetController()->SetGPIOOutput(pin, true);
            GetController()->SetGPIO(pin, data->word1 != 0 ? 1 : 0);
        }
        return SI_OK;
    }
    default:
        return SI_ERR_INVALID_PARAMETER;
    }
}

int32_t Quillfern::GetStatus()
{
    MutexLocker lock(ScannerLock());
    // A lock that cannot be had in time means another operation holds the scanner, so it is
    // reported as busy.
    if (!lock.Lock(kScannerLockMs))
        return Controller::kBusy;
    return GetController()->Probe();
}

// Turns a one-byte interrupt report into event flags by comparing it with the previous byte. True
// means the byte was decoded, even when no event results; a report of another length leaves
// lastInterruptByte_ alone.
bool Quillfern::DecodeEvent(SIEvent* event)
{
    if (event == nullptr || event->count != 1)
        return false;
    const uint8_t b = event->data[0];
    const uint8_t p = lastInterruptByte_;
    const bool plain = ((b | p) & kOtherBits) == 0;
    uint32_t events = 0;
    // A rising bit raises its event; the same byte again raises it again.
    if ((b & kPaperBit) && (!(p & kPaperBit) || (((b ^ p) & kButtonBit) == 0 && plain)))
        events = SI_EVENT_PAPER_IN;
    // The mirror of the paper rule. From 0x01 to 0x03 only the button event is raised, because the
    // changed button bit stops paper from repeating; 0x03 after 0x03 raises both.
    if ((b & kButtonBit) && (!(p & kButtonBit) || (((b ^ p) & kPaperBit) == 0 && plain)))
        events |= SI_EVENT_SCAN_BUTTON;
    event->events = events;
    lastInterruptByte_ = b;
    return true;
}

// Resets the pipe only; the line count and page length of a scan in progress are kept.
bool Quillfern::Reset()
{
    GetController()->ResetPipe();
    return true;
}

// Takes effect at the next StartScan, which reads the flag when it decides on shading.
void Quillfern::SetShadingValid(bool valid)
{
    shadingValid_ = valid;
}

int32_t Quillfern::GetSampleBits()
{
    return GetController()->GetSampleBits();
}

// The width of the whole line: one module's pixels times the number of sensors, so two modules of
// 2000 pixels give 4000.
int32_t Quillfern::GetPixelsPerLine()
{
    return GetCISModule()->GetPixelsPerLine() * GetSensorCount();
}

int32_t Quillfern::GetOpticalResolution()
{
    return GetCISModule()->GetOpticalResolution();
}

void Quillfern::SetLampEnabled(bool enabled)
{
    GetController()->SetLampEnabled(enabled);
}

void Quillfern::HoldMotorForNextScan()
{
    holdMotor_ = true;
}

void Quillfern::SetShadingOffsets(int32_t channel, std::vector<int32_t> offsets)
{
    GetController()->SetShadingOffsets(channel, offsets);
}

void Quillfern::SetShadingGains(int32_t channel, std::vector<float> gains)
{
    GetController()->SetShadingGains(channel, gains);
}
