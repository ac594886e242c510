// Motor side of the GL841: speed limits, line period, slope tables, fast feed, paper feeds.
// Periods are counted in units of 15 chip clock ticks, one sensor pixel's time.
#include "engine/gl841/GL841.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/api/QuarnLLD.h"
#include "core/os/OSTime.h"
#include "core/port/DevicePort.h"
#include "engine/motor/Motor.h"

using namespace gl841;

namespace {

// The longest period the 16-bit line period holds, in clock ticks (65535 x 15).
constexpr float kLongestLinePeriodTicks = 983025.0f;

// A table holds at most 256 entries: 512 bytes lie between two tables, and the step register
// (entries / 2) is 8 bits wide.
constexpr size_t kSlopeRoom = 256;
constexpr uint32_t kSlopeTableSpacing = 512;
constexpr float kSlopeSpeedStep = 0.025f;
constexpr uint32_t kLongestPeriod = 0xFFFF;

struct SlopeTableSlot {
    GL841Field stepRegister;
};

// Tables 1 to 3 time the scan, 4 and 5 the fast feed.
constexpr SlopeTableSlot kSlopeTables[] = {
    {GL841Field::STEPNO},
    {GL841Field::FASTNO},
    {GL841Field::FSHDEC},
    {GL841Field::FMOVNO},
    {GL841Field::FMOVDEC},
};

// Short feeds (under 9 steps) run a fixed ramp: g pairs of ramp steps, a period per g.
constexpr int kShortFeedSteps = 9;
constexpr int kMinFeedSteps = 5;
constexpr uint32_t kShortFeedPeriod = 12288;
constexpr uint32_t kShortFeedPeriodPerPair = 2668;
// Steps the ramps of a long feed move besides FEEDL.
constexpr int kLongFeedRampSteps = 8;

// Feeds shorter than this (in lines) never use the fast-feed mode.
constexpr uint32_t kFastFeedMinLines = 100;

// The longest sheet the scanner takes, inches; the feed wait allows it twice over.
constexpr float kLongestSheetInches = 14.0f;
constexpr float kFeedWaitMargin = 2.0f;
constexpr uint32_t kFeedRateMinDpi = 1800;

uint16_t Period(float unit, float speed)
{
    const float period = unit / speed + 0.5f;
    return static_cast<uint16_t>(std::min(std::max(period, 1.0f), static_cast<float>(kLongestPeriod)));
}

}  // namespace

float GL841::StepsPerInch() const
{
    return motor_ ? motor_->GetStepsPerInch() : 0.0f;
}

float GL841::GetMaxSpeed()
{
    const float steps = StepsPerInch();
    if (steps <= 0)
        return 0.0f;
    return static_cast<float>(CurrentClock()) * (1.0f / steps) / static_cast<float>(lineLength_ * 15);
}

float GL841::GetMinSpeed(uint32_t dpi)
{
    const float clock = static_cast<float>(clockList_.front());
    const float steps = StepsPerInch();
    const float motorTerm = steps > 0 ? clock / steps / kLongestLinePeriodTicks : 0.0f;
    const float dpiTerm = dpi > 0 ? clock / static_cast<float>(dpi) / kLongestLinePeriodTicks : 0.0f;
    return std::max(motorTerm, dpiTerm);
}

uint32_t GL841::SlopeTableBase() const
{
    return hardwareResolution_ == 600 ? 0x8000 : hardwareResolution_ == 1200 ? 0x10000 : 0x20000;
}

bool GL841::UploadSlopeTable(int table, uint32_t targetPeriod)
{
    if (table < 1 || table > 5)
        return false;
    // A period of 0 would mean an infinite speed, one above 16 bits does not fit an entry.
    targetPeriod = std::min(std::max(targetPeriod, 1u), kLongestPeriod);

    const float unit = static_cast<float>(CurrentClock()) / 15 / 600;
    const float targetSpeed = unit / static_cast<float>(targetPeriod);
    // A start speed too slow for a 16-bit period starts at the slowest period instead.
    float speed = std::max(startSpeed_, unit / static_cast<float>(kLongestPeriod));

    std::array<uint16_t, kSlopeRoom> entries{};
    size_t count = 0;
    bool complete = false;
    while (!complete && count < kSlopeRoom) {
        // The last place of a full table goes to the target, so the motor still gets there.
        if (speed >= targetSpeed || count == kSlopeRoom - 1) {
            speed = targetSpeed;
            complete = true;
        }
        entries[count++] = Period(unit, speed);
        speed += kSlopeSpeedStep;
    }
    if (count % 2 != 0 && count < kSlopeRoom)
        entries[count++] = Period(unit, targetSpeed);

    std::array<uint8_t, kSlopeRoom * 2> bytes{};
    for (size_t i = 0; i < count; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(entries[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(entries[i] >> 8);
    }
    TransferChipMemory(true, true, SlopeTableBase() + uint32_t(table - 1) * kSlopeTableSpacing, bytes.data(),
                       static_cast<uint32_t>(count * 2));
    SetField(kSlopeTables[table - 1].stepRegister, static_cast<uint32_t>(count / 2), true);
    return true;
}

void GL841::SetupLinePeriodAndSlopes(uint16_t dpi, uint8_t bitsPerPixel)
{
    if (dpi == 0)
        return;
    const bool colour = bitsPerPixel == 24;
    // Never slower than the 16-bit line period allows: this also keeps a speed of 0 out.
    const float speed = std::max(scanSpeed_, GetMinSpeed(colour ? dpi * 3u : dpi));
    const float unitsPerInch = static_cast<float>(CurrentClock() / 15.0) * (1.0f / speed);

    const float period = colour ? unitsPerInch / dpi / 3 : unitsPerInch / dpi;
    // The chip wants an odd line period.
    SetField(GL841Field::LPERIOD, static_cast<uint32_t>(static_cast<int64_t>(period) | 1), true);

    const float steps = StepsPerInch();
    const uint32_t target = steps > 0 ? static_cast<uint32_t>(std::min(
                                            static_cast<double>(unitsPerInch / steps + 0.5f), double(kLongestPeriod)))
                                      : kLongestPeriod;
    for (int table = 1; table <= 3; ++table)
        UploadSlopeTable(table, target);
    SetupFastFeed();
}

void GL841::SetupFastFeed()
{
    const float stepsPerInch = StepsPerInch();
    int steps = 0;
    if (xResolution_ != 0 && stepsPerInch > 0) {
        const float exact = stepsPerInch * static_cast<float>(feedLength_) / static_cast<float>(xResolution_);
        steps = static_cast<int>(std::min(exact, 1048575.0f));
    }
    if (steps == 0) {
        SetField(GL841Field::FEEDL, 0, true);
        SetField(GL841Field::FASTFED, 0, true);
        return;
    }

    steps = std::max(steps, kMinFeedSteps);
    uint32_t feedValue;
    uint32_t target;
    if (steps < kShortFeedSteps) {
        const int pairs = (steps - 1) / 2;
        feedValue = static_cast<uint32_t>(steps - 2 * pairs);
        target = kShortFeedPeriod - kShortFeedPeriodPerPair * static_cast<uint32_t>(pairs);
    } else {
        feedValue = static_cast<uint32_t>(steps - kLongFeedRampSteps);
        // The feed-rate range starts at the 1800-dpi minimum; a slower speed (0 included)
        // would overflow the period.
        const float speed = std::max(feedSpeed_, GetMinSpeed(kFeedRateMinDpi));
        const float period = (1.0f / stepsPerInch) * (1.0f / speed) * static_cast<float>(CurrentClock() / 15.0);
        target = static_cast<uint32_t>(std::min(period, static_cast<float>(kLongestPeriod)));
    }

    SetField(GL841Field::FASTFED, (feedLength_ > kFastFeedMinLines && feedSpeed_ > scanSpeed_) ? 1 : 0, true);
    UploadSlopeTable(4, target);
    UploadSlopeTable(5, target);
    SetField(GL841Field::FEEDL, feedValue, true);
}

void GL841::StartFeed()
{
    SetField(GL841Field::SCAN, 0, true);
    SetupFastFeed();
    SetField(GL841Field::FASTFED, 1, true);
    SetField(GL841Field::MTRREV, forward_ ? 0 : 1, true);
    SetField(GL841Field::BACKSCAN, 0, true);
    SetField(GL841Field::WDTIME, 3, true);
    SetField(GL841Field::DOGENB, 1, true);
    SetField(GL841Field::MTRPWR, 1, true);
    SetField(GL841Field::MOTORSTART, 1, true);
}

uint32_t GL841::FeedWaitLimitMs()
{
    if (feedWaitLimitMs_ != 0)
        return feedWaitLimitMs_;
    const float slowest = GetMinSpeed(kFeedRateMinDpi);
    const float seconds = kLongestSheetInches / slowest * kFeedWaitMargin;
    return static_cast<uint32_t>(std::min(seconds * 1000.0f, 3600000.0f));
}

void GL841::FinishFeed()
{
    SetField(GL841Field::FEEDL, 1, true);

    // A motor that never stops (a jammed or broken drive) must not hold the caller forever.
    const uint32_t limit = FeedWaitLimitMs();
    const uint32_t start = OSGetTickCount();
    bool stopped = true;
    while (IsMotorBusy()) {
        if (OSGetTickCount() - start >= limit) {
            stopped = false;
            break;
        }
        OSSleep(kFeedPollMs);
    }

    SetField(GL841Field::MTRPWR, 0, true);
    SetField(GL841Field::MTRREV, 0, true);
    SetField(GL841Field::DOGENB, 0, true);
    if (!stopped)
        throw DeviceIOException("the motor did not stop within the longest feed", SI_ERR_COMMUNICATION);
}
