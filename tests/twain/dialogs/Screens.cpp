// Writes BMPs of the data source's prompts (each layout, English and German) and of the progress
// window in the middle of a page into the folder given, as the screen shows them.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client/text/LocalizedStringTable.h"
#include "tests/twain/WindowShot.h"
#include "tests/twain/dialogs/DialogRobot.h"
#include "twain/dialogs/CalibrationDlg.h"
#include "twain/dialogs/DialogIds.h"
#include "twain/dialogs/ScanProgressDlg.h"
#include "twain/image/ImageHelpers.h"
#include "twain/settings/Settings.h"

using namespace quarn::twain::test;

namespace {

// A colour page: bands of hue across, a gray ramp down (scanner rows: red, green, blue).
std::vector<uint8_t> ColourRows(int width, int first, int lines, int total)
{
    const int stride = DibStride(24, width);
    std::vector<uint8_t> rows(size_t(stride) * size_t(lines), 255);
    for (int y = 0; y < lines; ++y) {
        const int row = first + y;
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rows[size_t(y) * stride + 3 * size_t(x)];
            const int band = x * 6 / width;
            const int level = 255 - row * 200 / total;
            p[0] = uint8_t(band == 0 || band == 1 || band == 5 ? level : 40);
            p[1] = uint8_t(band >= 1 && band <= 3 ? level : 40);
            p[2] = uint8_t(band >= 3 ? level : 40);
            if ((row / 120) % 4 == 0 && x > width / 10 && x < width * 9 / 10) p[0] = p[1] = p[2] = 20;  // lines of "text"
        }
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: twain_dialog_screens DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    DrawWindowsWhole("twain_dialog_screens.exe");
    int failures = 0;
    const struct {
        int language;
        const char* name;
    } languages[] = {{UI_LANGUAGE_ENGLISH, "en"}, {UI_LANGUAGE_GERMAN, "de"}};
    for (const auto& lang : languages) {
        SetCurrentLanguage(lang.language);
        for (UINT layout : {IDD_CALIBRATE_OR_CLEAN, IDD_CALIBRATE_ONLY, IDD_CLEAN_ONLY}) {
            const std::string path = dir + "\\prompt-" + std::to_string(layout) + "-" + lang.name + ".bmp";
            bool written = false;
            DialogRobot robot({RobotStep(IDCANCEL, {}, [&](HWND d) { written = WriteWindow(d, path); })});
            // The caption as the flow gives it: row 22 for the calibrate prompts, the product word
            // for cleaning.
            const char* caption = layout == IDD_CLEAN_ONLY ? "Quarn" : LocalizedText(lang.language, 22);
            CCalibrationDlg(nullptr, layout, caption).DoModal();
            failures += written ? 0 : 1;
        }

        const int width = 1700, total = 2200, block = 100;
        CScanProgressDlg* progress = CScanProgressDlg::Create(nullptr, 24, width, total);
        if (!progress) {
            ++failures;
            continue;
        }
        for (int done = 0; done < total * 11 / 20; done += block) {
            std::vector<uint8_t> rows = ColourRows(width, done, block, total);
            progress->UpdateProgress(rows.data(), block);
        }
        for (int i = 0; i < 20; ++i) {
            progress->UpdateProgress(nullptr, 0);
            Sleep(10);
        }
        failures += WriteWindow(progress->Hwnd(), dir + "\\progress-" + lang.name + ".bmp") ? 0 : 1;
        CloseScanProgress(progress);
    }
    SetCurrentLanguage(UI_LANGUAGE_ENGLISH);
    return failures == 0 ? 0 : 1;
}
