/*
 * Drives one sheet through the driver library by way of the bound SI_ pointers. Load fills the
 * pointers, Open starts the interface, and Scan then sets properties, reads back the frame the
 * library settled on, pulls the lines in blocks and ejects the sheet. Methods that report an error
 * go through Fail or set error_ themselves, and return false. LibraryTone stands apart from the
 * session: it makes its own binding just to read the tone properties.
 */
#include "tools/scan/ScanSession.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/binding/SIFunctions.h"
#include "core/api/QuarnProps.h"

namespace {

// Reads that deliver no lines are retried this long before the scan is given up as stuck.
constexpr DWORD kStallMs = 20000;
// The most lines asked for in one read; the last read of a page asks for what is left.
constexpr uint32_t kLinesPerRead = 64;

// The signature and SIAPI must match the callback SI_Calibrate takes. The carriage return makes
// each report overwrite the one before, and the newline comes only at 100.
int32_t SIAPI PrintProgress(int32_t percent)
{
    std::fprintf(stderr, "\rcalibrating: %3d%%", int(percent));
    if (percent >= 100)
        std::fputc('\n', stderr);
    return 1;
}

}  // namespace

// The body runs before lib_ is destroyed, so the interface is closed while the binding still
// exists.
ScanSession::~ScanSession()
{
    Close();
}

// Returns false whatever happens, so a caller can write "return Fail(...)". Call it before any
// further SI_ call, because the text is the library's last error. A result of 7 with no text gives
// "calibrating failed: 7 (no text)". The pointer is tested because a failed Load leaves it null.
bool ScanSession::Fail(const std::string& what, int32_t result)
{
    lastResult_ = result;
    const char* text = nullptr;
    if (SI_GetLastErrorText == nullptr || SI_GetLastErrorText(&text) != SI_OK || text == nullptr)
        text = "no text";
    error_ = what + " failed: " + std::to_string(result) + " (" + text + ")";
    return false;
}

bool ScanSession::Load(const char* library)
{
    quarn::client::SIFunctions si;
    const quarn::client::BoundLibrary::Result result = quarn::client::BindSIFunctions(lib_, library, si);
    // Every entry is null after a failed bind: nothing points into a library that went.
#define QUARN_SESSION_TAKE(name, args) name = si.name;
    // Expands to one assignment for each SI_ function, from the local table to the member of the
    // same name. It runs before the result is looked at, so a failed Load also replaces the
    // pointers of an earlier one.
    QUARN_SI_FUNCTIONS(QUARN_SESSION_TAKE)
#undef QUARN_SESSION_TAKE
    switch (result) {
    case quarn::client::BoundLibrary::Result::LibraryNotLoaded:
        error_ = std::string("cannot load ") + (library != nullptr ? library : "(null)") + " (error " +
                 std::to_string(lib_.LoadError()) + ")";
        return false;
    case quarn::client::BoundLibrary::Result::ExportMissing:
        error_ = std::string(library) + " does not export " + lib_.MissingExport();
        return false;
    case quarn::client::BoundLibrary::Result::Bound:
        break;
    }
    return true;
}

// Needs a successful Load first, since the pointer is called untested. open_ goes up only on
// success, so Close never ends an interface that did not open.
bool ScanSession::Open(const char* name)
{
    const int32_t r = SI_OpenInterface(name);
    if (r != SI_OK)
        return Fail(std::string("opening ") + name, r);
    open_ = true;
    return true;
}

// Can be called repeatedly: after the first call open_ is false and the library is not called
// again.
void ScanSession::Close()
{
    if (open_ && SI_CloseInterface != nullptr)
        SI_CloseInterface();
    open_ = false;
}

// The library fills in the container kind, and that kind decides which slot holds the current
// value. *value is left alone on failure.
bool ScanSession::GetInt(int id, int32_t* value)
{
    SIProperty p = {};
    p.id = int16_t(id);
    const int32_t r = SI_GetProperty(&p);
    if (r != SI_OK)
        return Fail("reading property " + std::to_string(id), r);
    // The current value's slot: A for a single value, B for a list, E for a range.
    const int slot = p.container == SI_CONTAINER_LIST ? 1 : p.container == SI_CONTAINER_RANGE ? 4 : 0;
    // Copies the first four bytes of the slot, which on little-endian Windows are its low half.
    std::memcpy(value, &p.slots[slot], sizeof *value);
    return true;
}

bool ScanSession::GetFloat(int id, float* value)
{
    SIProperty p = {};
    p.id = int16_t(id);
    const int32_t r = SI_GetProperty(&p);
    if (r != SI_OK)
        return Fail("reading property " + std::to_string(id), r);
    // The slot carries the float's bit pattern, so it is copied rather than converted.
    std::memcpy(value, &p.slots[p.container == SI_CONTAINER_RANGE ? 4 : 0], sizeof *value);
    return true;
}

bool ScanSession::SetInt(int id, int32_t value)
{
    SIProperty p = {};
    p.id = int16_t(id);
    p.container = SI_CONTAINER_SINGLE;
    p.type = SI_TYPE_INT;
    p.access = SI_ACCESS_READ_WRITE;
    std::memcpy(&p.slots[0], &value, sizeof value);
    const int32_t r = SI_SetProperty(&p);
    if (r != SI_OK)
        return Fail("setting property " + std::to_string(id) + " to " + std::to_string(value), r);
    return true;
}

// An empty string stands for failure or a null pointer; error_ is not touched. The text is copied,
// so the result does not depend on the library's buffer.
std::string ScanSession::DataDirectory()
{
    SIProperty p = {};
    p.id = SI_PROP_DATA_DIRECTORY;
    if (SI_GetProperty(&p) != SI_OK || p.slots[0] == 0)
        return std::string();
    return reinterpret_cast<const char*>(p.slots[0]);
}

bool ScanSession::IsCalibrated(bool* calibrated)
{
    int32_t value = 0;
    const int32_t r = SI_IsCalibrated(&value);
    if (r != SI_OK)
        return Fail("asking whether the scanner is calibrated", r);
    *calibrated = value != 0;
    return true;
}

// Two result codes count as success, and *outcome tells them apart. It is left unwritten on
// failure.
bool ScanSession::Calibrate(std::string* outcome)
{
    const int32_t r = SI_Calibrate(0, &PrintProgress);
    if (r == SI_OK || r == SI_CALIBRATED_WHITE_ONLY) {
        if (outcome != nullptr)
            *outcome = r == SI_OK ? "black and white sheet" : "white-only sheet";
        return true;
    }
    return Fail("calibrating", r);
}

bool ScanSession::Scan(const ScanRequest& request, ScanImage* image, ToneSettings* tone)
{
    ejectError_.clear();
    // Mode first: it decides the bits (8 a channel, or 1 for line art), and the resolution decides
    // the frame's limits.
    if (!SetInt(SI_PROP_COLOR_MODE, int32_t(request.mode)) || !SetInt(SI_PROP_X_RESOLUTION, request.dpi) ||
        !SetInt(SI_PROP_Y_RESOLUTION, request.dpi))
        return false;
    const int dpi = request.dpi;
    // Inches become the nearest whole pixel: 0.125 in at 300 dpi is 37.5, which rounds to 38.
    const int32_t x = int32_t(std::lround(request.left * dpi));
    const int32_t y = int32_t(std::lround(request.top * dpi));
    if (!SetInt(SI_PROP_X_OFFSET, x) || !SetInt(SI_PROP_Y_OFFSET, y))
        return false;
    // Read directly because GetInt would return the current width, while a request of width 0
    // needs the maximum in slot 1. The resolution and offset are set by now, so the limit belongs
    // to this frame.
    int32_t maxWidth = 0;
    {
        SIProperty p = {};
        p.id = SI_PROP_SCAN_WIDTH;
        const int32_t r = SI_GetProperty(&p);
        if (r != SI_OK)
            return Fail("reading the scan width", r);
        std::memcpy(&maxWidth, &p.slots[1], sizeof maxWidth);
    }
    const int32_t width = request.width > 0 ? int32_t(std::lround(request.width * dpi)) : maxWidth;
    const int32_t length = int32_t(std::lround(request.length * dpi));
    if (!SetInt(SI_PROP_SCAN_WIDTH, width) || !SetInt(SI_PROP_SCAN_LENGTH, length))
        return false;

    // The image is described by what the library reports after the settings, not by what was asked
    // for.
    int32_t stride = 0, bitsPerChannel = 0, order = 0, gotWidth = 0, gotLength = 0, gotX = 0, gotY = 0;
    if (!GetInt(SI_PROP_WIDTH_IN_BYTES, &stride) || !GetInt(SI_PROP_BITS_PER_CHANNEL, &bitsPerChannel) ||
        !GetInt(SI_PROP_SCAN_WIDTH, &gotWidth) || !GetInt(SI_PROP_SCAN_LENGTH, &gotLength) ||
        !GetInt(SI_PROP_X_OFFSET, &gotX) || !GetInt(SI_PROP_Y_OFFSET, &gotY))
        return false;
    if (!GetInt(SI_PROP_COLOR_ORDER, &order))
        order = 0;
    if (tone != nullptr) {
        if (!GetFloat(SI_PROP_GAMMA, &tone->gamma) || !GetInt(SI_PROP_SHADOW, &tone->shadow) ||
            !GetInt(SI_PROP_HIGHLIGHT, &tone->highlight) || !GetInt(SI_PROP_BRIGHTNESS, &tone->brightness) ||
            !GetInt(SI_PROP_CONTRAST, &tone->contrast) || !GetInt(SI_PROP_INVERT, &tone->invert))
            return false;
    }
    // Must precede the casts to size_t below, where a negative value would become a huge
    // allocation.
    if (stride <= 0 || gotWidth <= 0 || gotLength <= 0) {
        error_ = "the library reports an empty frame";
        return false;
    }

    image->mode = request.mode;
    image->width = gotWidth;
    image->height = 0;
    image->bitsPerChannel = bitsPerChannel;
    image->stride = size_t(stride);
    image->reversedChannels = order == 1;
    image->dpi = dpi;
    image->xOffset = gotX;
    image->yOffset = gotY;
    image->data.clear();
    // The whole page once, in place: nothing holds it twice.
    image->data.resize(size_t(gotLength) * size_t(stride));

    int32_t r = SI_StartScan();
    if (r != SI_OK) {
        // Fail comes before the eject so that the text kept is the one for the failed start.
        Fail("starting the scan", r);
        image->data.clear();
        SI_FeedPaperOut();
        return false;
    }
    bool ok = true;
    uint32_t lines = 0;
    DWORD stalledSince = 0;
    for (;;) {
        // A 3300-line page takes 51 full reads of 64, or 3264 lines, and one of 36. The
        // subtraction cannot wrap because lines never passes gotLength.
        const uint32_t want = std::min<uint32_t>(kLinesPerRead, uint32_t(gotLength) - lines);
        if (want == 0)
            break;
        int32_t got = 0;
        r = SI_ReadImageData(image->data.data() + size_t(lines) * stride, want, 0, &got);
        if (r != SI_OK && r != SI_END_OF_PAGE) {
            ok = Fail("reading image data after " + std::to_string(lines) + " lines", r);
            break;
        }
        // Checked before the count is added: a larger count would push the next write past the
        // buffer.
        if (got < 0 || uint32_t(got) > want) {
            ok = false;
            error_ = "the library reported " + std::to_string(got) + " lines for a read of " + std::to_string(want);
            break;
        }
        // Added before the end-of-page test, so lines delivered together with that code are kept.
        lines += uint32_t(got);
        if (r == SI_END_OF_PAGE)
            break;
        // Zero means not stalled, and any delivered line resets it. The unsigned difference stays
        // right when the tick count wraps.
        if (got > 0) {
            stalledSince = 0;
        } else if (stalledSince == 0) {
            stalledSince = GetTickCount();
        } else if (GetTickCount() - stalledSince > kStallMs) {
            ok = false;
            error_ = "no image data for " + std::to_string(kStallMs / 1000) + " s after " + std::to_string(lines) + " lines";
            break;
        } else {
            Sleep(2);
        }
    }
    // Reached after a read failure as well; its own result counts only when the reads went well,
    // so the first error stays in error_.
    r = SI_EndScan();
    if (ok && r != SI_OK)
        ok = Fail("ending the scan", r);
    r = SI_FeedPaperOut();
    ejectError_.clear();
    if (r != SI_OK) {
        // The page read is whole all the same; the caller decides what a stuck sheet means.
        const std::string scanError = error_;
        Fail("ejecting the sheet", r);
        ejectError_ = error_;
        error_ = scanError;
    }
    // Trims a page that ended early, and keeps the lines read before a failure.
    image->height = int(lines);
    image->data.resize(size_t(lines) * stride);
    return ok;
}

ToneSettings LibraryTone(const char* library)
{
    ToneSettings tone;
    quarn::client::BoundLibrary bound;
    quarn::client::SIFunctions si;
    if (quarn::client::BindSIFunctions(bound, library, si) != quarn::client::BoundLibrary::Result::Bound)
        return tone;
    // Returns the raw slot; the value means something only when *found is true.
    auto current = [&](int16_t id, bool* found) {
        SIProperty p = {};
        p.id = id;
        *found = si.SI_GetProperty(&p) == SI_OK;
        const int slot = p.container == SI_CONTAINER_RANGE ? 4 : p.container == SI_CONTAINER_LIST ? 1 : 0;
        return p.slots[slot];
    };
    bool found = false;
    uintptr_t raw = current(SI_PROP_GAMMA, &found);
    if (found) {
        // The bits are copied because a cast would convert the number: 1.8f is stored as
        // 0x3FE66666, which would turn into about 1.07e9.
        float g;
        std::memcpy(&g, &raw, sizeof g);
        tone.gamma = g;
    }
    auto asInt = [](uintptr_t v) {
        int32_t i;
        std::memcpy(&i, &v, sizeof i);
        return int(i);
    };
    // The comma runs the read first and then tests found, so a property that cannot be read keeps
    // its default.
    if ((raw = current(SI_PROP_SHADOW, &found)), found)
        tone.shadow = asInt(raw);
    if ((raw = current(SI_PROP_HIGHLIGHT, &found)), found)
        tone.highlight = asInt(raw);
    if ((raw = current(SI_PROP_BRIGHTNESS, &found)), found)
        tone.brightness = asInt(raw);
    if ((raw = current(SI_PROP_CONTRAST, &found)), found)
        tone.contrast = asInt(raw);
    if ((raw = current(SI_PROP_INVERT, &found)), found)
        tone.invert = asInt(raw);
    // Last, because the pointers in si lead into the library.
    bound.Free();
    return tone;
}
