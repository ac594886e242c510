// The sticky communication failure: once 256 is stored, the functions that test it answer 256
// again at their own place among the checks, without touching the scanner, until another
// result is stored.
#include "tests/core/ExportsTestSupport.h"

namespace {

// The answer and the stored result are separate expectations. SI_GetLastErrorText, for example,
// answers 0 and yet leaves the 256 stored.
struct StickyCase {
    const char* what;
    bool scanning;                   // a scan runs when the 256 is stored
    std::function<int32_t()> call;
    int32_t result;
    bool stillSticky;                // the stored result is 256 afterwards
};

void PrintTo(const StickyCase& c, std::ostream* os)
{
    *os << c.what;
}

class ExportsSticky : public ExportsTest, public ::testing::WithParamInterface<StickyCase> {};

// The calls in the table are lambdas without captures, so their arguments have to live at
// namespace scope. The cases share them, and the test sets up again the records whose content
// matters.
uint8_t gBuffer[4096];
int32_t gValue;
SIProperty gProperty;
SIDiagnosticData gDiagnostic;
SIEvent gEvent;
const char* gText;

// Stores a 256, makes the one call of the case and checks its answer, the result stored afterwards
// and, for an answer of 256, that the scanner was left alone.
TEST_P(ExportsSticky, AnswersAtItsPlaceAmongTheChecks)
{
    const StickyCase& c = GetParam();
    FakeScanner& fake = Open();
    // The scan must start before the 256 is stored, because a sticky failure makes SI_StartScan
    // refuse.
    if (c.scanning) {
        ASSERT_EQ(SI_StartScan(), SI_OK);
    }
    MakeSticky(fake);
    gProperty = Record(SI_PROP_COLOR_MODE);
    gEvent = SIEvent();
    // Any other count would be refused, and the case would not show that SI_GetEvent skips the
    // sticky test.
    gEvent.count = 1;
    // Counted after MakeSticky, so the scanner calls needed to cause the failure are left out.
    const int32_t calls = fake.calls;

    EXPECT_EQ(c.call(), c.result);
    // A call that does not keep the 256 replaces it with its own answer.
    EXPECT_EQ(SI_GetLastError(), c.stillSticky ? SI_ERR_COMMUNICATION : c.result);
    if (c.result == SI_ERR_COMMUNICATION) {
        EXPECT_EQ(fake.calls, calls) << "the scanner was touched";
    }
}

// The lambda captures nothing, so expr can use only globals and constants.
#define CASE(what, scanning, expr, result, sticky) \
    StickyCase { what, scanning, [] { return int32_t(expr); }, result, sticky }

// Pairs of rows fix the order of the checks. SI_GetProperty tests for null before the sticky
// failure and answers 14, while SI_SetProperty tests the failure first and answers 256 for the
// same null.
INSTANTIATE_TEST_SUITE_P(
    Functions, ExportsSticky,
    ::testing::Values(
        CASE("GetProperty", false, SI_GetProperty(&gProperty), 256, true),
        CASE("GetProperty null comes first", false, SI_GetProperty(nullptr), 14, false),
        CASE("SetProperty", false, SI_SetProperty(&gProperty), 256, true),
        CASE("SetProperty sticky comes before null", false, SI_SetProperty(nullptr), 256, true),
        CASE("StartScan", false, SI_StartScan(), 256, true),
        CASE("ReadImageData not scanning", false, SI_ReadImageData(gBuffer, 1, 0, &gValue), 21, false),
        CASE("ReadImageData null comes first", true, SI_ReadImageData(nullptr, 1, 0, &gValue), 14, false),
        CASE("ReadImageData", true, SI_ReadImageData(gBuffer, 1, 0, &gValue), 256, true),
        CASE("ReadImageData zero lines", true, SI_ReadImageData(gBuffer, 0, 0, &gValue), 256, true),
        CASE("EndScan not scanning ends it", false, SI_EndScan(), 0, false),
        CASE("EndScan while scanning", true, SI_EndScan(), 256, true),
        CASE("GetScannerStatus null comes first", false, SI_GetScannerStatus(nullptr), 14, false),
        CASE("GetPaperStatus", false, SI_GetPaperStatus(&gValue), 256, true),
        CASE("GetButtonStatus", false, SI_GetButtonStatus(0, &gValue), 256, true),
        CASE("Reset", false, SI_Reset(), 256, true),
        CASE("Diagnostic", false, SI_Diagnostic(0, &gDiagnostic), 256, true),
        CASE("Calibrate", false, SI_Calibrate(0, nullptr), 256, true),
        CASE("Feed", false, SI_Feed(), 256, true),
        CASE("FeedPaperOut", false, SI_FeedPaperOut(), 256, true),
        CASE("Clean", false, SI_Clean(nullptr), 256, true),
        CASE("GetEvent does not test it", false, SI_GetEvent(&gEvent), 0, false),
        CASE("IsCalibrated does not test it", false, SI_IsCalibrated(&gValue), 0, false),
        CASE("OpenInterface", false, SI_OpenInterface("Fake"), 15, false),
        CASE("GetLastError stores nothing", false, SI_GetLastError(), 256, true),
        CASE("GetLastErrorText stores nothing", false, SI_GetLastErrorText(&gText), 0, true),
        CASE("GetLastErrorText null stores nothing", false, SI_GetLastErrorText(nullptr), 14, true)),
    [](const ::testing::TestParamInfo<StickyCase>& info) {
        std::string n = info.param.what;
        for (char& ch : n)
            if (ch == ' ')
                ch = '_';
        return n;
    });

// The sticky answer still writes status 0, unlike a plain refusal. A failure inside the query
// itself gives the same status but stores 0, so it does not become sticky.
TEST_F(ExportsTest, StickyStatusReportsOfflineAndAStatusFailureEndsIt)
{
    FakeScanner& fake = Open();
    MakeSticky(fake);
    int32_t status = -1;
    EXPECT_EQ(SI_GetScannerStatus(&status), SI_ERR_COMMUNICATION);
    EXPECT_EQ(status, 0);
    SI_IsCalibrated(&status);

    // A communication failure in the status query reports an offline scanner, result 0.
    fake.script.statusThrows = SI_ERR_COMMUNICATION;
    // The call that ended the sticky state used this variable for its output, so it is set again
    // to show that the query writes it.
    status = -1;
    EXPECT_EQ(SI_GetScannerStatus(&status), SI_OK);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(SI_GetLastError(), SI_OK);
}

// The first SI_EndScan is refused and leaves the scan running. Only after SI_GetEvent has stored 0
// can the second one end it.
TEST_F(ExportsTest, AStickyScanIsEndedOnceAnotherResultIsStored)
{
    FakeScanner& fake = Open();
    ASSERT_EQ(SI_StartScan(), SI_OK);
    MakeSticky(fake);
    EXPECT_EQ(SI_EndScan(), SI_ERR_COMMUNICATION);
    int32_t status = -1;
    EXPECT_EQ(SI_GetScannerStatus(&status), SI_ERR_COMMUNICATION);
    SIEvent event = {};
    // With exactly one byte the event call succeeds, and its stored 0 is what ends the sticky
    // state.
    event.count = 1;
    EXPECT_EQ(SI_GetEvent(&event), SI_OK);
    EXPECT_EQ(SI_GetScannerStatus(&status), SI_OK);
    EXPECT_EQ(status, 2);  // still scanning
    EXPECT_EQ(SI_EndScan(), SI_OK);
    // Only the second SI_EndScan reached the scanner.
    EXPECT_EQ(fake.ends, 1);
    EXPECT_EQ(SI_ReadImageData(nullptr, 1, 0, nullptr), SI_ERR_NO_SCAN);
}

// Closing is not held back by a stored 256 and leaves 0 behind, so the next open can start a scan
// straight away.
TEST_F(ExportsTest, CloseEndsTheStickyState)
{
    FakeScanner& fake = Open();
    MakeSticky(fake);
    EXPECT_EQ(SI_CloseInterface(), SI_OK);
    EXPECT_EQ(SI_GetLastError(), SI_OK);
    Open();
    EXPECT_EQ(SI_StartScan(), SI_OK);
    EXPECT_EQ(SI_EndScan(), SI_OK);
}

}  // namespace
