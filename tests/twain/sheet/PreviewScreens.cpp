// Writes BMPs of the preview beside its rulers and readouts into the folder given: a preview page
// with a frame drawn by mouse in range mode (preview-range.bmp), and the same page zoomed in and
// scrolled in zoom mode (preview-zoom.bmp).
#include <windows.h>

#include <cstdio>
#include <string>

#include "client/text/LocalizedStringTable.h"
#include "tests/twain/dialogs/DialogRobot.h"
#include "tests/twain/WindowShot.h"
#include "tests/twain/sheet/PreviewFixtures.h"
#include "tests/twain/sheet/PreviewHarness.h"
#include "twain/settings/Settings.h"

using namespace quarn::twain;
using namespace quarn::twain::test;

namespace {

// A letter page at 75 dpi on the whole scanner width: a heading, lines of text, a colour picture;
// below the paper the scanner's dark backing. File rows run bottom-up.
uint8_t PagePixel(int x, int fileRow, int c)
{
    const int y = 1050 - 1 - fileRow;
    const int paperLeft = 5, paperRight = 643, paperBottom = 825;
    if (y >= paperBottom || x < paperLeft || x >= paperRight) return 40;
    if (y >= 60 && y < 90 && x >= 60 && x < 420) return c == 0 ? 150 : 50;  // heading: dark blue
    if (y >= 130 && y < 380 && x >= 340 && x < 590) {                      // picture
        const int u = (x - 340) * 255 / 250, v = (y - 130) * 255 / 250;
        return uint8_t(c == 0 ? 255 - v : c == 1 ? (u + v) / 2 : u);
    }
    const int line = (y - 130) % 22;
    const bool text = y >= 130 && y < 760 && line < 8 && x >= 60 && x < (y >= 380 ? 590 : 310) &&
                      (x * 7 + y / 22 * 13) % 41 < 33;
    return text ? 70 : 246;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: twain_preview_screens DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    DrawWindowsWhole("twain_preview_screens.exe");
    SetCurrentLanguage(UI_LANGUAGE_ENGLISH);
    BmpSpec page;
    page.width = 648;
    page.height = 1050;
    page.pixel = PagePixel;
    const std::string file = WriteBmp("quarn-preview-screens.bmp", page);

    // Out of the way of the new frame's first corner (a press on the frame would move it).
    ScanSettings s = FramedSettings(1300, 780, 1400, 864);
    s.gammaCode = 18;
    int failures = 0;
    {
        // The client of the main page's preview frame (127 x 196 dialog units).
        PreviewStage stage(&s, file, 190, 318);
        if (!stage.preview.ImageLoaded()) ++failures;
        // A frame drawn round the picture, as a person drags it.
        SendMessageA(stage.preview, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(95, 35));
        SendMessageA(stage.preview, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(140, 90));
        SendMessageA(stage.preview, WM_LBUTTONUP, 0, MAKELPARAM(182, 145));
        Pump(100);
        failures += WriteWindow(stage.parent, dir + "\\preview-range.bmp") ? 0 : 1;

        stage.preview.SetMode(0);
        stage.preview.Zoom(+1);
        stage.preview.Zoom(+1);
        SendMessageA(stage.preview, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 20), 0);
        SendMessageA(stage.preview, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 8), 0);
        Pump(100);
        failures += WriteWindow(stage.parent, dir + "\\preview-zoom.bmp") ? 0 : 1;
    }
    DeleteFileA(file.c_str());
    return failures == 0 ? 0 : 1;
}
