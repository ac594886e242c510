/*
 * Supplies the sheets to scan, each a Page whose Row writes one line of RGB bytes, three per
 * pixel. DecodePageFile picks a decoder from the first two bytes of a file; the decoder checks the
 * header and data size before it reads samples, then hands an 8-bit copy to a RasterPage. A file
 * that can't be used gives a null page and, if the caller passed a string, a message. Built-in
 * sheets are computed at 600 dpi and need no file.
 */
#include "sim/model/Page.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace quarnsim {

namespace {

// A decoded file: gray or RGB samples kept as they came.
class RasterPage final : public Page {
public:
    // The vector must hold w * h * channels samples, top row first, since Row indexes it without
    // further checks.
    RasterPage(std::string name, int w, int h, double dpi, int channels, std::vector<uint8_t> pixels)
        : Page(std::move(name), w, h, dpi), channels_(channels), pixels_(std::move(pixels)) {}

    void Row(int y, uint8_t* rgb) const override {
        // Rows beyond either end repeat the nearest edge row.
        y = std::clamp(y, 0, Height() - 1);
        // Starting the product with size_t keeps it from being computed in int.
        const uint8_t* src = &pixels_[size_t(y) * Width() * channels_];
        if (channels_ == 3) {
            std::memcpy(rgb, src, size_t(Width()) * 3);
        } else {
            for (int x = 0; x < Width(); ++x) rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = src[x];
        }
    }

private:
    int channels_;
    std::vector<uint8_t> pixels_;
};

// Accepts a null error pointer. The decoders ignore the result and return a null page themselves.
bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// --- PNM ---------------------------------------------------------------------------------

struct PnmReader {
    // Only a reference is kept, so the file bytes must outlive the reader.
    const std::vector<uint8_t>& b;
    // Reading starts behind the two-byte signature, which DecodePageFile has already matched.
    size_t pos = 2;
    // Stays 0 until a comment gives a usable resolution.
    double dpi = 0;

    // Runs before each header number, so a resolution comment is found in front of any of the
    // three.
    void SkipSpaceAndComments() {
        while (pos < b.size()) {
            if (b[pos] == '#') {
                size_t start = pos + 1;
                while (pos < b.size() && b[pos] != '\n' && b[pos] != '\r') ++pos;
                ReadDpiComment(std::string(b.begin() + start, b.begin() + pos));
            } else if (std::isspace(b[pos])) {
                ++pos;
            } else {
                break;
            }
        }
    }
    // Takes the number after the first "dpi", in either case: "# DPI: 300" sets 300. In "300 dpi"
    // nothing follows the word, strtod returns 0 and the range test drops it. A later usable
    // comment replaces an earlier one.
    void ReadDpiComment(std::string text) {
        for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
        size_t at = text.find("dpi");
        if (at == std::string::npos) return;
        const char* p = text.c_str() + at + 3;
        while (*p == ' ' || *p == '=' || *p == ':') ++p;
        double v = std::strtod(p, nullptr);
        if (v >= 10 && v <= 9600) dpi = v;
    }
    // Leaves pos on the first character after the digits, which DecodePnm relies on to find the
    // start of the samples.
    bool Number(uint32_t* out) {
        SkipSpaceAndComments();
        uint64_t v = 0;
        size_t start = pos;
        while (pos < b.size() && std::isdigit(b[pos]) && v < 100000000) v = v * 10 + (b[pos++] - '0');
        // Fails when there is no digit or the value reaches 100000000. The loop stops at that
        // limit too, so a long run of digits can't overflow.
        if (pos == start || v >= 100000000) return false;
        *out = uint32_t(v);
        return true;
    }
};

std::unique_ptr<Page> DecodePnm(const std::vector<uint8_t>& b, double fallbackDpi, std::string* error) {
    int channels = b[1] == '6' ? 3 : 1;
    PnmReader r{b};
    uint32_t w = 0, h = 0, maxval = 0;
    if (!r.Number(&w) || !r.Number(&h) || !r.Number(&maxval)) {
        Fail(error, "damaged PNM header");
        return nullptr;
    }
    if (w == 0 || h == 0 || maxval == 0 || maxval > 65535) {
        Fail(error, "PNM size or maximum value out of range");
        return nullptr;
    }
    // The product is formed in 64 bits, before anything is allocated from the header's numbers.
    if (uint64_t(w) * h > kMaxPagePixels) {
        Fail(error, "page image too large");
        return nullptr;
    }
    if (r.pos >= b.size() || !std::isspace(b[r.pos])) {
        Fail(error, "damaged PNM header");
        return nullptr;
    }
    // Exactly one byte is skipped, because the first sample may itself have the value of a space
    // or line break.
    ++r.pos;  // the single whitespace before the samples
    int sampleBytes = maxval > 255 ? 2 : 1;
    uint64_t need = uint64_t(w) * h * channels * sampleBytes;
    // The test above put pos inside the file, so the subtraction can't wrap.
    if (b.size() - r.pos < need) {
        Fail(error, "PNM file is truncated");
        return nullptr;
    }
    std::vector<uint8_t> pixels(size_t(w) * h * channels);
    const uint8_t* src = &b[r.pos];
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Two-byte samples have their high byte first.
        uint32_t v = sampleBytes == 2 ? (uint32_t(src[2 * i]) << 8 | src[2 * i + 1]) : src[i];
        // Scales to 0..255 with rounding: sample 7 of maximum 15 gives (1785 + 7) / 15 = 119.
        // Samples above the declared maximum are held at 255.
        pixels[i] = uint8_t(std::min<uint32_t>(255, (v * 255 + maxval / 2) / maxval));
    }
    double dpi = r.dpi > 0 ? r.dpi : fallbackDpi;
    return std::make_unique<RasterPage>("file", int(w), int(h), dpi, channels, std::move(pixels));
}

// --- BMP ---------------------------------------------------------------------------------

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    // Does no bounds check; the caller must know that four bytes exist at the offset.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

std::unique_ptr<Page> DecodeBmp(const std::vector<uint8_t>& b, double fallbackDpi, std::string* error) {
    // 54 bytes are the 14-byte file header plus the smallest accepted info header of 40, so every
    // fixed field read below lies inside the file.
    if (b.size() < 54) {
        Fail(error, "BMP file is truncated");
        return nullptr;
    }
    uint32_t dataOffset = Le32(b, 10);
    uint32_t infoSize = Le32(b, 14);
    // The sum is made in 64 bits so that a huge header size can't wrap round and pass.
    if (infoSize < 40 || 14ull + infoSize > b.size()) {
        Fail(error, "unsupported BMP header");
        return nullptr;
    }
    int32_t w = int32_t(Le32(b, 18));
    int32_t hSigned = int32_t(Le32(b, 22));
    uint16_t planes = Le16(b, 26), bits = Le16(b, 28);
    uint32_t compression = Le32(b, 30);
    uint32_t ppm = Le32(b, 38);
    uint32_t colours = Le32(b, 46);
    if (planes != 1 || (bits != 8 && bits != 24) || compression != 0) {
        Fail(error, "only uncompressed 8-bit and 24-bit BMP files are supported");
        return nullptr;
    }
    // INT32_MIN is refused because its magnitude doesn't fit an int, which the page height is.
    if (w <= 0 || hSigned == 0 || hSigned == INT32_MIN) {
        Fail(error, "BMP size out of range");
        return nullptr;
    }
    uint32_t h = uint32_t(hSigned < 0 ? -int64_t(hSigned) : hSigned);
    if (uint64_t(w) * h > kMaxPagePixels) {
        Fail(error, "page image too large");
        return nullptr;
    }
    uint8_t palette[256][3];
    // Starts as a gray ramp, so pixel values beyond a short palette still have a defined colour.
    for (int i = 0; i < 256; ++i) palette[i][0] = palette[i][1] = palette[i][2] = uint8_t(i);
    if (bits == 8) {
        // A colour count of 0 means the full 256 entries.
        uint32_t n = colours == 0 ? 256 : std::min<uint32_t>(colours, 256);
        size_t at = 14 + infoSize;
        if (at + 4ull * n > b.size()) {
            Fail(error, "BMP palette is truncated");
            return nullptr;
        }
        for (uint32_t i = 0; i < n; ++i) {
            // Palette entries take four bytes, stored blue, green, red and one unused; they are
            // turned to RGB here.
            palette[i][0] = b[at + 4 * i + 2];
            palette[i][1] = b[at + 4 * i + 1];
            palette[i][2] = b[at + 4 * i];
        }
    }
    // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits need 15 bytes and take 16.
    uint64_t stride = (uint64_t(w) * bits / 8 + 3) & ~uint64_t(3);
    if (dataOffset > b.size() || b.size() - dataOffset < stride * h) {
        Fail(error, "BMP pixel data are truncated");
        return nullptr;
    }
    std::vector<uint8_t> pixels(size_t(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y) {
        // In a bottom-up file of 100 rows, output row 0 reads stored row 99.
        uint32_t srcRow = hSigned > 0 ? h - 1 - y : y;  // bottom-up unless the height is negative
        const uint8_t* src = &b[dataOffset + srcRow * stride];
        uint8_t* dst = &pixels[size_t(y) * w * 3];
        for (int32_t x = 0; x < w; ++x) {
            if (bits == 24) {
                dst[3 * x] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x];
            } else {
                std::memcpy(dst + 3 * x, palette[src[x]], 3);
            }
        }
    }
    // The header gives pixels per metre: 11811 * 0.0254 is 299.9994, which the rounding below
    // makes 300. A missing or implausible value leaves the fallback.
    double dpi = ppm > 0 ? ppm * 0.0254 : fallbackDpi;
    if (dpi < 10 || dpi > 9600) dpi = fallbackDpi;
    dpi = std::round(dpi);
    return std::make_unique<RasterPage>("file", w, int(h), dpi, 3, std::move(pixels));
}

// --- built-in pages ------------------------------------------------------------------------

constexpr double kBuiltinDpi = 600;

class WhitePage final : public Page {
public:
    // At 600 dpi the sheet is 5100 by 6600 pixels.
    WhitePage() : Page("white", int(8.5 * kBuiltinDpi), int(11 * kBuiltinDpi), kBuiltinDpi) {}
    void Row(int, uint8_t* rgb) const override { std::memset(rgb, 255, size_t(Width()) * 3); }
};

class CalibrationPage final : public Page {
public:
    CalibrationPage()
        : Page("calibration", int(kCalibrationSheet.width * kBuiltinDpi), int(kCalibrationSheet.length * kBuiltinDpi),
               kBuiltinDpi) {}
    void Row(int y, uint8_t* rgb) const override {
        double at = y / kBuiltinDpi;
        // The black band includes its start and excludes its end, both measured in inches from the
        // top.
        bool black = at >= kCalibrationSheet.blackStart && at < kCalibrationSheet.blackEnd;
        std::memset(rgb, black ? kCalibrationSheet.black : kCalibrationSheet.white, size_t(Width()) * 3);
    }
};

// Grey ramp, colour patches, fine lines and a grey step wedge on white. Each band repeats one
// row, drawn once.
class ChartPage final : public Page {
public:
    struct Patch {
        uint8_t r, g, b;
    };
    static constexpr Patch kPatches[12] = {
        {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 255, 255}, {255, 0, 255}, {255, 255, 0},
        {0, 0, 0}, {64, 64, 64}, {128, 128, 128}, {192, 192, 192}, {200, 150, 120}, {90, 120, 60},
    };
    // kBands comes last and serves as the count that sizes bands_.
    enum Band { kWhite, kRamp, kPatches0, kPatches1, kVerticalLines, kBlackLine, kSteps, kBands };

    ChartPage() : Page("chart", int(8.5 * kBuiltinDpi), int(11 * kBuiltinDpi), kBuiltinDpi) {
        const int w = Width();
        const int margin = int(0.5 * kBuiltinDpi);
        // Every band starts white, so margins, gaps and the plain white band need no drawing.
        for (auto& b : bands_) b.assign(size_t(w) * 3, 255);
        auto put = [&](Band band, int x, uint8_t r, uint8_t g, uint8_t b) {
            uint8_t* p = &bands_[band][3 * size_t(x)];
            p[0] = r;
            p[1] = g;
            p[2] = b;
        };
        for (int x = margin; x < w - margin; ++x) {
            // The divisor is the index of the last ramp pixel: with 4500 pixels between the
            // margins it is 4499, so the ramp runs from 0 to exactly 255.
            uint8_t v = uint8_t((x - margin) * 255 / (w - 2 * margin - 1));
            put(kRamp, x, v, v, v);
            put(kBlackLine, x, 0, 0, 0);
        }
        int cell = (w - 2 * margin) / 6;
        for (int x = margin; x < margin + 6 * cell; ++x) {
            int i = (x - margin) / cell;
            // The last 60 of a cell's 750 pixels stay white and separate the patches.
            if ((x - margin) % cell >= cell - int(0.1 * kBuiltinDpi)) continue;
            put(kPatches0, x, kPatches[i].r, kPatches[i].g, kPatches[i].b);
            put(kPatches1, x, kPatches[6 + i].r, kPatches[6 + i].g, kPatches[6 + i].b);
        }
        int group = (w - 2 * margin) / 4;  // vertical lines 1, 2, 3 and 4 pixels wide
        for (int x = margin; x < margin + 4 * group; ++x) {
            int lineWidth = (x - margin) / group + 1;
            // Within a group, strips of lineWidth pixels alternate, black first: in the third
            // group pixels 0 to 2 are black and 3 to 5 white.
            if (((x - margin) % group) / lineWidth % 2 == 0) put(kVerticalLines, x, 0, 0, 0);
        }
        int step = (w - 2 * margin) / 11;
        for (int x = margin; x < margin + 11 * step; ++x) {
            // Eleven steps go from 255 down to 0; integer division makes the second one 255 - 25 =
            // 230.
            uint8_t v = uint8_t(255 - ((x - margin) / step) * 255 / 10);
            put(kSteps, x, v, v, v);
        }
    }

    void Row(int y, uint8_t* rgb) const override {
        const std::vector<uint8_t>& band = bands_[BandOf(y)];
        std::memcpy(rgb, band.data(), band.size());
    }

private:
    // Maps a row to its band by inches from the top; rows between the bands, or outside the sheet,
    // are white.
    Band BandOf(int y) const {
        double at = y / kBuiltinDpi;
        if (at >= 0.5 && at < 2.0) return kRamp;
        if (at >= 2.5 && at < 4.5) {
            // The last tenth of an inch of each patch row is white, matching the gap between
            // cells.
            if (std::fmod(at - 2.5, 1.0) >= 0.9) return kWhite;
            return at < 3.5 ? kPatches0 : kPatches1;
        }
        if (at >= 5.0 && at < 7.0) return kVerticalLines;
        if (at >= 7.5 && at < 8.5) {  // horizontal lines 1 to 4 pixels high
            int off = y - int(7.5 * kBuiltinDpi);
            // Each quarter inch is 150 rows. At off 300 the line height is 3, so rows 300 to 302
            // are black and 303 to 305 white.
            int lineHeight = off / int(0.25 * kBuiltinDpi) + 1;
            return (off % int(0.25 * kBuiltinDpi)) / lineHeight % 2 == 0 ? kBlackLine : kWhite;
        }
        if (at >= 9.0 && at < 10.0) return kSteps;
        return kWhite;
    }

    std::vector<uint8_t> bands_[kBands];
};
// Before C++17 a static constexpr array indexed at run time needs this definition outside the
// class to link.
constexpr ChartPage::Patch ChartPage::kPatches[12];

}  // namespace

std::unique_ptr<Page> DecodePageFile(const std::vector<uint8_t>& bytes, double fallbackDpi, std::string* error) {
    // Written as a negation so that NaN also falls back to 300.
    if (!(fallbackDpi >= 10 && fallbackDpi <= 9600)) fallbackDpi = 300;
    if (bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6')) {
        return DecodePnm(bytes, fallbackDpi, error);
    }
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return DecodeBmp(bytes, fallbackDpi, error);
    Fail(error, "not a binary PNM (P5/P6) or BMP file");
    return nullptr;
}

std::unique_ptr<Page> MakeBuiltinPage(BuiltinPage which) {
    switch (which) {
    case BuiltinPage::White: return std::make_unique<WhitePage>();
    case BuiltinPage::Calibration: return std::make_unique<CalibrationPage>();
    case BuiltinPage::Chart: return std::make_unique<ChartPage>();
    }
    // A value outside the enumeration gets the white sheet, and BuiltinPageName answers "white" to
    // match.
    return std::make_unique<WhitePage>();
}

const char* BuiltinPageName(BuiltinPage which) {
    switch (which) {
    case BuiltinPage::White: return "white";
    case BuiltinPage::Calibration: return "calibration";
    case BuiltinPage::Chart: return "chart";
    }
    return "white";
}

}  // namespace quarnsim
