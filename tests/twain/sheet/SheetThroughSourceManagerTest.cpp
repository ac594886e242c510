// The scanning sheet as a person uses it, through Wine's source manager: the test application
// enables the installed data source with its dialog, and this test presses the dialog's controls
// in the application's process as a person would (messages to its windows, found by process).
// The page that arrives is compared with the same part of the sheet read straight from the
// library; a cancel returns the application to an enabled source with a request to close it; a
// sheet inserted while the dialog is open is fed forward once.
#include <gtest/gtest.h>

#include <windows.h>
#include <prsht.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/scan/CalibrationFileKeeper.h"
#include "tests/twain/dialogs/DialogRobot.h"
#include "tests/twain/sheet/SheetDriver.h"
#include "tests/twain_ds/SourceManagerSupport.h"
#include "twain/sheet/SheetIds.h"

namespace {

using namespace twaintest;
using quarn::twain::test::Click;
using quarn::twain::test::IsSheet;
using quarn::twain::test::SelectItem;
using quarn::twain::test::ShowPage;

// A file of the machine kept as it was across a case (moved aside, moved back).
class FileKeeper {
public:
    explicit FileKeeper(std::string path) : path_(std::move(path)), aside_(path_ + ".aside")
    {
        moved_ = MoveFileExA(path_.c_str(), aside_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    }
    ~FileKeeper()
    {
        DeleteFileA(path_.c_str());
        if (moved_) MoveFileExA(aside_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    FileKeeper(const FileKeeper&) = delete;
    FileKeeper& operator=(const FileKeeper&) = delete;

private:
    std::string path_, aside_;
    bool moved_ = false;
};

// The data source's files of this user: the settings file (what a dialog session writes, the
// frame and the page last used, must not reach the other cases) and the preview.
std::string UserFile(const char* name)
{
    char folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, folder))) return name;
    return std::string(folder) + "\\Scrivel\\" + name;
}
std::string SettingsFile() { return UserFile("QUARN.INI"); }

struct Found {
    DWORD process;
    HWND sheet;
};

BOOL CALLBACK FindSheet(HWND hwnd, LPARAM param)
{
    Found* found = reinterpret_cast<Found*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    if (process == found->process && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd) && IsSheet(hwnd)) {
        found->sheet = hwnd;
        return FALSE;
    }
    return TRUE;
}

// The data source's sheet in the application's process, once it is up and takes input.
HWND WaitForSheet(AppRun& app, DWORD timeoutMs = 60000)
{
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs && app.Running()) {
        Found found{app.ProcessId(), nullptr};
        EnumWindows(&FindSheet, reinterpret_cast<LPARAM>(&found));
        if (found.sheet) return found.sheet;
        Sleep(50);
    }
    return nullptr;
}

std::string SimValue(const std::string& name)
{
    std::string reply;
    quarnsim::SimRun("status", &reply);
    const size_t at = reply.find("\n" + name + " ");
    if (at == std::string::npos) return {};
    const size_t from = at + name.size() + 2;
    return reply.substr(from, reply.find('\n', from) - from);
}

class SheetThroughSourceManager : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() { quarn::twain::test::DrawWindowsWhole("twainapp.exe"); }
    void SetUp() override
    {
        ASSERT_TRUE(twaintest::ReadyForSourceManager());
    }
    void TearDown() override { quarnsim::SimCommand("reset"); }

    scantest::CalibrationFileKeeper calibration_;
    FileKeeper settings_{SettingsFile()};
    FileKeeper preview_{UserFile("QUARN.bmp")};
};

bool Same(const Image& got, const Image& want, std::string* why)
{
    if (got.bits != want.bits || got.width != want.width || got.height != want.height) {
        *why = std::to_string(got.width) + " x " + std::to_string(got.height) + " x " + std::to_string(got.bits) +
               " instead of " + std::to_string(want.width) + " x " + std::to_string(want.height) + " x " +
               std::to_string(want.bits);
        return false;
    }
    int differing = 0, firstRow = -1;
    for (int y = 0; y < got.height; ++y) {
        if (std::memcmp(&got.rows[size_t(y) * got.stride], &want.rows[size_t(y) * want.stride], size_t(got.width)) != 0) {
            if (firstRow < 0) firstRow = y;
            ++differing;
        }
    }
    if (differing) *why = std::to_string(differing) + " rows differ, the first " + std::to_string(firstRow);
    return differing == 0;
}

// The same part of the sheet, read at another time: the same size, lined up with no shift (no
// shift within 40 rows or columns either way matches clearly better) and within 2 levels on
// average.
bool SamePart(const Image& got, const Image& want, std::string* why)
{
    if (got.bits != want.bits || got.width != want.width || got.height != want.height) return Same(got, want, why);
    auto difference = [&](int dx, int dy) {
        double sum = 0;
        long n = 0;
        for (int y = 40; y + 40 < got.height; y += 3)
            for (int x = 40; x + 40 < got.width; x += 3) {
                sum += std::abs(int(got.rows[size_t(y) * got.stride + x]) -
                                int(want.rows[size_t(y + dy) * want.stride + size_t(x + dx)]));
                ++n;
            }
        return n ? sum / n : 255.0;
    };
    const double here = difference(0, 0);
    for (int shift = -40; shift <= 40; shift += 4) {
        if (shift == 0) continue;
        if (difference(shift, 0) + 0.5 < here || difference(0, shift) + 0.5 < here) {
            *why = "the page is shifted against the sheet's part (by about " + std::to_string(shift) + ")";
            return false;
        }
    }
    if (here >= 2.0) *why = "mean difference " + std::to_string(here) + " levels";
    return here < 2.0;
}

// The test application asked for a gray page at dpi, into bmp, with the source's dialog.
std::string ScanArgs(const char* xfer, int dpi, const std::string& bmp, int waitSeconds)
{
    return "--show-ui --wait " + std::to_string(waitSeconds) + " --xfer " + xfer + " --mode gray --dpi " +
           std::to_string(dpi) + " --out \"" + bmp + "\"";
}

// The custom-settings page of the sheet once the sheet is up; null when none came.
HWND CustomSettings(AppRun& app, HWND* sheet)
{
    *sheet = WaitForSheet(app);
    return *sheet ? ShowPage(*sheet, 1) : nullptr;
}

// The business-card size of the scan size list: frame 0, 0, 2.17 x 3.54 inches.
constexpr int kBusinessCard = 6;
constexpr int kBusinessCardFrame[4] = {0, 0, 217, 354};

TEST_P(SheetThroughSourceManager, AScanFromTheCustomSettingsPageDeliversTheFramedPart)
{
    const int dpi = 200;
    ASSERT_TRUE(quarnsim::SimCommand("insert chart"));
    const std::string bmp = BinFolder() + "\\twainapp-sheet-" + GetParam() + ".bmp";
    DeleteFileA(bmp.c_str());
    AppRun app(std::string("sheet-") + GetParam(), ScanArgs(GetParam(), dpi, bmp, 60));
    ASSERT_TRUE(app.Started());
    HWND sheet = nullptr;
    HWND page = CustomSettings(app, &sheet);
    ASSERT_NE(page, nullptr) << "no sheet came up";
    EXPECT_EQ(IsDlgButtonChecked(page, IDC_MODE_GRAY), BST_CHECKED) << "the sheet shows the negotiated pixel type";
    SelectItem(page, IDC_SCAN_SIZE, kBusinessCard);
    PostMessageA(GetDlgItem(page, IDC_SCAN), BM_CLICK, 0, 0);

    std::string output;
    ASSERT_EQ(app.Finish(&output), 0) << output;
    EXPECT_NE(output.find("enable with the source's dialog -> SUCCESS, window enabled"), std::string::npos) << output;
    EXPECT_NE(output.find("event 0x0101 (transfer ready)"), std::string::npos) << output;
    EXPECT_NE(output.find("end of transfer -> SUCCESS, 0 pending"), std::string::npos) << output;
    Image got;
    ASSERT_TRUE(ReadBmp(bmp, got)) << bmp;

    Image want;
    ASSERT_TRUE(twaintest::ReadTheChartDirect(dpi, kBusinessCardFrame, want));
    std::string why;

    EXPECT_EQ(got.width, 354 * dpi / 100);
    EXPECT_TRUE(Same(got, want, &why)) << why;
    DeleteFileA(bmp.c_str());
}

// A person's drag on the preview window of another process, in its client pixels: the moves and
// the release wait in its queue for whatever loop the press starts there.
void Drag(HWND preview, POINT from, POINT to)
{
    for (int i = 1; i <= 6; ++i)
        PostMessageA(preview, WM_MOUSEMOVE, MK_LBUTTON,
                     MAKELPARAM(from.x + (to.x - from.x) * i / 6, from.y + (to.y - from.y) * i / 6));
    PostMessageA(preview, WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
    // Sent, so that it comes before what waits in the queue.
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(preview, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y), SMTO_NORMAL, 10000, &answer);
}

TEST_P(SheetThroughSourceManager, PreviewFrameAndScanDeliverTheFramedPart)
{
    const int dpi = 200;
    ASSERT_TRUE(quarnsim::SimCommand("insert chart"));
    const std::string bmp = BinFolder() + "\\twainapp-framed-" + GetParam() + ".bmp";
    DeleteFileA(bmp.c_str());
    AppRun app(std::string("framed-") + GetParam(), ScanArgs(GetParam(), dpi, bmp, 90));
    ASSERT_TRUE(app.Started());
    HWND sheet = nullptr;
    HWND page = CustomSettings(app, &sheet);
    ASSERT_NE(page, nullptr) << "no sheet came up";
    PostMessageA(GetDlgItem(page, IDC_PREVIEW), BM_CLICK, 0, 0);
    // The preview scan: the sheet waits (disabled) until the preview file is there.
    const std::string preview = UserFile("QUARN.bmp");
    for (int i = 0; i < 600 && GetFileAttributesA(preview.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
    ASSERT_NE(GetFileAttributesA(preview.c_str()), INVALID_FILE_ATTRIBUTES) << "no preview came";
    ASSERT_EQ(WaitForSheet(app), sheet);
    // The paper watch sees the empty feeder first (it polls every 167 ms), as it would while a
    // person fetches the sheet: a sheet put back before that is one the watch never saw leave,
    // and it is not fed forward.
    Sleep(600);

    // The sheet again, for the scan; then a frame drawn from the empty page below the letter
    // frame up to the left.
    ASSERT_TRUE(quarnsim::SimCommand("insert chart"));
    HWND window = GetDlgItem(page, 1051);
    ASSERT_NE(window, nullptr);
    RECT r = {};
    GetClientRect(window, &r);
    Drag(window, {r.right * 3 / 5, r.bottom * 23 / 25}, {r.right / 5, r.bottom / 8});
    Sleep(500);
    EXPECT_EQ(SendMessageA(GetDlgItem(page, IDC_SCAN_SIZE), CB_GETCURSEL, 0, 0), 0) << "the frame is a size of its own";
    PostMessageA(GetDlgItem(page, IDC_SCAN), BM_CLICK, 0, 0);

    std::string output;
    ASSERT_EQ(app.Finish(&output), 0) << output;
    Image got;
    ASSERT_TRUE(ReadBmp(bmp, got)) << bmp;
    // The frame the scan used, as the sheet stored it for the application.
    const char* section = "TWAINTESTAPPLIC";
    const int frame[4] = {int(GetPrivateProfileIntA(section, "Top", -1, SettingsFile().c_str())),
                          int(GetPrivateProfileIntA(section, "Left", -1, SettingsFile().c_str())),
                          int(GetPrivateProfileIntA(section, "Bottom", -1, SettingsFile().c_str())),
                          int(GetPrivateProfileIntA(section, "Right", -1, SettingsFile().c_str()))};
    EXPECT_GT(frame[0], 100);
    EXPECT_GT(frame[1], 100);
    EXPECT_LT(frame[2], 1300);
    EXPECT_LT(frame[3], 600);

    Image want;
    // The chart went in again while the sheet was open, so the paper watch fed it in. The
    // scanner's state after the preview scan is not the same as after a fresh start (the levels
    // differ by a fraction on average): the part of the sheet must be the same.
    ASSERT_TRUE(twaintest::ReadTheChartDirect(dpi, frame, want, true));
    std::string why;
    EXPECT_EQ(got.width, (frame[3] - frame[1]) * dpi / 100);
    EXPECT_TRUE(SamePart(got, want, &why)) << why;
    DeleteFileA(bmp.c_str());
}

INSTANTIATE_TEST_SUITE_P(Transfers, SheetThroughSourceManager, ::testing::Values("native", "file"));

class SheetSession : public SheetThroughSourceManager {};

TEST_F(SheetSession, CancelLeavesTheSourceEnabledAndAsksToCloseIt)
{
    AppRun app("sheet-cancel", "--show-ui --wait 20 --xfer native --mode gray --dpi 200");
    ASSERT_TRUE(app.Started());
    HWND sheet = WaitForSheet(app);
    ASSERT_NE(sheet, nullptr) << "no sheet came up";
    PostMessageA(sheet, WM_COMMAND, IDCANCEL, 0);
    std::string output;
    EXPECT_EQ(app.Finish(&output), 3) << output;
    EXPECT_NE(output.find("enable with the source's dialog -> SUCCESS, window enabled"), std::string::npos) << output;
    EXPECT_NE(output.find("event 0x0102 (close requested)"), std::string::npos) << output;
    // Disabling is refused below state 5: it succeeds only in an enabled source.
    EXPECT_NE(output.find("disable -> SUCCESS"), std::string::npos) << output;
    EXPECT_EQ(output.find("transfer ready"), std::string::npos) << output;
}

TEST_F(SheetSession, PaperInsertedWhileTheSheetIsOpenIsFedForwardOnce)
{
    AppRun app("sheet-paper", "--show-ui --wait 20 --xfer native --mode gray --dpi 200");
    ASSERT_TRUE(app.Started());
    HWND sheet = WaitForSheet(app);
    ASSERT_NE(sheet, nullptr) << "no sheet came up";
    Sleep(600);  // the sheet has seen the empty feeder
    ASSERT_TRUE(quarnsim::SimCommand("insert chart"));
    const std::string inserted = SimValue("position");
    std::string moved;
    for (int i = 0; i < 100 && (moved = SimValue("position")) == inserted; ++i) Sleep(50);
    EXPECT_NE(moved, inserted) << "the inserted sheet was not fed";
    for (int i = 0; i < 100 && SimValue("motor") != "idle"; ++i) Sleep(50);
    const std::string afterFeed = SimValue("position");
    Sleep(1000);
    EXPECT_EQ(SimValue("position"), afterFeed) << "the sheet was fed again while it lay there";
    PostMessageA(sheet, WM_COMMAND, IDCANCEL, 0);
    std::string output;
    EXPECT_EQ(app.Finish(&output), 3) << output;
}

}  // namespace
