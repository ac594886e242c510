// The preview window: its geometry between the frame and client pixels, the tracker's hit codes and
// cursors, frames drawn, moved and resized by mouse messages on a real window, zoom and scroll
// ranges, the paper-size menu, the rendering of each mode, the files it refuses, the readouts.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/page/PageLayer.h"
#include "client/text/LocalizedStringTable.h"
#include "tests/twain/Screen.h"
#include "tests/twain/dialogs/DialogRobot.h"
#include "tests/twain/sheet/PreviewFixtures.h"
#include "tests/twain/sheet/PreviewHarness.h"
#include "twain/framework/App.h"
#include "twain/framework/RectTracker.h"
#include "twain/settings/Settings.h"

namespace {

using namespace quarn::twain;
using namespace quarn::twain::test;

const bool g_whole = (DrawWindowsWhole("twain_preview_tests.exe"), true);

void ExpectFrame(const ScanSettings& s, int top, int left, int bottom, int right, const std::string& what)
{
    EXPECT_EQ(s.top, top) << what;
    EXPECT_EQ(s.left, left) << what;
    EXPECT_EQ(s.bottom, bottom) << what;
    EXPECT_EQ(s.right, right) << what;
}

// ---- geometry, without a window ----

struct ToTrackerCase {
    int width, height;
    int top, left, bottom, right;
    RECT expected;  // left, top, right, bottom
};

TEST(PreviewGeometry, FrameToTrackerTruncates)
{
    const ToTrackerCase cases[] = {
        {216, 350, 0, 0, 1400, 864, {0, 0, 216, 350}},
        {254, 392, 50, 101, 1100, 850, {29, 14, 249, 308}},   // 29.69, 14.0, 249.87, 308.0
        {254, 392, 3, 3, 7, 7, {0, 0, 2, 1}},                 // below one pixel
        {300, 500, 700, 432, 1400, 864, {150, 250, 300, 500}},
    };
    for (const ToTrackerCase& c : cases) {
        ScanSettings s = FramedSettings(c.top, c.left, c.bottom, c.right);
        TestPreview p(&s);
        p.clientWidth_ = c.width;
        p.clientHeight_ = c.height;
        p.FrameToTracker();
        const RECT r = p.tracker_.Rect();
        EXPECT_TRUE(EqualRect(&r, &c.expected)) << c.width << "x" << c.height << " frame " << c.left << "," << c.top
                                                << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

struct ToFrameCase {
    int width, height;
    RECT drag;  // left, top, right, bottom as the mouse left them
    int top, left, bottom, right;
};

TEST(PreviewGeometry, TrackerToFrameRoundsSortsAndClamps)
{
    const ToFrameCase cases[] = {
        {216, 350, {0, 0, 216, 350}, 0, 0, 1400, 864},
        {254, 392, {29, 14, 254, 392}, 50, 99, 1400, 864},      // 99.14 -> 99, 864.5 -> 864, 50.5 -> 50
        {254, 392, {30, 15, 100, 200}, 54, 102, 714, 340},      // 102.05, 53.57 -> 54, 340.2, 714.3
        {254, 392, {100, 200, 30, 15}, 54, 102, 714, 340},      // the other corner first: the same frame
        {254, 392, {-40, -9, 300, 500}, 0, 0, 1400, 864},       // outside the page: clamped
        {254, 392, {300, 500, 260, 450}, 1400, 864, 1400, 864},  // wholly right of and below it
    };
    for (const ToFrameCase& c : cases) {
        ScanSettings s = FramedSettings(1, 1, 2, 2);
        TestPreview p(&s);
        p.clientWidth_ = c.width;
        p.clientHeight_ = c.height;
        p.drag_ = c.drag;
        p.TrackerToFrame();
        ExpectFrame(s, c.top, c.left, c.bottom, c.right, std::to_string(c.drag.left) + "," + std::to_string(c.drag.top));
    }
}

TEST(PreviewGeometry, NoLayoutYetLeavesTheFrame)
{
    ScanSettings s = FramedSettings(10, 20, 300, 400);
    TestPreview p(&s);
    p.drag_ = {0, 0, 100, 100};
    p.TrackerToFrame();  // no client size: nothing to divide by
    EXPECT_EQ(s.left, 20);
    EXPECT_EQ(s.right, 400);
}

// ---- the tracker ----

struct HitCase {
    POINT point;
    int hit;
    LPCSTR cursor;
};

TEST(RectTracker, HitCodesAndTheirCursors)
{
    CRectTracker t({20, 30, 120, 130}, CPreviewWnd::kTrackerStyle);
    t.SetHandleSize(6);
    const HitCase cases[] = {
        {{20, 30}, CRectTracker::kHitTopLeft, IDC_SIZENWSE},
        {{119, 30}, CRectTracker::kHitTopRight, IDC_SIZENESW},
        {{119, 129}, CRectTracker::kHitBottomRight, IDC_SIZENWSE},
        {{25, 125}, CRectTracker::kHitBottomLeft, IDC_SIZENESW},
        {{70, 31}, CRectTracker::kHitTop, IDC_SIZENS},
        {{70, 128}, CRectTracker::kHitBottom, IDC_SIZENS},
        {{21, 80}, CRectTracker::kHitLeft, IDC_SIZEWE},
        {{117, 80}, CRectTracker::kHitRight, IDC_SIZEWE},
        {{60, 60}, CRectTracker::kHitMiddle, IDC_SIZEALL},
        {{40, 30}, CRectTracker::kHitMiddle, IDC_SIZEALL},  // on the edge between two handles
        {{19, 30}, CRectTracker::kHitNothing, nullptr},
        {{120, 130}, CRectTracker::kHitNothing, nullptr},  // the right and bottom edges are outside
    };
    for (const HitCase& c : cases) {
        EXPECT_EQ(t.HitTest(c.point), c.hit) << c.point.x << "," << c.point.y;
        EXPECT_EQ(CRectTracker::CursorName(t.HitTest(c.point)), c.cursor) << c.point.x << "," << c.point.y;
    }
    // Too small for edge handles: only corners and the inside.
    t.SetRect({0, 0, 14, 14});
    EXPECT_EQ(t.HitTest({7, 1}), CRectTracker::kHitMiddle);
    EXPECT_EQ(t.HitTest({13, 13}), CRectTracker::kHitBottomRight);
    // Inverted rectangles hit as their normal form.
    t.SetRect({120, 130, 20, 30});
    EXPECT_EQ(t.HitTest({20, 30}), CRectTracker::kHitTopLeft);
}

// ---- on the screen ----

class PreviewWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QUARN_NEED_SCREEN();
        SetCurrentLanguage(UI_LANGUAGE_ENGLISH);
        none = TempFolder() + "quarn-preview-none.bmp";
        DeleteFileA(none.c_str());
    }
    void TearDown() override { ClipCursor(nullptr); }

    // The real pointer where the press happens, so that nothing the display does in between
    // (confining the cursor) moves it. Other programs on the display may still report an older
    // pointer place for a moment: set it until it stays. True when it is there.
    static bool PointerAt(HWND w, POINT client)
    {
        ClientToScreen(w, &client);
        for (int attempt = 0; attempt < 20; ++attempt) {
            SetCursorPos(client.x, client.y);
            Pump(30);
            POINT now;
            GetCursorPos(&now);
            if (now.x == client.x && now.y == client.y) return true;
        }
        return false;
    }
    // The cursor the window sets for the pointer at the point.
    static HCURSOR CursorAt(HWND w, POINT point)
    {
        HCURSOR shown = nullptr;
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (!PointerAt(w, point)) continue;
            SendMessageA(w, WM_SETCURSOR, WPARAM(w), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
            shown = GetCursor();
            POINT now, at = point;
            GetCursorPos(&now);
            ClientToScreen(w, &at);
            if (now.x == at.x && now.y == at.y) break;  // the pointer stayed while the window chose
        }
        return shown;
    }
    // Button down at from, moves along the path, button up at its end: the moves and the release
    // wait in the queue for the loop the press starts (or for the pump after it).
    static void Drag(HWND w, POINT from, const std::vector<POINT>& path)
    {
        PointerAt(w, from);
        for (const POINT& p : path) PostMessageA(w, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        const POINT end = path.empty() ? from : path.back();
        PostMessageA(w, WM_LBUTTONUP, 0, MAKELPARAM(end.x, end.y));
        SendMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
        Pump();
    }

    std::string none;
};

struct DrawCase {
    const char* name;
    POINT from, to;
    int top, left, bottom, right;  // 216 x 350 client: 4/100 inch per pixel each way
    int commands;
};

TEST_F(PreviewWindowTest, DrawingANewFrameOnEmptySpace)
{
    const DrawCase cases[] = {
        {"top-left to bottom-right", {10, 20}, {110, 220}, 80, 40, 880, 440, 1},
        {"bottom-right to top-left", {110, 220}, {10, 20}, 80, 40, 880, 440, 1},
        {"beyond the window", {140, 240}, {300, 400}, 960, 560, 1400, 864, 1},
        {"a click without moving", {60, 300}, {60, 300}, 1000, 600, 1350, 800, 1},  // too small: kept
        {"smaller than half an inch", {60, 300}, {70, 310}, 1000, 600, 1350, 800, 1},
    };
    for (const DrawCase& c : cases) {
        ScanSettings s = FramedSettings(1000, 600, 1350, 800);  // away from the drag's start
        PreviewStage stage(&s, none);
        Drag(stage.preview, c.from, {{(c.from.x + c.to.x) / 2, (c.from.y + c.to.y) / 2}, c.to});
        ExpectFrame(s, c.top, c.left, c.bottom, c.right, c.name);
        EXPECT_EQ(stage.parent.frameCommands, c.commands) << c.name;
        // The tracker follows the frame, the drag is over.
        const RECT r = stage.preview.tracker_.Rect();
        EXPECT_EQ(r.left, s.left * 216 / 864) << c.name;
        EXPECT_EQ(r.bottom, s.bottom * 350 / 1400) << c.name;
        const RECT zero = {};
        EXPECT_TRUE(EqualRect(&stage.preview.drag_, &zero)) << c.name;
        EXPECT_EQ(GetCapture(), nullptr) << c.name;
        RECT clip, screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        GetClipCursor(&clip);
        EXPECT_TRUE(EqualRect(&clip, &screen)) << c.name << ": the cursor is still confined";
    }
}

TEST_F(PreviewWindowTest, TheFrameFollowsTheMouseWhileDrawn)
{
    ScanSettings s = FramedSettings(1000, 600, 1350, 800);
    PreviewStage stage(&s, none);
    SendMessageA(stage.preview, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20));
    SendMessageA(stage.preview, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(60, 70));
    EXPECT_EQ(s.left, 40);
    EXPECT_EQ(s.right, 240);
    EXPECT_EQ(s.bottom, 280);
    EXPECT_EQ(stage.parent.frameCommands, 0);  // told once, at the end
    SendMessageA(stage.preview, WM_LBUTTONUP, 0, MAKELPARAM(70, 90));
    EXPECT_EQ(s.right, 280);
    EXPECT_EQ(s.bottom, 360);
    EXPECT_EQ(stage.parent.frameCommands, 1);
}

TEST_F(PreviewWindowTest, CaptureTakenAwayMidDrawEndsTheFrameAndFreesTheCursor)
{
    ScanSettings s = FramedSettings(1000, 600, 1350, 800);
    PreviewStage stage(&s, none);
    SendMessageA(stage.preview, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20));
    SendMessageA(stage.preview, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(110, 220));
    SetCapture(stage.parent);  // another window takes the mouse before the button comes up
    ReleaseCapture();
    ExpectFrame(s, 80, 40, 880, 440, "after the capture went");
    EXPECT_EQ(stage.parent.frameCommands, 1);
    RECT clip, screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    GetClipCursor(&clip);
    EXPECT_TRUE(EqualRect(&clip, &screen)) << "the cursor is still confined";
    // The button's late release changes nothing more.
    SendMessageA(stage.preview, WM_LBUTTONUP, 0, MAKELPARAM(30, 30));
    EXPECT_EQ(s.right, 440);
    EXPECT_EQ(stage.parent.frameCommands, 1);
}

PreviewStage* g_closing = nullptr;

void CALLBACK ClosePreview(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    if (g_closing) DestroyWindow(g_closing->preview);
}

TEST_F(PreviewWindowTest, WindowClosedWhileTheFrameIsHeldEndsTheDragUntouched)
{
    ScanSettings s = FramedSettings(200, 100, 800, 500);
    PreviewStage stage(&s, none);
    g_closing = &stage;
    HWND window = stage.preview;
    PointerAt(window, {60, 100});
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, ClosePreview);
    PostMessageA(stage.preview, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(90, 130));
    const DWORD start = GetTickCount();
    SendMessageA(stage.preview, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 100));  // returns once the window is gone
    KillTimer(nullptr, timer);
    g_closing = nullptr;
    EXPECT_LT(GetTickCount() - start, 5000u);
    EXPECT_FALSE(IsWindow(window));
    ExpectFrame(s, 200, 100, 800, 500, "after the window went");
    EXPECT_EQ(stage.parent.frameCommands, 0);
    EXPECT_EQ(GetCapture(), nullptr);
}

struct TrackCase {
    const char* name;
    POINT from, to;
    int top, left, bottom, right;
};

TEST_F(PreviewWindowTest, MovingAndResizingTheFrame)
{
    // The frame: pixels (25, 50) to (125, 200) of the 216 x 350 client.
    const TrackCase cases[] = {
        {"move by the inside", {60, 100}, {80, 90}, 160, 180, 760, 580},
        {"move pushed past the bottom-right", {60, 100}, {400, 600}, 800, 464, 1400, 864},
        {"move pushed past the top-left", {60, 100}, {-300, -300}, 0, 0, 600, 400},
        {"bottom-right handle", {123, 198}, {150, 250}, 200, 100, 1008, 608},
        {"top handle moves the top only", {75, 51}, {75, 11}, 40, 100, 800, 500},
        {"left handle past the right edge", {26, 125}, {160, 125}, 200, 500, 800, 636},  // normalised
        {"resized below half an inch", {123, 198}, {30, 60}, 200, 100, 800, 500},         // kept
    };
    for (const TrackCase& c : cases) {
        ScanSettings s = FramedSettings(200, 100, 800, 500);
        PreviewStage stage(&s, none);
        Drag(stage.preview, c.from, {{(c.from.x + c.to.x) / 2, (c.from.y + c.to.y) / 2}, c.to});
        ExpectFrame(s, c.top, c.left, c.bottom, c.right, c.name);
        EXPECT_EQ(stage.parent.frameCommands, 1) << c.name;
        EXPECT_GE(s.left, 0) << c.name;
        EXPECT_LE(s.right, 864) << c.name;
        EXPECT_EQ(GetCapture(), nullptr) << c.name;
    }
}

TEST_F(PreviewWindowTest, AClickOnTheFrameOrACancelledDragKeepsItExactly)
{
    // 101 and 1099 do not survive the way to pixels and back (they would come back as 100, 1100).
    ScanSettings s = FramedSettings(203, 101, 1099, 503);
    PreviewStage stage(&s, none);
    Drag(stage.preview, {60, 120}, {});
    EXPECT_EQ(s.left, 101);
    EXPECT_EQ(s.top, 203);
    EXPECT_EQ(s.bottom, 1099);
    EXPECT_EQ(s.right, 503);
    // Escape in the middle of a move.
    PointerAt(stage.preview, {60, 120});
    PostMessageA(stage.preview, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(90, 150));
    PostMessageA(stage.preview, WM_KEYDOWN, VK_ESCAPE, 0);
    SendMessageA(stage.preview, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 120));
    Pump();
    EXPECT_EQ(s.left, 101);
    EXPECT_EQ(s.right, 503);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(PreviewWindowTest, CursorsByModeAndPlace)
{
    ScanSettings s = FramedSettings(200, 100, 800, 500);  // pixels (25, 50) to (125, 200)
    PreviewStage stage(&s, none);
    HWND w = stage.preview;
    struct Place {
        POINT point;
        LPCSTR cursor;
    };
    const Place places[] = {
        {{26, 51}, IDC_SIZENWSE}, {{123, 51}, IDC_SIZENESW}, {{75, 198}, IDC_SIZENS},
        {{123, 125}, IDC_SIZEWE}, {{70, 100}, IDC_SIZEALL},  {{180, 300}, IDC_ARROW},
    };
    for (const Place& p : places)
        EXPECT_EQ(CursorAt(w, p.point), LoadCursor(nullptr, p.cursor)) << p.point.x << "," << p.point.y;
    // Zoom mode: the zoom cursor everywhere, the frame's handles included.
    stage.preview.SetMode(0);
    HCURSOR zoom = LoadCursor(ResourceModule(), MAKEINTRESOURCE(CPreviewWnd::kZoomCursorId));
    ASSERT_NE(zoom, nullptr) << "no cursor resource 106";
    for (POINT p : {POINT{26, 51}, POINT{180, 300}}) EXPECT_EQ(CursorAt(w, p), zoom) << p.x << "," << p.y;
}

TEST_F(PreviewWindowTest, ZoomStepsAndScrollRanges)
{
    // A whole page at 75 dpi: 648 x 1050 pixels, 864 x 1400 hundredths.
    BmpSpec page;
    page.width = 648;
    page.height = 1050;
    const std::string file = WriteBmp("quarn-preview-page.bmp", page);
    ScanSettings s = FramedSettings(0, 0, 1100, 850);
    PreviewStage stage(&s, file);
    CPreviewWnd& p = stage.preview;
    ASSERT_TRUE(p.ImageLoaded());
    p.SetMode(0);
    struct Step {
        int step, zoom, hMax, vMax;
    };
    const Step steps[] = {
        {+1, 2, 17, 28},  // (2 x 864 - 864) / 50 = 17.28, (2 x 1400 - 1400) / 50
        {+1, 3, 34, 56}, {+1, 4, 51, 84}, {+1, 4, 51, 84},  // no further than 4
    };
    for (const Step& st : steps) {
        p.Zoom(st.step);
        int lo = 0, hi = 0;
        EXPECT_EQ(p.ZoomFactor(), st.zoom);
        GetScrollRange(p, SB_HORZ, &lo, &hi);
        EXPECT_EQ(hi, st.hMax) << "zoom " << st.zoom;
        GetScrollRange(p, SB_VERT, &lo, &hi);
        EXPECT_EQ(hi, st.vMax) << "zoom " << st.zoom;
    }
    // Panning: a page step is 8 positions of half an inch, in page hundredths at zoom 4.
    SendMessageA(p, WM_HSCROLL, SB_PAGEDOWN, 0);
    EXPECT_EQ(GetScrollPos(p, SB_HORZ), 8);
    EXPECT_EQ(stage.preview.scrollX_, 8 * 50 / 4);
    SendMessageA(p, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 80), 0);
    EXPECT_EQ(stage.preview.scrollY_, 80 * 50 / 4);
    SendMessageA(p, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 500), 0);  // clamped to the range
    EXPECT_EQ(GetScrollPos(p, SB_VERT), 84);
    // Clicks zoom in zoom mode: right out, left in.
    SendMessageA(p, WM_RBUTTONDOWN, 0, MAKELPARAM(50, 50));
    EXPECT_EQ(p.ZoomFactor(), 3);
    SendMessageA(p, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 50));
    EXPECT_EQ(p.ZoomFactor(), 4);
    // Back to 1: no ranges, the top-left again.
    for (int i = 0; i < 3; ++i) p.Zoom(-1);
    int lo = 0, hi = 0;
    GetScrollRange(p, SB_HORZ, &lo, &hi);
    EXPECT_EQ(hi, 0);
    EXPECT_EQ(stage.preview.scrollX_, 0);
    EXPECT_EQ(stage.preview.scrollY_, 0);
    // Range mode always works at zoom 1, and zoom mode never touched the frame.
    p.Zoom(+1);
    p.SetMode(1);
    EXPECT_EQ(p.ZoomFactor(), 1);
    EXPECT_EQ(s.right, 850);
    EXPECT_EQ(s.bottom, 1100);
    DeleteFileA(file.c_str());
}

TEST_F(PreviewWindowTest, ZoomWithoutAnImageStaysAtOne)
{
    ScanSettings s = FramedSettings(0, 0, 1100, 850);
    PreviewStage stage(&s, none);
    stage.preview.SetMode(0);
    SendMessageA(stage.preview, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 50));
    stage.preview.Zoom(+1);
    EXPECT_FALSE(stage.preview.ImageLoaded());
    EXPECT_EQ(stage.preview.ZoomFactor(), 1);
    int lo = 0, hi = 0;
    GetScrollRange(stage.preview, SB_HORZ, &lo, &hi);
    EXPECT_EQ(hi, 0);
}

// A timer inside the menu's own loop presses keys on the menu once it is up.
std::vector<WPARAM> g_menuKeys;
std::string g_menuSeen;

void CALLBACK MenuKeys(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND menu = FindWindowA("#32768", nullptr);
    if (!menu || !IsWindowVisible(menu) || g_menuKeys.empty()) return;
    KillTimer(nullptr, timer);
    HMENU items = HMENU(SendMessageA(menu, 0x01E1 /* MN_GETHMENU */, 0, 0));
    char text[128] = {};
    if (items) GetMenuStringA(items, 2, text, sizeof text, MF_BYPOSITION);
    g_menuSeen = text;
    for (WPARAM key : g_menuKeys) {
        PostMessageA(menu, WM_KEYDOWN, key, 0);
        PostMessageA(menu, WM_KEYUP, key, 0xC0000000);
    }
    g_menuKeys.clear();
}

TEST_F(PreviewWindowTest, PaperSizeMenuSetsTheNamedFrame)
{
    // The items: the eight names, ids 1024 + index.
    HMENU menu = CPreviewWnd::BuildPaperSizeMenu(UI_LANGUAGE_GERMAN);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), kPaperSizeCount);
    for (int i = 0; i < kPaperSizeCount; ++i) {
        std::string name;
        GetPaperSizeName(UI_LANGUAGE_GERMAN, i, name);
        char text[128] = {};
        GetMenuStringA(menu, UINT(CPreviewWnd::kFirstSizeCommand + i), text, sizeof text, MF_BYCOMMAND);
        EXPECT_EQ(text, name) << i;
    }
    DestroyMenu(menu);

    ScanSettings s = FramedSettings(100, 100, 300, 300);
    PreviewStage stage(&s, none);
    // The third item is A4, paper size 3, chosen through the menu a right click opens.
    g_menuKeys = {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN};
    g_menuSeen.clear();
    const UINT_PTR timer = SetTimer(nullptr, 0, 30, MenuKeys);
    SendMessageA(stage.preview, WM_RBUTTONDOWN, 0, MAKELPARAM(100, 100));
    Pump(200);
    KillTimer(nullptr, timer);
    std::string a4;
    GetPaperSizeName(UI_LANGUAGE_ENGLISH, 2, a4);
    EXPECT_EQ(g_menuSeen, a4);
    EXPECT_EQ(FindPaperSize(&s), 3);
    EXPECT_EQ(s.right, PaperSizes[2].right);
    EXPECT_EQ(s.bottom, PaperSizes[2].bottom);
    EXPECT_EQ(stage.parent.frameCommands, 1);
    // The tracker and the readouts follow at once.
    EXPECT_EQ(stage.preview.tracker_.Rect().right, 827 * 216 / 864);
    EXPECT_EQ(PreviewStage::Text(stage.widthText), "Width: 8.3 in");

    // An id past the eight names is no size: nothing changes, nothing is told.
    SendMessageA(stage.preview, WM_COMMAND, CPreviewWnd::kFirstSizeCommand + 20, 0);
    EXPECT_EQ(FindPaperSize(&s), 3);
    EXPECT_EQ(stage.parent.frameCommands, 1);
}

// ---- rendering ----

struct RenderCase {
    const char* name;
    int bits;  // of the file: 24 colour, 8 gray
    int mode;
    int invert;
    int brightness;
    // Expected bytes (blue, green, red) of the copy's pixel whose source is (b, g, r) or gray g.
    std::vector<uint8_t> (*expect)(const uint8_t table[256], uint8_t b, uint8_t g, uint8_t r);
};

std::vector<uint8_t> EachChannel(const uint8_t t[256], uint8_t b, uint8_t g, uint8_t r) { return {t[b], t[g], t[r]}; }
std::vector<uint8_t> GreenOnly(const uint8_t t[256], uint8_t, uint8_t g, uint8_t) { return {t[g], t[g], t[g]}; }
std::vector<uint8_t> Threshold(const uint8_t t[256], uint8_t, uint8_t g, uint8_t)
{
    const uint8_t v = t[g] >= 128 ? 255 : 0;
    return {v, v, v};
}
std::vector<uint8_t> ThresholdInverted(const uint8_t t[256], uint8_t, uint8_t g, uint8_t)
{
    const uint8_t v = t[g] >= 128 ? 0 : 255;
    return {v, v, v};
}
std::vector<uint8_t> Inverted(const uint8_t t[256], uint8_t b, uint8_t g, uint8_t r)
{
    return {uint8_t(255 - t[b]), uint8_t(255 - t[g]), uint8_t(255 - t[r])};
}

TEST(PreviewRender, EachModeThroughTheToneTable)
{
    const RenderCase cases[] = {
        {"colour", 24, 4, 0, 0, EachChannel},
        {"colour, brighter", 24, 4, 0, 40, EachChannel},
        {"colour inverted", 24, 4, 1, 0, Inverted},
        {"colour file shown gray", 24, 1, 0, 0, GreenOnly},
        {"colour file in black and white", 24, 2, 0, 0, Threshold},
        {"black and white, brighter", 24, 2, 0, 60, Threshold},
        {"black and white inverted", 24, 2, 1, 0, ThresholdInverted},
        {"gray file", 8, 1, 0, 0, GreenOnly},
        {"gray file in colour mode", 8, 4, 0, 20, GreenOnly},
        {"gray file in black and white", 8, 2, 0, 0, Threshold},
    };
    for (const RenderCase& c : cases) {
        for (int order : {1, -1}) {  // bottom-up and top-down files
            BmpSpec spec;
            spec.width = 5;  // rows padded in both depths
            spec.height = 3 * order;
            spec.bits = c.bits;
            spec.pixel = [](int x, int y, int ch) { return uint8_t(x * 50 + y * 15 + ch * 60); };
            const std::string file = WriteBmp("quarn-preview-render.bmp", spec);
            ScanSettings s = FramedSettings(0, 0, 1400, 864);
            s.mode = int16_t(c.mode);
            s.invert = int16_t(c.invert);
            s.brightness = int16_t(c.brightness);
            s.gammaCode = 14;
            s.highlight = 240;
            s.shadow = 10;
            TestPreview p(&s);
            p.file = file;
            p.LoadPreview();
            ASSERT_TRUE(p.ImageLoaded()) << c.name;
            EXPECT_EQ(p.graySource_, c.bits == 8) << c.name;
            p.RenderPreview();
            uint8_t table[256];
            quarn::client::PageLayer::AdjustChannelValue(table, s.brightness, s.contrast, int16_t(s.gammaCode - 8),
                                                         s.highlight, s.shadow);
            const int stride = DibStride(24, 5);
            ASSERT_EQ(p.display_.size(), size_t(stride) * 3) << c.name;
            for (int y = 0; y < 3; ++y) {
                // The copy is bottom-up: a top-down file's first row is the copy's last.
                const int row = order > 0 ? y : 2 - y;
                for (int x = 0; x < 5; ++x) {
                    const uint8_t b = spec.pixel(x, y, 0);
                    const uint8_t g = c.bits == 8 ? b : spec.pixel(x, y, 1);
                    const uint8_t r = c.bits == 8 ? b : spec.pixel(x, y, 2);
                    const std::vector<uint8_t> want = c.expect(table, b, g, r);
                    const uint8_t* got = &p.display_[size_t(row) * stride + 3 * size_t(x)];
                    EXPECT_EQ(std::vector<uint8_t>(got, got + 3), want)
                        << c.name << (order > 0 ? " bottom-up" : " top-down") << " pixel " << x << "," << y;
                }
            }
            DeleteFileA(file.c_str());
        }
    }
}

TEST_F(PreviewWindowTest, TheImageIsDrawnScaledOverThePageAndTheRestIsBackground)
{
    // Half the page wide, a quarter of it high, one colour.
    BmpSpec spec;
    spec.width = 324;
    spec.height = 262;
    spec.pixel = [](int, int, int c) { return uint8_t(c == 0 ? 0x20 : c == 1 ? 0x80 : 0xE0); };
    const std::string file = WriteBmp("quarn-preview-half.bmp", spec);
    ScanSettings s = FramedSettings(1200, 700, 1300, 800);  // the frame out of the way
    PreviewStage stage(&s, file);
    ASSERT_TRUE(stage.preview.ImageLoaded());
    InvalidateRect(stage.preview, nullptr, FALSE);
    UpdateWindow(stage.preview);
    GdiFlush();
    // The plain tone settings, through the same table (it need not be exactly the identity).
    uint8_t t[256];
    quarn::client::PageLayer::AdjustChannelValue(t, 0, 0, 2, 255, 0);
    const COLORREF colour = RGB(t[0xE0], t[0x80], t[0x20]);
    HDC dc = GetDC(stage.preview);
    EXPECT_EQ(GetPixel(dc, 20, 20), colour);
    EXPECT_EQ(GetPixel(dc, 100, 80), colour);  // 432 x 349 hundredths: 108 x 87 pixels
    EXPECT_EQ(GetPixel(dc, 155, 30), RGB(0xCC, 0xCC, 0xCC));  // right of the image (off the grid)
    EXPECT_EQ(GetPixel(dc, 30, 155), RGB(0xCC, 0xCC, 0xCC));  // below it
    // A tone change re-renders: inverted, the same place shows the complement.
    s.invert = 1;
    stage.preview.Refresh(CPreviewWnd::kModeOrInvert);
    UpdateWindow(stage.preview);
    GdiFlush();
    EXPECT_EQ(GetPixel(dc, 20, 20), RGB(255 - t[0xE0], 255 - t[0x80], 255 - t[0x20]));
    ReleaseDC(stage.preview, dc);
    DeleteFileA(file.c_str());
}

// ---- files it refuses ----

struct RefusedCase {
    const char* name;
    BmpSpec spec;
};

BmpSpec Spec(int bits, bool gray = true, long cut = 0, int width = 6, int height = 4)
{
    BmpSpec s;
    s.bits = bits;
    s.grayPalette = gray;
    s.cutBytes = cut;
    s.width = width;
    s.height = height;
    return s;
}

TEST_F(PreviewWindowTest, FilesOfAnotherDepthOrCutShortShowNoPreview)
{
    const RefusedCase cases[] = {
        {"1 bit", Spec(1)},
        {"4 bits", Spec(4)},
        {"8 bits with a colour palette", Spec(8, false)},
        {"16 bits", Spec(16)},
        {"32 bits", Spec(32)},
        {"24 bits one byte short", Spec(24, true, 1)},
        {"24 bits, rows missing", Spec(24, true, 40)},
        {"24 bits, no pixels at all", Spec(24, true, 80)},
        {"8 bits gray one byte short", Spec(8, true, 1)},
        {"no width", Spec(24, true, 0, 0, 4)},
        {"no height", Spec(24, true, 0, 6, 0)},
    };
    ScanSettings s = FramedSettings(0, 0, 1100, 850);
    for (const RefusedCase& c : cases) {
        const std::string file = WriteBmp("quarn-preview-refused.bmp", c.spec);
        PreviewStage stage(&s, file);
        EXPECT_FALSE(stage.preview.ImageLoaded()) << c.name;
        EXPECT_TRUE(stage.preview.display_.empty()) << c.name;
        stage.preview.SetMode(0);
        stage.preview.Zoom(+1);
        EXPECT_EQ(stage.preview.ZoomFactor(), 1) << c.name;
        // The gray background, drawn without the image.
        InvalidateRect(stage.preview, nullptr, FALSE);
        UpdateWindow(stage.preview);
        GdiFlush();
        HDC dc = GetDC(stage.preview);
        EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0xCC, 0xCC, 0xCC)) << c.name;
        ReleaseDC(stage.preview, dc);
    }
    // A file that is no bitmap, and one that is only a header.
    for (const char* bytes : {"not a bitmap at all", "BM"}) {
        const std::string file = TempFolder() + "quarn-preview-refused.bmp";
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes, 1, std::strlen(bytes), f);
        std::fclose(f);
        PreviewStage stage(&s, file);
        EXPECT_FALSE(stage.preview.ImageLoaded()) << bytes;
    }
    // The same sizes whole are shown.
    for (int bits : {24, 8}) {
        const std::string file = WriteBmp("quarn-preview-refused.bmp", Spec(bits));
        PreviewStage stage(&s, file);
        EXPECT_TRUE(stage.preview.ImageLoaded()) << bits;
    }
    // A reload after the file went shows none.
    {
        const std::string file = WriteBmp("quarn-preview-refused.bmp", Spec(24));
        PreviewStage stage(&s, file);
        ASSERT_TRUE(stage.preview.ImageLoaded());
        DeleteFileA(file.c_str());
        stage.preview.Refresh(CPreviewWnd::kPreviewFile);
        EXPECT_FALSE(stage.preview.ImageLoaded());
    }
}

// ---- readouts ----

struct ReadoutCase {
    int units, mode, dpi;
    int top, left, bottom, right;
    const char *width, *height, *size;
};

TEST_F(PreviewWindowTest, ReadoutsAndUnits)
{
    const ReadoutCase cases[] = {
        {1, 4, 300, 0, 0, 1100, 850, "Width: 8.5 in", "Height: 11.0 in", "Image size: 24.08 MB"},
        {0, 4, 300, 0, 0, 1100, 850, "Width: 21.6 cm", "Height: 27.9 cm", "Image size: 24.08 MB"},
        {1, 2, 75, 0, 0, 1100, 850, "Width: 8.5 in", "Height: 11.0 in", "Image size: 64.5 KB"},
        {1, 1, 200, 50, 100, 650, 500, "Width: 4.0 in", "Height: 6.0 in", "Image size: 937.5 KB"},
        {1, 4, 2400, 0, 0, 1400, 864, "Width: 8.6 in", "Height: 14.0 in", "Image size: 1.95 GB"},
    };
    for (const ReadoutCase& c : cases) {
        ScanSettings s = FramedSettings(c.top, c.left, c.bottom, c.right);
        s.mode = int16_t(c.mode);
        s.dpi = int16_t(c.dpi);
        PreviewStage stage(&s, none);
        stage.preview.SetUnits(c.units);
        stage.preview.UpdateSizeReadouts();
        EXPECT_EQ(PreviewStage::Text(stage.widthText), c.width);
        EXPECT_EQ(PreviewStage::Text(stage.heightText), c.height);
        EXPECT_EQ(PreviewStage::Text(stage.sizeText), c.size);
        EXPECT_EQ(PreviewStage::Text(stage.units), c.units ? "In" : "Cm");
        EXPECT_EQ(stage.horizontal.Units(), c.units);
        EXPECT_EQ(stage.vertical.Units(), c.units);
    }
    // A resolution change rewrites the image size only; the labels come in the sheet's language.
    ScanSettings s = FramedSettings(0, 0, 1100, 850);
    PreviewStage stage(&s, none);
    s.dpi = 150;
    stage.preview.Refresh(CPreviewWnd::kResolution);
    EXPECT_EQ(PreviewStage::Text(stage.sizeText), "Image size: 6.02 MB");
    SetCurrentLanguage(UI_LANGUAGE_GERMAN);
    stage.preview.UpdateSizeReadouts();
    std::string width;
    GetLocalizedString(UI_LANGUAGE_GERMAN, 16, width);
    EXPECT_EQ(PreviewStage::Text(stage.widthText), width + ": 8.5 in");
    SetCurrentLanguage(UI_LANGUAGE_ENGLISH);
}

}  // namespace
