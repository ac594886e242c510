// RAW skins: which resources are accepted, how they scale, and what the picture button draws.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "twain/framework/App.h"
#include "twain/skin/RawSkin.h"
#include "twain/skin/SkinControls.h"

#include "tests/twain/Screen.h"

namespace {

// The header text is padded with zeros to its fixed size, and a longer text is cut there. Pixel
// bytes are 0x80. For "w=24,h=8,n=3" with 768 pixel bytes the result is 788 bytes long.
std::vector<uint8_t> MakeSkin(const char* header, size_t pixelBytes) {
    std::vector<uint8_t> data(kRawSkinHeaderSize, 0);
    memcpy(data.data(), header, strnlen(header, kRawSkinHeaderSize));
    data.resize(kRawSkinHeaderSize + pixelBytes, 0x80);
    return data;
}

// w and h only decide how much pixel data is made and need not agree with the header text, which
// is what the wrap-around rows rely on.
struct HeaderCase {
    const char* what;
    const char* header;
    long long pixelBytes;  // -1: exactly 4wh for w, h below
    int w, h;
    bool accepted;
};

TEST(RawSkinFormat, HeadersAndSizesAcceptedOnlyWithinTheFormat) {
    // In the height row, 4294967304 is 2 to the power 32 plus 8. Its pixel data is sized for a
    // height of 8, so a parser that let the number wrap would find everything in order and accept
    // it.
    const HeaderCase cases[] = {
        {"plain three pictures", "w=24,h=8,n=3", -1, 24, 8, true},
        {"largest single picture", "w=800,h=800,n=1", -1, 800, 800, true},
        {"five pictures", "w=40,h=8,n=5", -1, 40, 8, false},
        {"no picture", "w=40,h=8,n=0", -1, 40, 8, false},
        {"narrower than 8 per picture", "w=7,h=20,n=1", -1, 7, 20, false},
        {"wider than 800 per picture", "w=801,h=8,n=1", -1, 801, 8, false},
        {"lower than 8", "w=8,h=7,n=1", -1, 8, 7, false},
        {"higher than 800", "w=8,h=801,n=1", -1, 8, 801, false},
        {"width not a multiple of the pictures", "w=41,h=8,n=4", -1, 41, 8, false},
        {"pixel data one byte short", "w=24,h=8,n=3", 24 * 8 * 4 - 1, 0, 0, false},
        {"header only", "w=24,h=8,n=3", 0, 0, 0, false},
        {"digits that overflow 32 bits", "w=4294967320,h=8", -1, 24, 8, false},
        {"height that wraps 32 bits", "w=8,h=4294967304,n=1", -1, 8, 8, false},
        {"negative width", "w=-8,h=8,n=1", -1, 8, 8, false},
        {"fields out of order", "h=8,w=8,n=1", -1, 8, 8, false},
        {"garbage", "\xff\xfe\x01garbage", -1, 8, 8, false},
    };
    for (const HeaderCase& c : cases) {
        // A row with -1 gets complete pixel data, so its header alone decides. The row that is one
        // byte short gives 24 * 8 * 4 - 1 = 767 bytes where 768 are needed.
        size_t bytes = c.pixelBytes < 0 ? size_t(4) * c.w * c.h : size_t(c.pixelBytes);
        std::vector<uint8_t> data = MakeSkin(c.header, bytes);
        RawSkinInfo info;
        EXPECT_EQ(ParseRawSkin(data.data(), data.size(), &info), c.accepted) << c.what;
        // The button must come to the same verdict as the parser, and a fresh one for each row
        // shows that a refused skin leaves no picture behind.
        CHoverButtonEx button;
        EXPECT_EQ(button.LoadRawImageData(data.data(), data.size(), 1.0f), c.accepted) << c.what;
        EXPECT_EQ(button.HasPicture(), c.accepted) << c.what;
    }
}

TEST(RawSkinFormat, HeaderIsNeverReadPastItsTwentyBytes) {
    // A header filling all 20 bytes with digits and no terminator: the parser must stop at 20.
    std::vector<uint8_t> data(kRawSkinHeaderSize + 4 * 8 * 8, 0);
    // These are exactly 20 characters, so the copy brings no terminator along and the digits run
    // straight into the pixel data.
    memcpy(data.data(), "w=8,h=8,n=1000000000", 20);
    data[20] = '0';  // would make n bigger still if read
    EXPECT_FALSE(ParseRawSkin(data.data(), data.size(), nullptr));
    // The same buffer with n=1 is accepted, so the refusal above came from the picture count. The
    // '0' at index 20 is now just the first pixel byte.
    memcpy(data.data(), "w=8,h=8,n=1\0\0\0\0\0\0\0\0\0", 20);
    EXPECT_TRUE(ParseRawSkin(data.data(), data.size(), nullptr));
    // With a size of 20 there is a valid header but no pixels, and the length given must count,
    // not the length of the buffer behind it.
    EXPECT_FALSE(ParseRawSkin(data.data(), 20, nullptr));
    EXPECT_FALSE(ParseRawSkin(nullptr, 1000, nullptr));
}

TEST(RawSkinFormat, ScalesThatGiveNoPixelsOrTooManyAreRefused) {
    std::vector<uint8_t> data = MakeSkin("w=16,h=16,n=1", 16 * 16 * 4);
    // At 0.05 the 16 pixels shrink to 0.8, which is no whole pixel. At 3000 a side would be 48000
    // pixels, over 9 thousand million bytes in all. NAN compares false with everything, so a plain
    // test for scale <= 0 does not catch it.
    for (float scale : {0.0f, -1.0f, NAN, 0.05f, 1e30f, INFINITY, 3000.0f}) {
        CHoverButtonEx button;
        EXPECT_FALSE(button.LoadRawImageData(data.data(), data.size(), scale)) << scale;
        EXPECT_FALSE(button.HasPicture()) << scale;
    }
}

TEST(RawSkinFormat, NearestNeighbourPicksSourcePixelsAtTheStep) {
    std::vector<uint8_t> data = MakeSkin("w=16,h=16,n=1", 16 * 16 * 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = &data[kRawSkinHeaderSize + (y * 16 + x) * 4];
            // Each source pixel carries its own x and y in its first two bytes, so a scaled pixel
            // tells which source pixel it was taken from.
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 7, p[3] = 255;
        }
    struct Case {
        float scale;
        int size;
        // Half size steps by 2, so destination 3 comes from source 6. Double size steps by a half,
        // so destination 5 comes from source 2, rounded down.
        int stepNumerator, stepDenominator;  // source = destination * num / den
    } cases[] = {{0.5f, 8, 2, 1}, {2.0f, 32, 1, 2}, {1.0f, 16, 1, 1}};
    for (const Case& c : cases) {
        ScaledSkin skin;
        ASSERT_TRUE(ScaleRawSkin(data.data(), data.size(), c.scale, &skin)) << c.scale;
        ASSERT_EQ(skin.pictureWidth, c.size);
        ASSERT_EQ(skin.pictureHeight, c.size);
        for (int y = 0; y < c.size; ++y)
            for (int x = 0; x < c.size; ++x) {
                // Rows are rowWidth pixels apart, which is the step to use whatever the width of a
                // single picture.
                const uint8_t* p = &skin.pixels[(size_t(y) * skin.rowWidth + x) * 4];
                ASSERT_EQ(p[0], x * c.stepNumerator / c.stepDenominator) << c.scale << " " << x << "," << y;
                ASSERT_EQ(p[1], y * c.stepNumerator / c.stepDenominator) << c.scale << " " << x << "," << y;
            }
    }
}

// w is the width of the whole strip with its n pictures side by side: resource 335 is 252 wide and
// holds three pictures of 84.
struct ResourceCase {
    UINT id;
    int w, h, n;
};
const ResourceCase kResources[] = {{335, 252, 82, 3}, {336, 270, 94, 3}, {337, 288, 98, 3},
                                   {338, 246, 92, 3}, {339, 258, 86, 3}, {350, 140, 36, 4}};

TEST(SkinResources, EverySkinOfTheModuleLoadsWithItsDocumentedSize) {
    for (const ResourceCase& r : kResources) {
        CHoverButtonEx button;
        ASSERT_TRUE(button.LoadRawImage(r.id, 1.0f)) << r.id;
        EXPECT_EQ(button.Skin().pictureWidth, r.w / r.n) << r.id;
        EXPECT_EQ(button.Skin().pictureHeight, r.h) << r.id;
        EXPECT_EQ(button.Skin().pictures, r.n) << r.id;
        EXPECT_EQ(button.Header().biWidth, r.w) << r.id;
        // A negative height marks the bitmap as top-down, with the first row in memory at the top,
        // the order in which ResourcePixel reads the skin's rows.
        EXPECT_EQ(button.Header().biHeight, -r.h) << r.id;
        EXPECT_EQ(button.Header().biBitCount, 32) << r.id;
    }
    CHoverButtonEx missing;
    EXPECT_FALSE(missing.LoadRawImage(999, 1.0f));
}

TEST(SkinResources, ResourcesShorterThanTheirHeaderClaimsAreRefused) {
    for (UINT id : {901u, 902u}) {
        HRSRC found = FindResourceA(ResourceModule(), MAKEINTRESOURCEA(id), "RAW");
        // A missing resource is refused as well, so the case first makes sure that these exist.
        // Otherwise it could pass without testing their length.
        ASSERT_NE(found, nullptr) << id;
        EXPECT_LT(SizeofResource(ResourceModule(), found), 24u + 4u * 8 * 8) << id;
        CHoverButtonEx button;
        EXPECT_FALSE(button.LoadRawImage(id, 1.0f)) << id;
        EXPECT_FALSE(button.HasPicture()) << id;
    }
}

// A 32-bit top-down memory surface filled with one colour, to draw into and read back.
class Surface {
public:
    Surface(int w, int h, COLORREF fill) : w_(w), h_(h) {
        BITMAPINFO info = {};
        // The negative height puts row 0 at the top, so a point is found at y * w + x. Rows of
        // 32-bit pixels need no padding.
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
        Fill(fill);
    }
    ~Surface() {
        // A bitmap cannot be deleted while it is selected into a device context, so the original
        // one goes back in first.
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    void Fill(COLORREF c) {
        // GDI may hold drawing back in a batch. Without the flush an earlier drawing could land on
        // top of the new fill.
        GdiFlush();
        // The surface stores red in the high byte and blue in the low one, the reverse of
        // COLORREF: RGB(200, 100, 50) is stored as 0xC86432.
        for (int i = 0; i < w_ * h_; ++i) bits_[i] = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    }
    COLORREF At(int x, int y) const {
        // Drawing still waiting in GDI's batch would be missing from the bits read here.
        GdiFlush();
        uint32_t v = bits_[y * w_ + x];
        return RGB((v >> 16) & 255, (v >> 8) & 255, v & 255);
    }
    HDC Dc() const { return dc_; }

private:
    int w_, h_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
    uint32_t* bits_ = nullptr;
};

// The skin's own pixel (red, green, blue, alpha) at a picture's point, from the resource.
struct SkinPixel {
    int r, g, b, a;
};
// Reads the resource directly and not the button's scaled copy, so the expected colour does not
// depend on the drawing under test. In resource 350, 140 wide with four pictures, the point (17,
// 18) of picture 3 is pixel 18 * 140 + 3 * 35 + 17 = 2642.
SkinPixel ResourcePixel(UINT id, int picture, int x, int y) {
    HRSRC found = FindResourceA(ResourceModule(), MAKEINTRESOURCEA(id), "RAW");
    const uint8_t* data = static_cast<const uint8_t*>(LockResource(LoadResource(ResourceModule(), found)));
    RawSkinInfo info;
    ParseRawSkin(data, SizeofResource(ResourceModule(), found), &info);
    const uint8_t* p = data + kRawSkinHeaderSize + (size_t(y) * info.width + picture * (info.width / info.pictures) + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// The shift divides by 256 although the weights add up to 255, so results come out slightly dark.
// Even under a fully transparent pixel a background of 200 becomes 199 and one of 255 becomes 254.
// Expected colours must therefore go through this function and not be compared with the plain
// background.
COLORREF Blended(SkinPixel p, COLORREF background) {
    auto mix = [&](int b, int s) { return (b * (255 - p.a) + s * p.a) >> 8; };
    return RGB(mix(GetRValue(background), p.r), mix(GetGValue(background), p.g), mix(GetBValue(background), p.b));
}

// The window handle and the rectangle stay zero, so a button drawn from this alone has to take its
// size from the skin.
DRAWITEMSTRUCT DrawAll(HDC dc, UINT state) {
    DRAWITEMSTRUCT item = {};
    item.CtlType = ODT_BUTTON;
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = state;
    item.hDC = dc;
    return item;
}

// Resource 350 has a fourth picture for the disabled state. 335 has only three, so disabled falls
// back to picture 0. When a button is both selected and disabled, selected wins.
TEST(PictureButtonDrawing, StateChoosesThePictureAndTheBackgroundShowsThroughTheEdge) {
    const COLORREF background = RGB(200, 100, 50);
    struct Case {
        UINT id;
        UINT state;
        int picture;
    } cases[] = {
        {350, ODS_DISABLED, 3}, {335, ODS_DISABLED, 0}, {335, ODS_SELECTED, 1},
        {350, ODS_SELECTED | ODS_DISABLED, 1}, {335, 0, 0}, {350, 0, 0},
    };
    for (const Case& c : cases) {
        CHoverButtonEx button;
        ASSERT_TRUE(button.LoadRawImage(c.id, 1.0f));
        const int w = button.Skin().pictureWidth, h = button.Skin().pictureHeight;
        Surface surface(w, h, background);
        DRAWITEMSTRUCT item = DrawAll(surface.Dc(), c.state);
        button.DrawItem(&item);
        EXPECT_TRUE(button.IsBlended());
        EXPECT_EQ(surface.At(w / 2, h / 2), Blended(ResourcePixel(c.id, c.picture, w / 2, h / 2), background))
            << c.id << " state " << c.state;
        // The corner lies outside the ellipse: fully transparent, so the background shows.
        EXPECT_EQ(ResourcePixel(c.id, c.picture, 0, 0).a, 0);
        EXPECT_EQ(surface.At(0, 0), Blended(ResourcePixel(c.id, c.picture, 0, 0), background)) << c.id;
        // The pictures are told apart by their middles.
        if (c.picture != 0) {
            // If two pictures had the same middle, the colour check above could not tell which one
            // was drawn.
            EXPECT_NE(surface.At(w / 2, h / 2), Blended(ResourcePixel(c.id, 0, w / 2, h / 2), background)) << c.id;
        }
    }
}

TEST(PictureButtonDrawing, BackgroundIsBakedInOnceAtTheFirstDraw) {
    CHoverButtonEx button;
    ASSERT_TRUE(button.LoadRawImage(335, 1.0f));
    const int w = button.Skin().pictureWidth, h = button.Skin().pictureHeight;
    Surface first(w, h, RGB(0, 0, 255));
    DRAWITEMSTRUCT item = DrawAll(first.Dc(), 0);
    button.DrawItem(&item);
    Surface second(w, h, RGB(0, 255, 0));
    item = DrawAll(second.Dc(), 0);
    button.DrawItem(&item);
    // The corner is fully transparent, yet on the green surface it shows the blue of the first
    // one, as 254 after the blend: later draws reuse the background taken at the first.
    EXPECT_EQ(second.At(0, 0), Blended(ResourcePixel(335, 0, 0, 0), RGB(0, 0, 255)));
    // Only whole-item draws paint.
    Surface third(w, h, RGB(9, 9, 9));
    item = DrawAll(third.Dc(), 0);
    item.itemAction = ODA_FOCUS;
    button.DrawItem(&item);
    EXPECT_EQ(third.At(w / 2, h / 2), RGB(9, 9, 9));
}

// A parent window that records the notifications its children send.
class RecordingParent : public CWindow {
public:
    UINT lastId = 0, lastCode = 0;
    HWND lastFrom = nullptr;
    int notifications = 0;
    // For WM_NOTIFY, wParam carries the id of the control and lParam its NMHDR. The count lets a
    // case demand exactly one notification and not merely a last one.
    LRESULT OnNotify(WPARAM wParam, LPARAM lParam) {
        const NMHDR* h = reinterpret_cast<const NMHDR*>(lParam);
        lastId = UINT(wParam);
        lastCode = h->code;
        lastFrom = h->hwndFrom;
        ++notifications;
        return 0;
    }
    QUARN_DECLARE_MESSAGE_MAP()
};
QUARN_MESSAGE_MAP(RecordingParent, CWindow, {WM_NOTIFY, kAnyId, kAnyCode, Handler(&RecordingParent::OnNotify)})

struct ButtonWindow {
    RecordingParent parent;
    HWND button = nullptr;
    // The parent has to exist before its child can be made. It is never shown, so the button stays
    // off the screen as well. The button starts at 200 by 100, a size that none of the skins used
    // here has.
    ButtonWindow() {
        RECT r = {0, 0, 400, 300};
        parent.Create(0, "parent", WS_OVERLAPPEDWINDOW, r, nullptr, 0);
        button = CreateWindowExA(0, "BUTTON", "x", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 200, 100,
                                 parent.Hwnd(), reinterpret_cast<HMENU>(1234), nullptr, nullptr);
    }
    // Destroying the parent destroys the button window with it. The cases declare this struct
    // before their button object, so the object goes first, while its window still exists.
    ~ButtonWindow() { parent.DestroyWindow(); }
};

TEST(PictureButtonWindow, HalfScaleGivesA42By41EllipticOwnerDrawnWindow) {
    QUARN_NEED_SCREEN();
    ButtonWindow w;
    ASSERT_TRUE(w.button);
    CHoverButtonEx button;
    // The window is attached before the skin is loaded, so that loading has a window to resize,
    // shape and switch to owner drawing.
    ASSERT_TRUE(button.SubclassWindow(w.button));
    ASSERT_TRUE(button.LoadRawImage(335, 0.5f));
    // One picture of resource 335 is 252 / 3 = 84 by 82 pixels, and half of that is 42 by 41.
    EXPECT_EQ(button.Skin().pictureWidth, 42);
    EXPECT_EQ(button.Skin().pictureHeight, 41);
    RECT rect = {};
    GetWindowRect(w.button, &rect);
    EXPECT_EQ(rect.right - rect.left, 42);
    EXPECT_EQ(rect.bottom - rect.top, 41);
    // GetWindowRgn copies into a region that must already exist, and that copy belongs to the
    // caller, who deletes it below.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(w.button, region), ERROR);
    EXPECT_TRUE(PtInRegion(region, 21, 20));
    EXPECT_FALSE(PtInRegion(region, 0, 0));  // the corner is outside the ellipse
    DeleteObject(region);
    EXPECT_EQ(GetWindowLongA(w.button, GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
}

TEST(PictureButtonWindow, RightClickNotifiesTheParentAndDoesNotPress) {
    QUARN_NEED_SCREEN();
    ButtonWindow w;
    CHoverButtonEx button;
    ASSERT_TRUE(button.SubclassWindow(w.button));
    ASSERT_TRUE(button.LoadRawImage(350, 1.0f));
    // SendMessageA returns only after the message has been handled, so the parent's record can be
    // checked straight away.
    SendMessageA(w.button, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(w.parent.notifications, 1);
    EXPECT_EQ(w.parent.lastId, 1234u);
    EXPECT_EQ(w.parent.lastCode, UINT(NM_RCLICK));
    EXPECT_EQ(w.parent.lastFrom, w.button);
    EXPECT_EQ(SendMessageA(w.button, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
}

TEST(PictureButtonWindow, HoverShowsPictureTwoAndLeaveGoesBack) {
    QUARN_NEED_SCREEN();
    ButtonWindow w;
    CHoverButtonEx button;
    ASSERT_TRUE(button.SubclassWindow(w.button));
    ASSERT_TRUE(button.LoadRawImage(337, 1.0f));
    button.SetToolTipText("Preset", true);
    // Sending the hover and leave messages directly spares the case from moving the real mouse
    // pointer.
    SendMessageA(w.button, WM_MOUSEHOVER, 0, 0);
    EXPECT_TRUE(button.IsHover());
    EXPECT_NE(button.ToolTip(), nullptr);  // made again with the stored text
    const int pw = button.Skin().pictureWidth, ph = button.Skin().pictureHeight;
    Surface surface(pw, ph, RGB(10, 20, 30));
    DRAWITEMSTRUCT item = DrawAll(surface.Dc(), 0);
    button.DrawItem(&item);
    EXPECT_EQ(surface.At(pw / 2, ph / 2), Blended(ResourcePixel(337, 2, pw / 2, ph / 2), RGB(10, 20, 30)));
    SendMessageA(w.button, WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(button.IsHover());
    // This draws over picture 2 on the same surface and still expects a blend with the original
    // background. That holds because the background was taken at the first draw; blending with the
    // surface as it is now would mix in the old picture.
    button.DrawItem(&item);
    EXPECT_EQ(surface.At(pw / 2, ph / 2), Blended(ResourcePixel(337, 0, pw / 2, ph / 2), RGB(10, 20, 30)));
}

TEST(PictureButtonWindow, WithoutAPictureTheButtonIsAPushButtonAgain) {
    QUARN_NEED_SCREEN();
    ButtonWindow w;
    // The style is set to owner draw by hand, so the push button found at the end must be the
    // control's own doing.
    SetWindowLongA(w.button, GWL_STYLE, (GetWindowLongA(w.button, GWL_STYLE) & ~BS_TYPEMASK) | BS_OWNERDRAW);
    CHoverButtonEx button;
    ASSERT_TRUE(button.SubclassWindow(w.button));
    // The pixel data is complete, so the skin is refused only because its width of 7 is below the
    // minimum of 8.
    std::vector<uint8_t> bad = MakeSkin("w=7,h=20,n=1", 7 * 20 * 4);
    EXPECT_FALSE(button.LoadRawImageData(bad.data(), bad.size(), 1.0f));
    Surface surface(8, 8, RGB(1, 2, 3));
    DRAWITEMSTRUCT item = DrawAll(surface.Dc(), 0);
    item.hwndItem = w.button;
    // The parent reflects owner draw to the control's object.
    SendMessageA(w.parent.Hwnd(), WM_DRAWITEM, 1234, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(GetWindowLongA(w.button, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
    // The surface keeps its colour: a button without a picture paints nothing when asked to draw.
    EXPECT_EQ(surface.At(4, 4), RGB(1, 2, 3));
}

TEST(LampIndicator, CellsShowOverTheBackgroundThroughTheMagentaOutline) {
    CIndicatorStatic lamp;
    Surface surface(16, 16, RGB(0, 0, 255));
    lamp.SetState(0, 0);
    lamp.Draw(surface.Dc());
    COLORREF present = surface.At(10, 10);
    EXPECT_EQ(surface.At(0, 0), RGB(0, 0, 255));  // magenta corner: background
    EXPECT_GT(GetGValue(present), GetRValue(present));  // cell 0: green, paper present
    // The first cell has to be wiped, or its pixels would still show wherever the second one is
    // transparent.
    surface.Fill(RGB(0, 0, 255));
    lamp.SetState(0, 1);
    lamp.Draw(surface.Dc());
    COLORREF absent = surface.At(10, 10);
    EXPECT_EQ(surface.At(0, 0), RGB(0, 0, 255));
    // Only the stronger channel is compared, so the exact shades in the bitmap may change without
    // breaking the case.
    EXPECT_GT(GetRValue(absent), GetGValue(absent));  // cell 1: red, no paper
    EXPECT_NE(surface.At(15, 8), RGB(255, 0, 255));
}

TEST(TransparentStatic, BitmapSizesTheControlAndMagentaStaysTransparent) {
    QUARN_NEED_SCREEN();
    ButtonWindow w;
    HWND stat = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 50, 50, 5, 5, w.parent.Hwnd(), nullptr,
                                nullptr, nullptr);
    CTransparentStatic logo;
    ASSERT_TRUE(logo.SubclassWindow(stat));
    // The control was made 5 by 5, so the 48 by 16 found below comes from the bitmap.
    logo.SetBitmap(kLampBitmapId);
    EXPECT_EQ(logo.BitmapWidth(), 48);
    EXPECT_EQ(logo.BitmapHeight(), 16);
    RECT rect = {};
    GetWindowRect(stat, &rect);
    MapWindowPoints(nullptr, w.parent.Hwnd(), reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(rect.right - rect.left, 48);
    EXPECT_EQ(rect.bottom - rect.top, 16);
    Surface surface(48, 16, RGB(7, 7, 7));
    logo.Draw(surface.Dc());
    EXPECT_EQ(surface.At(0, 0), RGB(7, 7, 7));
    EXPECT_EQ(surface.At(47, 15), RGB(7, 7, 7));
    EXPECT_NE(surface.At(40, 8), RGB(7, 7, 7));
    logo.SetBitmap(0);
    EXPECT_EQ(logo.BitmapWidth(), 0);
}

// With the offset in hundredths of an inch, d is the distance to the next whole inch: 50 for 150
// and 80 for 120. At zoom 2 on 600 pixels the first tick for 120 is at 2 * 80 * 600 / 864 = 111.
// Half an inch is 69 pixels, so one more half tick fits before it, at 42.
TEST(Rulers, InchScaleStartsAtTheFirstWholeInchOfTheOffset) {
    const int L = 600, T = 20;
    struct Case {
        short offset;
        int firstTick;      // Z x d x L / P
        int extraHalfTick;  // -1: none
    } cases[] = {
        {150, 2 * 50 * L / 864, -1},                                // d is 50: no extra tick
        {120, 2 * 80 * L / 864, 2 * 80 * L / 864 - 2 * L * 100 / 1728},  // d is 80
        {0, 0, -1},
    };
    for (const Case& c : cases) {
        CRulerCtrl ruler;
        ruler.SetRange(1, 2, c.offset, 0);
        Surface surface(L, T, RGB(1, 1, 1));
        ruler.Draw(surface.Dc(), L, T);
        // At offset 0 the first inch falls on the left edge, so that row only shows that drawing
        // runs through.
        if (c.firstTick > 0) {
            // Inch ticks run from the middle down in black, with the white engraving one pixel right.
            EXPECT_EQ(surface.At(c.firstTick, T / 2 + 2), RGB(0, 0, 0)) << c.offset;
            EXPECT_EQ(surface.At(c.firstTick + 1, T / 2 + 2), RGB(255, 255, 255)) << c.offset;
            EXPECT_EQ(surface.At(c.firstTick - 2, T / 2 + 2), RGB(0xC0, 0xC0, 0xC0)) << c.offset;
        }
        if (c.extraHalfTick > 0) {
            // A half tick is short: black near the bottom edge, while just below the middle the
            // grey background still shows.
            EXPECT_EQ(surface.At(c.extraHalfTick, T - 2), RGB(0, 0, 0)) << c.offset;
            EXPECT_EQ(surface.At(c.extraHalfTick, T / 2 + 2), RGB(0xC0, 0xC0, 0xC0)) << c.offset;
        }
    }
}

TEST(Rulers, CentimetresGiveLongTicksOnlyOnMultiplesOfFive) {
    const int L = 864, T = 20;  // one pixel per hundredth of an inch
    CRulerCtrl ruler;
    ruler.SetRange(0, 1, 0, 0);
    Surface surface(L, T, RGB(1, 1, 1));
    ruler.Draw(surface.Dc(), L, T);
    for (int number = 1; number < 20; ++number) {
        // A centimetre is 10000 / 254, or about 39.37 hundredths of an inch, and the position is
        // rounded down: number 5 lands on pixel 196.
        int q = int(int64_t(number) * L * 10000 / (254 * 864));
        EXPECT_EQ(surface.At(q, T - 2), RGB(0, 0, 0)) << number;
        COLORREF middle = surface.At(q, T / 2 + 2);
        if (number % 5 == 0) {
            EXPECT_EQ(middle, RGB(0, 0, 0)) << number;
        } else {
            EXPECT_EQ(middle, RGB(0xC0, 0xC0, 0xC0)) << number;
        }
    }
}

// Taken literally, a zoom of 0 would put all the ticks at position 0, since the zoom is a factor
// in the tick formula. Row 15 lies below the middle, where the long ticks run.
TEST(Rulers, ZoomZeroDrawsAsZoomOne) {
    CRulerCtrl zero, one;
    zero.SetRange(1, 0, 0, 0);
    one.SetRange(1, 1, 0, 0);
    Surface a(300, 20, RGB(1, 1, 1)), b(300, 20, RGB(1, 1, 1));
    zero.Draw(a.Dc(), 300, 20);
    one.Draw(b.Dc(), 300, 20);
    for (int x = 0; x < 300; ++x) ASSERT_EQ(a.At(x, 15), b.At(x, 15)) << x;
}

}  // namespace
