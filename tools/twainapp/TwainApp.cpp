// twainapp [--list] [--xfer native|file|memory] [--dpi N] [--mode color|gray|lineart] [--out FILE]
//          [--pages N] [--source NAME] [--show-ui [--wait SECONDS]] [--expect chart|FILE] [--go-on]
//          [--end-of-page] [--close-in 6|7]
// Opens the source manager (twain_32.dll), lists the sources, opens the named one ("Quarn"),
// negotiates a table of capabilities, then scans each page in the chosen transfer mode into a BMP
// file, printing what it was told and what it received. Without --show-ui the source's interface
// is off; with it the source shows its own dialog over the application's window and the
// application waits (up to --wait seconds, 300 by default) for the transfer the person starts
// there, or for the source's request to close. --expect also prints how closely each page
// reproduces the sheet (the built-in chart or a page file); --go-on tries the next page after an
// enable that failed; --end-of-page turns the scanner's end-of-page detection on; --close-in
// closes the source in the middle of the first page, as an application that quits would.
// Exit codes: 0 every page arrived, 1 a triplet failed or no image came, 2 usage, 3 the source
// asked to be closed before an image came (the person cancelled its dialog).
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/twain/Twain.h"
#include "sim/model/Page.h"
#include "tools/scan/Fidelity.h"
#include "tools/scan/ScanImage.h"
#include "tools/scan/ScanSession.h"

namespace {

// Drives one scan from start to end by sending TWAIN triplets through g_dsm, with g_app as the
// caller. Calls with a null destination go to the manager, and ToSource adds g_source for the
// rest. main loads the manager, picks and opens a source, negotiates, and then for each page
// enables the source, pumps messages until it reports, transfers, ends the transfer and disables
// it again. The steps must keep that order, because TWAIN accepts a triplet only in certain
// states. The globals hold the session the helpers share, so g_dsm and both identities must be
// filled in before a helper is used.
DSMENTRYPROC g_dsm = nullptr;
TW_IDENTITY g_app{};
TW_IDENTITY g_source{};
// True between a successful MSG_OPENDS and the close. It keeps main from closing the source a
// second time after CloseMidPage has done so.
bool g_sourceOpen = false;

// Turns a return code into its name by position, so the table must stay in the numeric order of
// the TWRC_ values: 0 is SUCCESS, 6 is XFERDONE. A code past the end gives "?".
const char* RcName(TW_UINT16 rc)
{
    static const char* names[] = {"SUCCESS",  "FAILURE",   "CHECKSTATUS", "CANCEL",  "DSEVENT",
                                  "NOTDSEVENT", "XFERDONE", "ENDOFLIST",  "INFONOTSUPPORTED"};
    return rc < sizeof names / sizeof names[0] ? names[rc] : "?";
}

// Sends one triplet to the open source. Opening and closing the source don't go this way, since
// those are requests to the manager, with a null destination and the identity passed as data.
TW_UINT16 ToSource(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data)
{
    return g_dsm(&g_app, &g_source, dg, dat, msg, data);
}

// Asks why the last call failed. It must follow the failure directly, because another triplet may
// replace the stored condition. With ofSource false the manager is asked instead, which is needed
// when no source is open.
TW_UINT16 Condition(bool ofSource = true)
{
    TW_STATUS s{};
    g_dsm(&g_app, ofSource ? &g_source : nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &s);
    return s.ConditionCode;
}

// Reads a TW_FIX32 out of the 32 bits of a container item. Whole is signed and Frac counts
// 65536ths upwards from it, so -0.25 is Whole -1 and Frac 49152.
double FromFix(uint32_t bits)
{
    TW_FIX32 f;
    std::memcpy(&f, &bits, 4);
    return f.Whole + f.Frac / 65536.0;
}

uint32_t ToFix(double x)
{
    // Scales to 65536ths and rounds half away from zero, since the cast alone would cut towards
    // zero. 255.9 becomes 16770662, which splits into Whole 255 and Frac 58982.
    uint32_t n = uint32_t(int32_t(x * 65536.0 + (x < 0 ? -0.5 : 0.5)));
    TW_FIX32 f{TW_INT16(n >> 16), TW_UINT16(n & 0xFFFF)};
    uint32_t bits;
    std::memcpy(&bits, &f, 4);  // Whole first, as the item's bytes hold it
    return bits;
}

// One line per negotiation: the answer and, for a read, the container's content.
bool Negotiate(const char* what, TW_UINT16 cap, TW_UINT16 msg, TW_UINT16 type = 0, uint32_t item = 0)
{
    // The container starts as null, so the test before GlobalFree also covers a read for which the
    // source supplied none.
    TW_CAPABILITY c{cap, TWON_DONTCARE16, nullptr};
    // Only a set brings its own container; type and item are ignored for the other messages. GHND
    // gives movable, zeroed memory, so it is locked to fill it in and unlocked before the source
    // gets the handle.
    if (msg == MSG_SET) {
        c.ConType = TWON_ONEVALUE;
        c.hContainer = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
        auto* one = static_cast<TW_ONEVALUE*>(GlobalLock(c.hContainer));
        one->ItemType = type;
        one->Item = item;
        GlobalUnlock(c.hContainer);
    }
    TW_UINT16 rc = ToSource(DG_CONTROL, DAT_CAPABILITY, msg, &c);
    std::printf("negotiate %-28s -> %s", what, RcName(rc));
    // The condition is read here, before any other triplet can replace it.
    if (rc == TWRC_FAILURE) std::printf(" (condition %u)", Condition());
    if (msg != MSG_SET && rc == TWRC_SUCCESS && c.hContainer) {
        const auto* p = static_cast<const uint8_t*>(GlobalLock(c.hContainer));
        TW_UINT16 itemType;
        // The item type is the first field of each of the four container kinds, so it can be read
        // before ConType decides which structure applies.
        std::memcpy(&itemType, p, 2);
        if (c.ConType == TWON_ONEVALUE) {
            const auto* one = reinterpret_cast<const TW_ONEVALUE*>(p);
            if (itemType == TWTY_FIX32) std::printf(" one %.4g", FromFix(one->Item));
            else std::printf(" one %ld", long(itemType == TWTY_INT16 ? int16_t(one->Item) : int32_t(one->Item)));
        } else if (c.ConType == TWON_ENUMERATION) {
            const auto* e = reinterpret_cast<const TW_ENUMERATION*>(p);
            std::printf(" enumeration of %lu, current index %lu:", (unsigned long)e->NumItems, (unsigned long)e->CurrentIndex);
            // At most 16 values are printed, though the count printed before them is the full one.
            for (TW_UINT32 i = 0; i < e->NumItems && i < 16; ++i) {
                if (itemType == TWTY_FIX32) {
                    uint32_t v;
                    // ItemList is a byte array of packed items, so the index is scaled by hand, by
                    // 4 for FIX32 and by 2 otherwise, and memcpy avoids relying on alignment.
                    std::memcpy(&v, e->ItemList + 4 * i, 4);
                    std::printf(" %.4g", FromFix(v));
                } else {
                    uint16_t v;
                    std::memcpy(&v, e->ItemList + 2 * i, 2);
                    std::printf(" %u", v);
                }
            }
        } else if (c.ConType == TWON_RANGE) {
            const auto* r = reinterpret_cast<const TW_RANGE*>(p);
            std::printf(" range %.4g..%.4g step %.4g current %.4g", FromFix(r->MinValue), FromFix(r->MaxValue),
                        FromFix(r->StepSize), FromFix(r->CurrentValue));
        } else if (c.ConType == TWON_ARRAY) {
            const auto* a = reinterpret_cast<const TW_ARRAY*>(p);
            std::printf(" array of %lu", (unsigned long)a->NumItems);
        }
        GlobalUnlock(c.hContainer);
    }
    std::printf("\n");
    // The application frees the container in both directions: the one it allocated for a set and
    // the one the source allocated for a read.
    if (c.hContainer) GlobalFree(c.hContainer);
    // CHECKSTATUS counts as success: the source took the request but may have settled on a nearby
    // value.
    return rc == TWRC_SUCCESS || rc == TWRC_CHECKSTATUS;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // own result matters too, as buffered bytes may fail to reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

// A packed DIB (header, palette, rows) as a BMP file.
bool WriteDib(const std::string& path, const uint8_t* dib, size_t size)
{
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
    // A block shorter than the header is refused before any of its fields are read.
    if (size < sizeof *h) return false;
    // A biClrUsed of 0 means a full palette at 8 bits or fewer, so 256 entries for 8 bits and 2
    // for 1 bit, and none at 24 bits.
    size_t colours = h->biClrUsed ? h->biClrUsed : (h->biBitCount <= 8 ? (1u << h->biBitCount) : 0);
    // DIB rows are padded to four bytes: 2550 pixels of 24 bits are 7650 bytes and take 7652.
    size_t stride = ((size_t(h->biWidth) * h->biBitCount + 31) / 32) * 4;
    // The height is negative in a top-down DIB, so its absolute value gives the number of rows.
    size_t total = h->biSize + 4 * colours + stride * size_t(std::labs(h->biHeight));
    // The size may exceed the image, because GlobalSize can report more than was asked for. Only
    // total bytes are written, and a block too small for what its header declares is refused.
    if (total > size) return false;
    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;
    fh.bfSize = DWORD(sizeof fh + total);
    // The pixels start after both headers and the palette: 14 + 40 = 54 for 24 bits, 14 + 40 +
    // 1024 = 1078 for a full 8-bit palette.
    fh.bfOffBits = DWORD(sizeof fh + h->biSize + 4 * colours);
    std::vector<uint8_t> out(sizeof fh + total);
    std::memcpy(out.data(), &fh, sizeof fh);
    std::memcpy(out.data() + sizeof fh, dib, total);
    return WriteFile(path, out);
}

// Rows of a memory transfer (top first, colour in R, G, B order) as a BMP file.
bool WriteRows(const std::string& path, const std::vector<uint8_t>& rows, int width, int height, int bits,
               int stride, int dpi)
{
    int colours = bits == 1 ? 2 : bits == 8 ? 256 : 0;
    // The block is laid out with the caller's stride, while WriteDib works out its own from width
    // and bits. The two must agree, so rows have to come padded to four bytes.
    std::vector<uint8_t> dib(sizeof(BITMAPINFOHEADER) + 4 * colours + size_t(stride) * height);
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
    h->biSize = sizeof *h;
    h->biWidth = width;
    h->biHeight = height;
    h->biPlanes = 1;
    h->biBitCount = WORD(bits);
    // Dots per inch to dots per metre in whole numbers, with 25.4 mm scaled to 254: 300 dpi gives
    // 11811.
    h->biXPelsPerMeter = h->biYPelsPerMeter = LONG(dpi * 10000 / 254);
    h->biClrUsed = DWORD(colours);
    auto* palette = reinterpret_cast<RGBQUAD*>(dib.data() + sizeof *h);
    for (int i = 0; i < colours; ++i) {
        // One-bit images get black for 0 and white for 1; 8-bit ones get a plain gray ramp.
        BYTE v = BYTE(colours == 2 ? i * 255 : i);
        palette[i] = RGBQUAD{v, v, v, 0};
    }
    uint8_t* pixels = dib.data() + sizeof *h + 4 * colours;
    for (int y = 0; y < height; ++y) {
        // A positive biHeight means the bottom row is stored first, so the rows are turned over:
        // of 3 rows, row 0 goes to slot 2.
        uint8_t* dst = pixels + size_t(height - 1 - y) * stride;
        std::memcpy(dst, rows.data() + size_t(y) * stride, size_t(stride));
        if (bits == 24) {
            // BMP stores blue first, so the outer two bytes of each pixel change places. Gray and
            // one-bit rows need no such step.
            for (int x = 0; x < width; ++x) std::swap(dst[3 * x], dst[3 * x + 2]);
        }
    }
    return WriteDib(path, dib.data(), dib.size());
}

// Hands the window's messages to the source until it says what it wants.
TW_UINT16 WaitForSource(DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
    // 0x00000100 it is still 512 ms.
    while (GetTickCount() - start < timeoutMs) {
        MSG m;
        // The null window takes messages for all windows of this thread, so those of a dialog the
        // source opened here reach it as well.
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TW_EVENT e{&m, MSG_NULL};
            TW_UINT16 rc = ToSource(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &e);
            // DSEVENT with MSG_NULL means the source used up the message and has nothing to
            // report. Such a message must not be dispatched again, so it falls through both tests.
            if (rc == TWRC_DSEVENT && e.TWMessage != MSG_NULL) return e.TWMessage;
            if (rc == TWRC_NOTDSEVENT) {
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
        }
        // Sleeps until new input arrives or 20 ms pass, so the loop neither spins nor misses its
        // time limit on an idle queue.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    // MSG_NULL tells the caller that the time ran out.
    return MSG_NULL;
}

// How closely the page file reproduces the sheet, measured with the tone the source's library
// scanned with (read while the source is open) and the frame's corner the source reports.
void PrintFidelity(const std::string& path, const std::string& expect, int dpi)
{
    // The tone first: a layout query in this state hands the session's settings to the library.
    char module[MAX_PATH] = {};
    // GetModuleHandle finds the library only if it is already in this process and never loads it,
    // so the tone comes from the copy in use.
    HMODULE library = GetModuleHandleA("QUARNLLD.DLL");
    if (!library || !GetModuleFileNameA(library, module, MAX_PATH)) {
        std::printf("fidelity: the source's driver library is not loaded\n");
        return;
    }
    const ToneSettings tone = LibraryTone(module);
    TW_IMAGELAYOUT layout{};
    ToSource(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout);
    // Turns a frame edge in inches into the nearest pixel: 0.5 inch at 300 dpi is 150.
    const auto pixels = [dpi](TW_FIX32 inches) { return int(std::lround((inches.Whole + inches.Frac / 65536.0) * dpi)); };

    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t block[65536];
        for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.insert(bytes.end(), block, block + n);
        std::fclose(f);
    }
    // A file that could not be opened or is too short leaves this header zeroed, and the offset
    // test below then rejects it.
    BITMAPFILEHEADER fh{};
    if (bytes.size() >= sizeof fh) std::memcpy(&fh, bytes.data(), sizeof fh);
    ScanImage image;
    // This test must come first: it keeps both subtractions from wrapping below zero. The offset
    // is passed relative to the DIB header, so 54 becomes 40.
    if (fh.bfOffBits < sizeof fh ||
        !ImageFromBitmap(bytes.data() + sizeof fh, bytes.size() - sizeof fh, fh.bfOffBits - sizeof fh, dpi,
                         pixels(layout.Frame.Left), pixels(layout.Frame.Top), &image)) {
        std::printf("fidelity: %s is not a bitmap this application reads\n", path.c_str());
        return;
    }
    std::string error;
    // The word chart is taken for the built-in sheet, so a page file of that name needs a path
    // such as ./chart.
    auto sheet = LoadSheet(expect == "chart" ? std::string() : expect, &error);
    if (!sheet) {
        std::printf("fidelity: cannot load the sheet: %s\n", error.c_str());
        return;
    }
    const FidelityResult r = MeasureFidelity(image, *sheet, tone);
    if (r.valid)
        std::printf("fidelity: %.1f dB PSNR, %.1f dB with the tone fitted (rms %.2f; sheet found %d lines, %d pixels "
                    "from the frame; target 30 dB)\n",
                    r.psnr, r.toneFittedPsnr, r.rms, r.shiftY, r.shiftX);
    else
        std::printf("fidelity: %s\n", r.note.c_str());
}

// The source closed in state 6, right after the image information (which spools the page with
// end-of-page detection on), or in state 7, after one memory block.
void CloseMidPage(int state)
{
    if (state == 7) {
        TW_SETUPMEMXFER setup{};
        ToSource(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup);
        // Falls back to 64 KB when the source states no preferred size, which also covers a failed
        // set-up query, as the structure starts zeroed.
        std::vector<uint8_t> buffer(setup.Preferred ? setup.Preferred : 65536);
        TW_IMAGEMEMXFER x{};
        x.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        x.Memory.Length = TW_UINT32(buffer.size());
        x.Memory.TheMem = buffer.data();
        TW_UINT16 rc = ToSource(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
        std::printf("memory block -> %s, %lu rows\n", RcName(rc), (unsigned long)x.Rows);
    }
    // Neither MSG_ENDXFER nor MSG_DISABLEDS is sent first; the abrupt close is the purpose. The
    // caller must then clear g_sourceOpen and send the source nothing more.
    TW_UINT16 rc = g_dsm(&g_app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &g_source);
    std::printf("closed the source in state %d -> %s\n", state, RcName(rc));
}

// Does not return, and the argument checks in main rely on that. It is called before the manager
// is loaded, so there is nothing to release.
void Usage()
{
    std::fprintf(stderr, "usage: twainapp [--list] [--xfer native|file|memory] [--dpi N] [--mode color|gray|lineart]"
                         " [--out FILE] [--pages N] [--source NAME] [--show-ui [--wait SECONDS]]"
                         " [--expect chart|FILE] [--go-on] [--end-of-page] [--close-in 6|7]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string xfer = "native", mode = "color", out = "page.bmp", sourceName = "Quarn", expect;
    int dpi = 300, pages = 1, waitSeconds = 300, closeIn = 0;
    bool listOnly = false, showUi = false, goOn = false, endOfPage = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option that takes a value matches only if another argument follows, so a trailing
        // --dpi ends in Usage.
        bool more = i + 1 < argc;
        if (a == "--list") listOnly = true;
        else if (a == "--xfer" && more) xfer = argv[++i];
        else if (a == "--mode" && more) mode = argv[++i];
        else if (a == "--dpi" && more) dpi = std::atoi(argv[++i]);
        else if (a == "--out" && more) out = argv[++i];
        else if (a == "--pages" && more) pages = std::atoi(argv[++i]);
        else if (a == "--source" && more) sourceName = argv[++i];
        else if (a == "--show-ui") showUi = true;
        else if (a == "--wait" && more) waitSeconds = std::atoi(argv[++i]);
        else if (a == "--expect" && more) expect = argv[++i];
        else if (a == "--go-on") goOn = true;
        else if (a == "--end-of-page") endOfPage = true;
        else if (a == "--close-in" && more) closeIn = std::atoi(argv[++i]);
        else Usage();
    }
    // 99 marks an unknown word and is rejected just below. atoi gives 0 for text that is no
    // number, which the range checks reject too, except for --close-in, where 0 means not asked
    // for.
    TW_UINT16 mech = xfer == "native" ? TWSX_NATIVE : xfer == "file" ? TWSX_FILE : xfer == "memory" ? TWSX_MEMORY : 99;
    TW_UINT16 pixel = mode == "color" ? TWPT_RGB : mode == "gray" ? TWPT_GRAY : mode == "lineart" ? TWPT_BW : 99;
    if (mech == 99 || pixel == 99 || dpi <= 0 || pages <= 0 || waitSeconds <= 0 ||
        (closeIn != 0 && closeIn != 6 && closeIn != 7))
        Usage();
    // Unbuffered output appears at once, so the last line shows how far the run came if a source
    // hangs or crashes.
    setvbuf(stdout, nullptr, _IONBF, 0);

    HMODULE dsm = LoadLibraryA("twain_32.dll");
    g_dsm = dsm ? reinterpret_cast<DSMENTRYPROC>(GetProcAddress(dsm, "DSM_Entry")) : nullptr;
    if (!g_dsm) {
        std::fprintf(stderr, "twainapp: no source manager (twain_32.dll)\n");
        return 1;
    }
    // A message-only window: events need a window, and a desktop may not exist. The source's
    // dialog needs a real window to stand over.
    HWND window = showUi ? CreateWindowA("STATIC", "twainapp", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 200, nullptr,
                                         nullptr, nullptr, nullptr)
                         : CreateWindowA("STATIC", "twainapp", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    // The manager writes the application's Id into this structure when it opens, so the same g_app
    // must be passed in every later call.
    g_app.Version.MajorNum = 1;
    g_app.Version.Language = TWLG_USA;
    g_app.Version.Country = TWCY_USA;
    std::strcpy(g_app.Version.Info, "1.0");
    g_app.ProtocolMajor = 1;
    g_app.ProtocolMinor = 9;
    g_app.SupportedGroups = DG_CONTROL | DG_IMAGE;
    std::strcpy(g_app.Manufacturer, "Quarn workshop");
    std::strcpy(g_app.ProductFamily, "Tests");
    std::strcpy(g_app.ProductName, "Twain Test Application");

    if (g_dsm(&g_app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &window) != TWRC_SUCCESS) {
        std::fprintf(stderr, "twainapp: the source manager did not open\n");
        return 1;
    }
    bool found = false;
    TW_IDENTITY id{};
    // The manager keeps the place in the list between calls. Any code but SUCCESS ends the loop,
    // ENDOFLIST being the normal one.
    for (TW_UINT16 rc = g_dsm(&g_app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id); rc == TWRC_SUCCESS;
         rc = g_dsm(&g_app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id)) {
        std::printf("source %lu \"%s\" by \"%s\", version %u.%u \"%s\", protocol %u.%u, groups %lu\n", (unsigned long)id.Id,
                    id.ProductName, id.Manufacturer, id.Version.MajorNum, id.Version.MinorNum, id.Version.Info,
                    id.ProtocolMajor, id.ProtocolMinor, (unsigned long)id.SupportedGroups);
        // The whole name must match, case included, and the first match wins. The identity is
        // copied complete, because its Id is what tells the manager which source to open.
        if (!found && sourceName == id.ProductName) {
            g_source = id;
            found = true;
        }
        std::memset(&id, 0, sizeof id);
    }
    // Starts as failure, so the branches that only print an error need not set it.
    int result = 1;
    if (listOnly) {
        // Listing succeeds only if the named source, or the default one, is among those listed.
        result = found ? 0 : 1;
    } else if (!found) {
        std::fprintf(stderr, "twainapp: no source \"%s\"\n", sourceName.c_str());
    } else if (g_dsm(&g_app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &g_source) != TWRC_SUCCESS) {
        std::fprintf(stderr, "twainapp: \"%s\" did not open (condition %u)\n", sourceName.c_str(), Condition(false));
    } else {
        g_sourceOpen = true;
        bool ok = true;
        Negotiate("get SUPPORTEDCAPS", CAP_SUPPORTEDCAPS, MSG_GET);
        Negotiate("get DEVICEONLINE", CAP_DEVICEONLINE, MSG_GET);
        Negotiate("get FEEDERLOADED", CAP_FEEDERLOADED, MSG_GET);
        Negotiate("get PIXELTYPE", ICAP_PIXELTYPE, MSG_GET);
        Negotiate("get XRESOLUTION", ICAP_XRESOLUTION, MSG_GET);
        Negotiate("get BRIGHTNESS", ICAP_BRIGHTNESS, MSG_GET);
        Negotiate("querysupport CUSTOMHANDSHAKE", 0xBFD0, MSG_QUERYSUPPORT);
        // ok gathers only the settings the scan depends on. The &= form does not short-circuit, so
        // later negotiations still run and print after one has failed.
        ok &= Negotiate("set INDICATORS off", CAP_INDICATORS, MSG_SET, TWTY_BOOL, 0);
        ok &= Negotiate("set XFERMECH", ICAP_XFERMECH, MSG_SET, TWTY_UINT16, mech);
        ok &= Negotiate("set PIXELTYPE", ICAP_PIXELTYPE, MSG_SET, TWTY_UINT16, pixel);
        ok &= Negotiate("set XRESOLUTION", ICAP_XRESOLUTION, MSG_SET, TWTY_FIX32, ToFix(dpi));
        // The next line shows what the source made of this value, and the reset then restores the
        // default before a page is scanned. None of the three affects ok.
        Negotiate("set BRIGHTNESS 255.9", ICAP_BRIGHTNESS, MSG_SET, TWTY_FIX32, ToFix(255.9));
        Negotiate("getcurrent BRIGHTNESS", ICAP_BRIGHTNESS, MSG_GETCURRENT);
        Negotiate("reset BRIGHTNESS", ICAP_BRIGHTNESS, MSG_RESET);
        Negotiate("set BITDEPTH 16", ICAP_BITDEPTH, MSG_SET, TWTY_UINT16, 16);
        Negotiate("getcurrent XFERMECH", ICAP_XFERMECH, MSG_GETCURRENT);
        Negotiate("getcurrent XRESOLUTION", ICAP_XRESOLUTION, MSG_GETCURRENT);
        if (endOfPage) ok &= Negotiate("set CUSTOMDETECTEOP on", 0xBC01, MSG_SET, TWTY_BOOL, 1);
        if (!ok) std::fprintf(stderr, "twainapp: a negotiation the scan needs failed\n");

        int delivered = 0;
        bool closeRequested = false;
        for (int page = 0; ok && page < pages; ++page) {
            std::string path = out;
            if (pages > 1) {
                size_t dot = path.rfind('.');
                // The page number goes before the extension: page.bmp becomes page-1.bmp,
                // page-2.bmp and so on, and a name without a dot gets it at the end.
                path.insert(dot == std::string::npos ? path.size() : dot, "-" + std::to_string(page + 1));
            }
            TW_USERINTERFACE ui{TW_BOOL(showUi), FALSE, window};
            // With its dialog the source runs it inside this call, a modal loop over our window.
            TW_UINT16 rc = ToSource(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
            if (showUi) {
                std::printf("enable with the source's dialog -> %s, window %s\n", RcName(rc),
                            IsWindowEnabled(window) ? "enabled" : "disabled");
            }
            // CHECKSTATUS counts as a failure here too. The source was not enabled, so the page is
            // left without MSG_DISABLEDS; with --go-on the missing page still keeps the exit code
            // from being 0.
            if (rc != TWRC_SUCCESS) {
                std::printf("enable -> %s (condition %u)\n", RcName(rc), Condition());
                if (goOn) continue;
                break;
            }
            TW_UINT16 event = WaitForSource(showUi ? DWORD(waitSeconds) * 1000 : 30000);
            std::printf("event 0x%04x%s\n", event,
                        event == MSG_XFERREADY    ? " (transfer ready)"
                        : event == MSG_CLOSEDSREQ ? " (close requested)"
                                                  : "");
            if (event == MSG_CLOSEDSREQ) closeRequested = true;
            if (event == MSG_XFERREADY) {
                TW_IMAGEINFO info{};
                // Asked before the transfer, while the source is in state 6. The memory path later
                // takes its bit depth from this answer.
                rc = ToSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
                std::printf("image info -> %s: %ld x %ld, %d bits, pixel type %d, %.4g dpi\n", RcName(rc),
                            long(info.ImageWidth), long(info.ImageLength), info.BitsPerPixel, info.PixelType,
                            info.XResolution.Whole + info.XResolution.Frac / 65536.0);
                if (closeIn) {
                    CloseMidPage(closeIn);
                    // The source is closed already, so the break passes over MSG_DISABLEDS and
                    // this flag stops the close at the end. No page was delivered, so the exit
                    // code is 1.
                    g_sourceOpen = false;
                    break;
                }
                bool written = false;
                if (mech == TWSX_NATIVE) {
                    TW_HANDLE h = nullptr;
                    rc = ToSource(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h);
                    // After XFERDONE the handle belongs to the application, which must free it
                    // whether or not the file could be written.
                    if (rc == TWRC_XFERDONE && h) {
                        const auto* dib = static_cast<const uint8_t*>(GlobalLock(h));
                        written = WriteDib(path, dib, GlobalSize(h));
                        GlobalUnlock(h);
                        GlobalFree(h);
                    }
                    std::printf("native transfer -> %s\n", RcName(rc));
                } else if (mech == TWSX_FILE) {
                    TW_SETUPFILEXFER f{};
                    // The structure is zeroed and one byte is held back, so the name stays
                    // terminated even if strncpy fills the rest. It must be set before the
                    // transfer, as the source writes the file itself.
                    std::strncpy(f.FileName, path.c_str(), sizeof f.FileName - 1);
                    f.Format = TWFF_BMP;
                    ToSource(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &f);
                    rc = ToSource(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
                    written = rc == TWRC_XFERDONE;
                    std::printf("file transfer -> %s\n", RcName(rc));
                } else {
                    TW_SETUPMEMXFER setup{};
                    ToSource(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup);
                    std::printf("memory set-up: min %lu, max %lu, preferred %lu\n", (unsigned long)setup.MinBufSize,
                                (unsigned long)setup.MaxBufSize, (unsigned long)setup.Preferred);
                    std::vector<uint8_t> buffer(setup.Preferred ? setup.Preferred : 65536);
                    std::vector<uint8_t> rows;
                    TW_IMAGEMEMXFER x{};
                    int blocks = 0, stride = 0, columns = 0;
                    do {
                        // The source fills this structure in with each block, so it is cleared and
                        // described afresh every round.
                        std::memset(&x, 0, sizeof x);
                        x.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
                        x.Memory.Length = TW_UINT32(buffer.size());
                        x.Memory.TheMem = buffer.data();
                        rc = ToSource(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
                        // On a cancel or failure rc keeps the reason, and the rows gathered so far
                        // are not written.
                        if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) break;
                        // Only the bytes reported are kept, as a block need not fill the buffer.
                        // The block that comes with XFERDONE carries data too and is added before
                        // the loop ends.
                        rows.insert(rows.end(), buffer.begin(), buffer.begin() + x.BytesWritten);
                        stride = int(x.BytesPerRow);
                        columns = int(x.Columns);
                        ++blocks;
                    } while (rc == TWRC_SUCCESS);
                    std::printf("memory transfer -> %s in %d blocks\n", RcName(rc), blocks);
                    if (rc == TWRC_XFERDONE && stride > 0) {
                        // The height comes from the bytes received, not from the image
                        // information: 25251600 bytes at a stride of 7652 are 3300 rows. The
                        // stride test above keeps the division from being by zero.
                        written = WriteRows(path, rows, columns, int(rows.size() / size_t(stride)), info.BitsPerPixel,
                                            stride, dpi);
                    }
                }
                // Read before MSG_ENDXFER, which would replace the condition.
                if (rc == TWRC_FAILURE) std::printf("condition %u\n", Condition());
                TW_PENDINGXFERS p{};
                // Sent after a failed or cancelled transfer as well, since the source stays in its
                // transfer states until it is told.
                TW_UINT16 end = ToSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p);
                std::printf("end of transfer -> %s, %u pending\n", RcName(end), p.Count);
                if (written) {
                    std::printf("file: %s\n", path.c_str());
                    if (!expect.empty()) PrintFidelity(path, expect, dpi);
                    // Counts files written, not transfers reported done, so a page that arrived
                    // but could not be saved keeps the exit code from being 0.
                    ++delivered;
                }
                WaitForSource(200);  // the source's request to close
            }
            TW_USERINTERFACE off{FALSE, FALSE, window};
            // Returns the source to the state in which it can be enabled for the next page. It is
            // also reached when the wait timed out or the source asked to be closed.
            TW_UINT16 disabled = ToSource(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &off);
            if (showUi) std::printf("disable -> %s\n", RcName(disabled));
            if (closeRequested) break;
        }
        // A close request gives 3 only if nothing was delivered: one page of three followed by a
        // request gives 1.
        result = ok && delivered == pages ? 0 : closeRequested && delivered == 0 ? 3 : 1;
        if (g_sourceOpen) g_dsm(&g_app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &g_source);
    }
    // Closing runs in the reverse order of opening: source, manager, window. The window goes last
    // because the manager was given it as its parent.
    g_dsm(&g_app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &window);
    DestroyWindow(window);
    return result;
}
