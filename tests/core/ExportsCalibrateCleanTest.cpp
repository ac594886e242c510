// Calibration and cleaning through the exported functions.
#include "tests/core/ExportsTestSupport.h"

#include <vector>

namespace {

// Drives SI_Calibrate and SI_Clean against a FakeScanner and checks the result codes, the sheet's
// movements, the property values afterwards and whether the scanner can be used again. Each test
// opens the fake, prepares its calibrator or script, calls the export and then reads what the fake
// recorded. The cleaning tests also share gProgress, which the callback fills and which has to be
// reset before a run that uses it.
struct CalibrationCase {
    int32_t calibrator;
    int32_t result;
    bool ejects;
};

// GoogleTest finds this overload through the parameter's namespace and uses it to print the case,
// so it must stay beside the struct.
void PrintTo(const CalibrationCase& c, std::ostream* os)
{
    *os << "calibrator " << c.calibrator << " -> " << c.result;
}

class ExportsCalibrate : public ExportsTest, public ::testing::WithParamInterface<CalibrationCase> {};

TEST_P(ExportsCalibrate, ResultsMapAndFailuresEjectTheSheetForwards)
{
    const CalibrationCase c = GetParam();
    FakeScanner& fake = Open();
    fake.calibrator.result = c.calibrator;
    // Feeding is set to reverse so that the forward direction, 0, seen at the eject can come only
    // from the calibration code.
    SIProperty backward = IntRecord(SI_PROP_REVERSE_FEED, 1);
    ASSERT_EQ(SI_SetProperty(&backward), SI_OK);
    // Moves the mode away from its default of 2. The check for 2 after the call then shows that
    // the caller's 1 was replaced and is not brought back.
    SIProperty mode = IntRecord(SI_PROP_COLOR_MODE, 1);
    ASSERT_EQ(SI_SetProperty(&mode), SI_OK);

    // 7 is an arbitrary value that must reach the calibrator unchanged.
    EXPECT_EQ(SI_Calibrate(7, nullptr), c.result);
    EXPECT_EQ(SI_GetLastError(), c.result);
    EXPECT_EQ(fake.calibrator.calls, 1);
    EXPECT_EQ(fake.calibrator.reserved, 7u);
    EXPECT_EQ(fake.ejects, c.ejects ? 1 : 0);
    if (c.ejects) {
        EXPECT_EQ(fake.directionAtEject, 0);
    }
    // Properties are back at their defaults around the calibration.
    EXPECT_EQ(fake.mode.GetInt(), 2);
    // Afterwards the scanner is free again.
    EXPECT_EQ(SI_StartScan(), SI_OK);
    EXPECT_EQ(SI_EndScan(), SI_OK);
}

// The results 0 and 1 leave the sheet where it is and the others eject it. 9 and -1 stand for
// results outside 0 to 4, which are reported as a failed calibration.
INSTANTIATE_TEST_SUITE_P(Results, ExportsCalibrate,
                         ::testing::Values(CalibrationCase{0, SI_OK, false},
                                           CalibrationCase{1, SI_CALIBRATED_WHITE_ONLY, false},
                                           CalibrationCase{2, SI_ERR_CALIBRATION_FILE, true},
                                           CalibrationCase{3, SI_ERR_CALIBRATION_FAILED, true},
                                           CalibrationCase{4, SI_ERR_CANCELLED, true},
                                           CalibrationCase{9, SI_ERR_CALIBRATION_FAILED, true},
                                           CalibrationCase{-1, SI_ERR_CALIBRATION_FAILED, true}));

TEST_F(ExportsTest, DuringCalibrationTheScannerIsBusy)
{
    FakeScanner& fake = Open();
    int32_t startDuring = -1, statusDuring = -1, status = -1;
    // Runs inside SI_Calibrate, so the nested calls must return at once with the busy state and
    // not wait for the calibration to finish.
    fake.calibrator.during = [&] {
        startDuring = SI_StartScan();
        SI_GetScannerStatus(&status);
        // Copied because status is overwritten by the query after the calibration.
        statusDuring = status;
    };
    EXPECT_EQ(SI_Calibrate(0, nullptr), SI_OK);
    EXPECT_EQ(startDuring, SI_ERR_BUSY);
    EXPECT_EQ(statusDuring, 2);
    EXPECT_EQ(SI_GetScannerStatus(&status), SI_OK);
    EXPECT_EQ(status, 1);
}

TEST_F(ExportsTest, ACalibrationThatThrowsReleasesEverything)
{
    FakeScanner& fake = Open();
    fake.calibrator.throwComm = true;
    EXPECT_EQ(SI_Calibrate(0, nullptr), SI_ERR_COMMUNICATION);
    int32_t present = 0;
    // The result code matters here and not present: after the exception an ordinary call must get
    // through. The second calibration and the scan then show that the busy state was cleared as
    // well.
    EXPECT_EQ(SI_IsCalibrated(&present), SI_OK);
    fake.calibrator.throwComm = false;
    EXPECT_EQ(SI_Calibrate(0, nullptr), SI_OK);
    EXPECT_EQ(SI_StartScan(), SI_OK);
    EXPECT_EQ(SI_EndScan(), SI_OK);
}

// Progress percentages the cleaning callback saw, and when it asks to stop.
struct Progress {
    std::vector<int32_t> seen;
    // -1 matches no reported percentage, so by default the callback never asks to stop.
    int32_t cancelAt = -1;
};
// Global because the callback receives a percentage and nothing else, leaving no way to hand it an
// object.
Progress gProgress;

int32_t SIAPI RecordProgress(int32_t percent)
{
    // Recorded before the decision, so the percentage at which a run is cancelled is the last one
    // seen.
    gProgress.seen.push_back(percent);
    return percent == gProgress.cancelAt ? 0 : 1;
}

void SetUpCleaningValues()
{
    SIProperty p = IntRecord(SI_PROP_Y_RESOLUTION, 300);
    // A fatal assertion leaves this helper but not the test that called it.
    ASSERT_EQ(SI_SetProperty(&p), SI_OK);
    p = IntRecord(SI_PROP_Y_OFFSET, 123);
    ASSERT_EQ(SI_SetProperty(&p), SI_OK);
    p = IntRecord(SI_PROP_REVERSE_FEED, 1);
    ASSERT_EQ(SI_SetProperty(&p), SI_OK);
    p = Record(SI_PROP_FEED_RATE, SI_CONTAINER_SINGLE, SI_TYPE_FLOAT);
    const float rate = 0.5f;
    // The slot stores the float's bit pattern, so the bytes are copied; an assignment could
    // convert the number.
    std::memcpy(&p.slots[0], &rate, sizeof(rate));
    ASSERT_EQ(SI_SetProperty(&p), SI_OK);
}

void ExpectCleaningValuesRestored(FakeScanner& fake)
{
    EXPECT_EQ(fake.yResolution.GetInt(), 300);
    EXPECT_EQ(fake.yOffset.GetInt(), 123);
    EXPECT_EQ(fake.reverse.GetInt(), 1);
    EXPECT_FLOAT_EQ(fake.feedRate.GetFloat(), 0.5f);
}

TEST_F(ExportsTest, CleaningRunsFiveRoundsBackAndForth)
{
    FakeScanner& fake = Open();
    SetUpCleaningValues();
    gProgress = Progress();
    EXPECT_EQ(SI_Clean(&RecordProgress), SI_OK);
    EXPECT_EQ(SI_GetLastError(), SI_OK);

    // The first feed reports 10, each of the ten strokes adds 8 up to 90, and 100 closes the run:
    // 12 reports for 1 + 5 x 2 = 11 feeds.
    const std::vector<int32_t> percents = {10, 18, 26, 34, 42, 50, 58, 66, 74, 82, 90, 100};
    EXPECT_EQ(gProgress.seen, percents);
    ASSERT_EQ(fake.feeds.size(), 11u);
    // Two inches in, then half-inch strokes forward and back, at optical resolution.
    EXPECT_EQ(fake.feeds[0].direction, 0);
    // At 600 dpi two inches are 1200 lines and half an inch is 300. The caller's resolution of 300
    // must not enter into this.
    EXPECT_EQ(fake.feeds[0].yOffset, 1200);
    for (size_t i = 1; i < fake.feeds.size(); ++i) {
        // Odd entries go forward and even ones back, so each round ends where it began.
        EXPECT_EQ(fake.feeds[i].direction, i % 2 == 1 ? 0 : 1) << i;
        EXPECT_EQ(fake.feeds[i].yOffset, 300) << i;
    }
    for (const FakeScanner::FeedRecord& f : fake.feeds) {
        EXPECT_EQ(f.yResolution, 600);
        EXPECT_FLOAT_EQ(f.feedRate, 1.25f);  // 1.37 clamped to the range's top
    }
    EXPECT_EQ(fake.ejects, 1);
    ExpectCleaningValuesRestored(fake);
}

TEST_F(ExportsTest, CleaningWithoutACallbackRunsAllRounds)
{
    FakeScanner& fake = Open();
    EXPECT_EQ(SI_Clean(nullptr), SI_OK);
    EXPECT_EQ(fake.feeds.size(), 11u);
    EXPECT_EQ(fake.ejects, 1);
}

struct CancelCase {
    int32_t at;
    size_t feeds;
};

void PrintTo(const CancelCase& c, std::ostream* os)
{
    *os << "cancel at " << c.at;
}

class ExportsCleanCancel : public ExportsTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(ExportsCleanCancel, CancellingEjectsAndRestores)
{
    FakeScanner& fake = Open();
    SetUpCleaningValues();
    gProgress = Progress();
    gProgress.cancelAt = GetParam().at;
    EXPECT_EQ(SI_Clean(&RecordProgress), SI_ERR_CANCELLED);
    EXPECT_EQ(SI_GetLastError(), SI_ERR_CANCELLED);
    EXPECT_EQ(gProgress.seen.back(), GetParam().at);
    // The feeds made by then follow from the percentage: 10 comes after the first, and each
    // further 8 after one more.
    EXPECT_EQ(fake.feeds.size(), GetParam().feeds);
    EXPECT_EQ(fake.ejects, 1);
    ExpectCleaningValuesRestored(fake);
}

// At 100 the 11 feeds are already done, yet a callback that returns 0 still turns the result into
// a cancellation, and the sheet is ejected once, not twice.
INSTANTIATE_TEST_SUITE_P(Points, ExportsCleanCancel,
                         ::testing::Values(CancelCase{10, 1}, CancelCase{18, 2}, CancelCase{26, 3}, CancelCase{100, 11}));

TEST_F(ExportsTest, AFailedCleaningFeedEndsTheCycle)
{
    FakeScanner& fake = Open();
    fake.script.feedThrowsComm = true;
    gProgress = Progress();
    EXPECT_EQ(SI_Clean(&RecordProgress), SI_ERR_COMMUNICATION);
    // Progress is reported after a feed has succeeded, so a failure in the first one leaves the
    // callback uncalled.
    EXPECT_TRUE(gProgress.seen.empty());
    EXPECT_EQ(fake.ejects, 0);  // the sticky failure refuses the eject without touching the scanner
}

}  // namespace
