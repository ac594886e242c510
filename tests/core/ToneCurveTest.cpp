// The tone curve at its ends, at the examples the tone controls are known by, and with the
// inputs its callers should not pass but may.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/tone/ToneCurve.h"

namespace {

// Checks the byte tables BuildToneCurve writes, at their ends, at known settings and for
// out-of-range input. A test fills a Controls, whose defaults ask for the neutral curve, and Build
// runs the function inside a guarded buffer and hands back just the table. The tests then compare
// entries with worked numbers, with a second table, or pass the table to ExpectNeverFalls. Braced
// cases list the controls by position, so the field order here must stay gamma, shadow, highlight,
// brightness, contrast.
struct Controls {
    float gamma = 1.0f;
    uint32_t shadow = 0, highlight = 255;
    int32_t brightness = 0, contrast = 0;
};

// The table with guard bytes on both sides, so a write past either end shows.
std::vector<uint8_t> Build(const Controls& c, uint32_t count = 256)
{
    // Neither 0 nor 255, the values a clamped curve writes at its ends, so a stray black or white
    // entry cannot pass for an intact guard.
    const uint8_t kGuard = 0xA5;
    std::vector<uint8_t> area(count + 32, kGuard);
    BuildToneCurve(c.gamma, c.shadow, c.highlight, c.brightness, c.contrast, area.data() + 16, count);
    // The second index walks back from the end: i = 0 is the last guard byte and i = 15 is
    // area[count + 16], the byte right after the table.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(area[i], kGuard) << "written before the table";
        EXPECT_EQ(area[area.size() - 1 - i], kGuard) << "written past the table";
    }
    return std::vector<uint8_t>(area.begin() + 16, area.end() - 16);
}

void ExpectNeverFalls(const std::vector<uint8_t>& t)
{
    // Equal neighbours pass, since clamped stretches are flat. A failed ASSERT leaves this helper
    // only, so the calling test goes on.
    for (size_t k = 1; k < t.size(); ++k)
        ASSERT_GE(t[k], t[k - 1]) << "at entry " << k;
}

TEST(ToneCurve, GammaOneWithoutTiltIsTheIdentityWithinOne)
{
    const std::vector<uint8_t> t = Build({});
    // The tolerance goes one way: an entry may be k or k - 1 but not above k, which pins entry 0
    // to exactly 0.
    for (int k = 0; k < 256; ++k) {
        EXPECT_LE(t[k], k) << k;
        EXPECT_GE(t[k], k - 1) << k;
    }
    // The loop would accept 254 here, so full white is pinned on its own.
    EXPECT_EQ(t[255], 255);
}

TEST(ToneCurve, BlackBelowTheShadowAndWhiteAboveTheHighlight)
{
    struct Case {
        uint32_t count;
        int lastBlack, firstWhite;  // (20 * count) >> 8 - 1 and ((231 * count) >> 8)
    } cases[] = {{256, 19, 231}, {1024, 79, 924}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        Controls controls;
        // With 1024 entries each control step covers four: shadow 20 starts at entry 80, and
        // highlight 230 covers 920 to 923, so white begins at 924.
        controls.shadow = 20;
        controls.highlight = 230;
        const std::vector<uint8_t> t = Build(controls, c.count);
        for (int k = 0; k <= c.lastBlack; ++k)
            ASSERT_EQ(t[k], 0) << k;
        for (int k = c.firstWhite; k < int(c.count); ++k)
            ASSERT_EQ(t[k], 255) << k;
        // The curve starts at black on the shadow point and climbs in between.
        EXPECT_EQ(t[c.lastBlack + 1], 0);
        EXPECT_GT(t[(c.lastBlack + c.firstWhite) / 2], 100);
        // Two entries before white, so the last entry of the climb may already round to 255.
        EXPECT_LT(t[c.firstWhite - 2], 255);
        ExpectNeverFalls(t);
    }
}

TEST(ToneCurve, KnownSettings)
{
    struct Case {
        const char* name;
        Controls controls;
        int entry, about;
    } cases[] = {
        // brightness 50 lifts everything by 50 * 128 / 100 = 64
        {"brightness 50 at black", {1.0f, 0, 255, 50, 0}, 0, 64},
        {"brightness 50 at 100", {1.0f, 0, 255, 50, 0}, 100, 164},
        // 255 * (64/255)^(1/1.8) and 255 * (128/255)^(1/1.8)
        {"gamma 1.8 at 64", {1.8f, 0, 255, 0, 0}, 64, 118},
        {"gamma 1.8 at 128", {1.8f, 0, 255, 0, 0}, 128, 173},
        // tan(-44 degrees) * 255 / 256 = -0.962 around the pivot 127.5: 122.6 and 255 - 122.6
        {"contrast -100 at black", {1.0f, 0, 255, 0, -100}, 0, 122},
        {"contrast -100 at white", {1.0f, 0, 255, 0, -100}, 255, 132},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> t = Build(c.controls);
        // At entry 0, contrast -100 adds -0.962 * -127.5 = 122.6 to 0. The margin of 1 accepts
        // either rounding or truncation.
        EXPECT_NEAR(t[c.entry], c.about, 1);
    }
}

TEST(ToneCurve, BrightnessReachesWhiteEarly)
{
    Controls controls;
    controls.brightness = 50;
    const std::vector<uint8_t> t = Build(controls);
    // Brightness 50 adds 64: entry 188 reaches at most 252, while 192 reaches 255 even if its base
    // value is one low.
    EXPECT_LT(t[188], 255);
    EXPECT_EQ(t[192], 255);
}

TEST(ToneCurve, NeverFallsWhateverTheControls)
{
    const float gammas[] = {0.25f, 1.0f, 1.8f, 4.0f};
    const int32_t tilts[] = {-100, -37, 0, 41, 100};
    // Seven entries are fewer than the 256 control values, so several shadow and highlight
    // settings fall on one entry.
    const uint32_t counts[] = {256, 1024, 7};
    for (float gamma : gammas)
        for (int32_t contrast : tilts)
            for (int32_t brightness : tilts)
                for (uint32_t count : counts) {
                    SCOPED_TRACE(testing::Message() << "gamma " << gamma << " contrast " << contrast
                                                    << " brightness " << brightness << " count " << count);
                    ExpectNeverFalls(Build({gamma, 12, 240, brightness, contrast}, count));
                }
}

TEST(ToneCurve, InputsOutsideTheirRangesStayInsideTheTable)
{
    struct Case {
        const char* name;
        Controls controls;
        uint32_t count;
        // The expected curve comes from the same function, so these cases prove how inputs are
        // limited, not what the curve's values are. NaN has its own case because comparisons such
        // as gamma <= 0 are false for it.
        Controls sameAs;  // the curve these inputs must give
    } cases[] = {
        {"highlight past 255", {1.0f, 0, 1000, 0, 0}, 256, {1.0f, 0, 255, 0, 0}},
        {"shadow and highlight past 255", {1.0f, 300, 400, 0, 0}, 256, {1.0f, 255, 255, 0, 0}},
        {"contrast past 100", {1.0f, 0, 255, 0, 250}, 256, {1.0f, 0, 255, 0, 100}},
        {"contrast below -100", {1.0f, 0, 255, 0, -250}, 256, {1.0f, 0, 255, 0, -100}},
        {"brightness past 100", {1.0f, 0, 255, 400, 0}, 256, {1.0f, 0, 255, 100, 0}},
        {"gamma 0", {0.0f, 0, 255, 0, 0}, 256, {1.0f, 0, 255, 0, 0}},
        {"negative gamma", {-2.0f, 10, 200, 0, 0}, 1024, {1.0f, 10, 200, 0, 0}},
        {"gamma not a number", {std::numeric_limits<float>::quiet_NaN(), 0, 255, 0, 0}, 256,
         {1.0f, 0, 255, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Build(c.controls, c.count), Build(c.sameAs, c.count));
    }
}

TEST(ToneCurve, NoRoomForACurveGivesAStepAtTheShadow)
{
    struct Case {
        const char* name;
        Controls controls;
        uint32_t count;
        // The shadow lands on entry (shadow * count) >> 8: shadow 100 of 4 entries gives 1, so
        // entry 0 is black and the rest white; shadow 2 gives 0, so nothing is black.
        std::vector<uint8_t> expected;
    } cases[] = {
        {"highlight on the shadow, shadow in entry 0", {1.0f, 2, 2, 0, 0}, 4, {255, 255, 255, 255}},
        {"highlight below the shadow", {1.0f, 100, 50, 0, 0}, 4, {0, 255, 255, 255}},
        {"one entry", {1.0f, 0, 255, 0, 0}, 1, {255}},
        {"two entries, shadow at the top", {1.0f, 200, 255, 0, 0}, 2, {0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Build(c.controls, c.count), c.expected);
    }
    // 256 entries with the highlight on the shadow: a threshold at it.
    Controls threshold;
    threshold.shadow = threshold.highlight = 128;
    const std::vector<uint8_t> t = Build(threshold);
    EXPECT_EQ(t[127], 0);
    EXPECT_EQ(t[128], 255);
}

TEST(ToneCurve, NoTableOrNoEntriesWritesNothing)
{
    // Called directly because Build always supplies a buffer. Returning at all is the check here.
    BuildToneCurve(1.0f, 0, 255, 0, 0, nullptr, 256);
    uint8_t untouched = 0x5A;
    BuildToneCurve(1.0f, 0, 255, 0, 0, &untouched, 0);
    EXPECT_EQ(untouched, 0x5A);
}

}  // namespace
