// The calibration and cleaning flow and the pre-scan check, pressed through as a person would:
// which prompts and messages come, in which order and language, what reaches the scanner and
// what the flow answers.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/text/LocalizedStringTable.h"
#include "tests/twain/dialogs/DialogRobot.h"
#include "tests/twain/dialogs/FakeLink.h"
#include "twain/dialogs/CalibrationFlow.h"
#include "twain/settings/Settings.h"

namespace {

using namespace quarn::twain;
using namespace quarn::twain::test;

// What one window should show: a prompt with its visible buttons, or a message of a row.
struct Expect {
    bool prompt;
    int row;  // message row (ignored for prompts)
    // Must be listed in ascending order, because CheckSeen sorts the ids a window showed before it
    // compares them.
    std::vector<int> buttons;  // prompts only
};

// Takes the English text whatever language is current, so CheckSeen can match messages only while
// the flow runs in English.
std::string Row(int row) { return LocalizedText(UI_LANGUAGE_ENGLISH, row); }

// Message boxes show the text without its trailing line breaks.
std::string Trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// Each break becomes one blank, so the length stays the same: "a\nb" gives "a b", and "\r\n" gives
// two blanks. Both the seen and the expected text pass through here, so a break in one may stand
// against a blank in the other.
std::string Flat(std::string s)
{
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

void CheckSeen(const DialogRobot& robot, const std::vector<Expect>& expected, const std::string& caption)
{
    // ASSERT leaves only this helper, not the calling test, but it keeps the loop below from
    // indexing past the windows seen.
    ASSERT_EQ(robot.seen.size(), expected.size());
    // Needed beside the size check: a window that its press did not end adds to this count without
    // adding an entry to seen.
    EXPECT_EQ(robot.unexpected, 0);
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("window " + std::to_string(i));
        const SeenWindow& w = robot.seen[i];
        EXPECT_EQ(w.prompt, expected[i].prompt);
        EXPECT_EQ(w.caption, caption);
        if (expected[i].prompt) {
            std::vector<int> buttons = w.buttons;
            std::sort(buttons.begin(), buttons.end());
            EXPECT_EQ(buttons, expected[i].buttons);
        } else {
            // A search and not an equality, since the seen text is all the visible statics of the
            // window joined by '|'.
            EXPECT_NE(Flat(w.text).find(Flat(Trimmed(Row(expected[i].row)))), std::string::npos) << w.text;
        }
    }
}

const std::vector<int> kBoth = {IDCANCEL, 1103, 1104};
const std::vector<int> kCalibrate = {IDCANCEL, 1103};
const std::vector<int> kClean = {IDCANCEL, 1104};

// One step is used up by each window that comes, so steps and windows run in parallel and have the
// same length in every case.
struct FlowCase {
    const char* name;
    PromptKind kind;
    int paper;
    int calibrateResult;
    std::vector<RobotStep> steps;
    std::vector<Expect> windows;
    bool answer;
    int calibrations, cleans;
};

class CalibrationFlowTest : public ::testing::Test {
protected:
    // The German test below does not switch back, so every test chooses English anew and does not
    // depend on the order they run in.
    void SetUp() override { SetCurrentLanguage(UI_LANGUAGE_ENGLISH); }
    FakeLink link;
    void Insert() { link.paper = 1; }
};

TEST_F(CalibrationFlowTest, OutcomesAsPressed)
{
    // Handed to a step as its first action, it runs before the button is pressed; the flow is
    // still waiting in its message box, so the sheet is in when it looks for paper again.
    auto insert = [this] { Insert(); };
    // The row of the closing message follows the calibration result: 1 gives row 0, 2 gives row 4,
    // 0 gives row 3. With no paper, 1103 leads to row 26 and 1104 to row 28, then to the prompt
    // again; a second press without paper asks row 2. There No ends with false and nothing
    // calibrated, while Yes calibrates all the same, so that case counts 1 calibration and, with
    // result 0, ends on row 3.
    const FlowCase cases[] = {
        {"calibrated with the sheet in", PromptKind::CalibrateOnly, 1, 1, {{1103, {}}, {IDOK, {}}},
         {{true, 0, kCalibrate}, {false, 0, {}}}, true, 1, 0},
        {"white only", PromptKind::CalibrateOnly, 1, 2, {{1103, {}}, {IDOK, {}}},
         {{true, 0, kCalibrate}, {false, 4, {}}}, true, 1, 0},
        {"failed", PromptKind::CalibrateOnly, 1, 0, {{1103, {}}, {IDOK, {}}},
         {{true, 0, kCalibrate}, {false, 3, {}}}, false, 1, 0},
        {"cancelled at the prompt", PromptKind::CalibrateOnly, 1, 1, {{IDCANCEL, {}}},
         {{true, 0, kCalibrate}}, false, 0, 0},
        {"no sheet, inserted after the message", PromptKind::CalibrateOnly, 0, 1,
         {{1103, {}}, {IDOK, insert}, {1103, {}}, {IDOK, {}}},
         {{true, 0, kCalibrate}, {false, 26, {}}, {true, 0, kCalibrate}, {false, 0, {}}}, true, 1, 0},
        {"no sheet, cancelled at the second prompt", PromptKind::CalibrateOnly, 0, 1,
         {{1103, {}}, {IDOK, {}}, {IDCANCEL, {}}},
         {{true, 0, kCalibrate}, {false, 26, {}}, {true, 0, kCalibrate}}, false, 0, 0},
        {"still no sheet, answered No", PromptKind::CalibrateOnly, 0, 1,
         {{1103, {}}, {IDOK, {}}, {1103, {}}, {IDNO, {}}},
         {{true, 0, kCalibrate}, {false, 26, {}}, {true, 0, kCalibrate}, {false, 2, {}}}, false, 0, 0},
        {"still no sheet, answered Yes: the library's failure", PromptKind::CalibrateOnly, 0, 0,
         {{1103, {}}, {IDOK, {}}, {1103, {}}, {IDYES, {}}, {IDOK, {}}},
         {{true, 0, kCalibrate}, {false, 26, {}}, {true, 0, kCalibrate}, {false, 2, {}}, {false, 3, {}}}, false, 1, 0},
        {"clean with the sheet in: no message", PromptKind::CleanOnly, 1, 1, {{1104, {}}},
         {{true, 0, kClean}}, true, 0, 1},
        {"clean without the sheet asks for the cleaning paper", PromptKind::CleanOnly, 0, 1,
         {{1104, {}}, {IDOK, insert}, {1104, {}}},
         {{true, 0, kClean}, {false, 28, {}}, {true, 0, kClean}}, true, 0, 1},
        {"both: Clean first, then Calibrate decides", PromptKind::CalibrateOrClean, 0, 1,
         {{1104, {}}, {IDOK, insert}, {1103, {}}, {IDOK, {}}},
         {{true, 0, kBoth}, {false, 28, {}}, {true, 0, kBoth}, {false, 0, {}}}, true, 1, 0},
        {"both: Calibrate first asks for the calibration sheet", PromptKind::CalibrateOrClean, 0, 1,
         {{1103, {}}, {IDOK, insert}, {1104, {}}},
         {{true, 0, kBoth}, {false, 26, {}}, {true, 0, kBoth}}, true, 0, 1},
    };
    for (const FlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh link sets both counters back to 0, so it has to come before the case's own
        // values are set.
        link = FakeLink{};
        link.paper = c.paper;
        link.calibrateResult = c.calibrateResult;
        // Must exist before the flow starts: the flow returns only when its windows have ended,
        // and it is this robot's timer that ends them. It lives for one case, so its destructor
        // stops the timer before the next robot starts.
        DialogRobot robot(c.steps);
        const bool answer = RunCalibrationFlow(link, nullptr, c.kind, PromptCaption::Product);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(link.calibrations, c.calibrations);
        EXPECT_EQ(link.cleans, c.cleans);
        CheckSeen(robot, c.windows, "Quarn");
    }
}

TEST_F(CalibrationFlowTest, NotDetectedQuestionDefaultsToNo)
{
    // The link keeps its default paper of 0, so the second 1103 brings up the question of row 2 as
    // the fourth window.
    DialogRobot robot({{1103, {}}, {IDOK, {}}, {1103, {}}, {IDNO, {}}});
    EXPECT_FALSE(RunCalibrationFlow(link, nullptr, PromptKind::CalibrateOnly, PromptCaption::Product));
    ASSERT_EQ(robot.seen.size(), 4u);
    // Read from the button's default style, the one thing by which a message box marks it.
    EXPECT_EQ(robot.seen[3].defaultId, IDNO);
    std::vector<int> buttons = robot.seen[3].buttons;
    std::sort(buttons.begin(), buttons.end());
    // IDYES is 6 and IDNO is 7, so this is the sorted order; the exact match also rules out a
    // Cancel button.
    EXPECT_EQ(buttons, (std::vector<int>{IDYES, IDNO}));
}

TEST_F(CalibrationFlowTest, CaptionChoiceAndLanguage)
{
    SetCurrentLanguage(UI_LANGUAGE_GERMAN);
    link.paper = 1;
    DialogRobot robot({{1103, {}}, {IDOK, {}}});
    EXPECT_TRUE(RunCalibrationFlow(link, nullptr, PromptKind::CalibrateOnly, PromptCaption::CalibrationPage));
    ASSERT_EQ(robot.seen.size(), 2u);
    // With CalibrationPage the row 22 text is the caption of the prompt and of the message after
    // it, where Product gives "Quarn".
    const std::string caption = LocalizedText(UI_LANGUAGE_GERMAN, 22);
    EXPECT_EQ(robot.seen[0].caption, caption);
    EXPECT_EQ(robot.seen[1].caption, caption);
    EXPECT_NE(robot.seen[0].text.find(LocalizedText(UI_LANGUAGE_GERMAN, 23)), std::string::npos);
    EXPECT_NE(robot.seen[1].text.find(Trimmed(LocalizedText(UI_LANGUAGE_GERMAN, 0))), std::string::npos);
}

// Unlike FlowCase it carries its caption, because the calibration windows and the requests for a
// page are titled differently.
struct PreScanCase {
    const char* name;
    int calibrationNeeded, paper;
    std::vector<RobotStep> steps;
    std::vector<Expect> windows;
    std::string caption;
    bool answer;
    int calibrations;
};

TEST_F(CalibrationFlowTest, PreScanCheck)
{
    auto insert = [this] { Insert(); };
    const std::string page = Row(22);
    // With calibration done and no paper, row 1 asks for the page. If OK is pressed and paper is
    // still 0, row 2 asks once more: No declines the scan, Yes lets it go on without a page. Where
    // calibration is needed, its prompt comes first, and cancelling it declines the scan even with
    // paper in.
    const PreScanCase cases[] = {
        {"calibrated, paper in: asks nothing", 0, 1, {}, {}, "", true, 0},
        {"uncalibrated, cancelled at the prompt", 1, 1, {{IDCANCEL, {}}}, {{true, 0, kCalibrate}}, page, false, 0},
        {"uncalibrated, calibrated, paper in", 1, 1, {{1103, {}}, {IDOK, {}}},
         {{true, 0, kCalibrate}, {false, 0, {}}}, page, true, 1},
        {"calibrated, page inserted when asked", 0, 0, {{IDOK, insert}}, {{false, 1, {}}}, "Quarn", true, 0},
        {"calibrated, cancelled when asked for the page", 0, 0, {{IDCANCEL, {}}}, {{false, 1, {}}}, "Quarn", false, 0},
        {"no page, answered No", 0, 0, {{IDOK, {}}, {IDNO, {}}}, {{false, 1, {}}, {false, 2, {}}}, "Quarn", false, 0},
        {"no page, answered Yes", 0, 0, {{IDOK, {}}, {IDYES, {}}}, {{false, 1, {}}, {false, 2, {}}}, "Quarn", true, 0},
    };
    for (const PreScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        link = FakeLink{};
        // The calibration result stays at its default of 1, so one press of 1103 also clears this
        // need in the link.
        link.calibrationNeeded = c.calibrationNeeded;
        link.paper = c.paper;
        // In the first case the robot has no steps: should a window come after all, it is
        // dismissed and counted as unexpected, so the test fails and does not hang.
        DialogRobot robot(c.steps);
        EXPECT_EQ(PreScanCheck(link, nullptr), c.answer);
        EXPECT_EQ(link.calibrations, c.calibrations);
        CheckSeen(robot, c.windows, c.caption);
    }
}

// Paper is in, so the answer false can come only from the calibration result 0; no window follows
// the failure message of row 3.
TEST_F(CalibrationFlowTest, FailedCalibrationDeclinesTheScan)
{
    link.calibrationNeeded = 1;
    link.paper = 1;
    link.calibrateResult = 0;
    DialogRobot robot({{1103, {}}, {IDOK, {}}});
    EXPECT_FALSE(PreScanCheck(link, nullptr));
    EXPECT_EQ(link.calibrations, 1);
    CheckSeen(robot, {{true, 0, kCalibrate}, {false, 3, {}}}, Row(22));
}

}  // namespace
