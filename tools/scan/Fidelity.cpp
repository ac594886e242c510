#include "tools/scan/Fidelity.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <utility>
#include <iterator>

#include "core/tone/ToneCurve.h"
#include "sim/model/Page.h"

namespace {

// The simulated paper path: a sheet centred on the sensor line, the plate behind it at 0.9 white.
constexpr double kSensorLineInches = 8.64;
constexpr int kSensorDpi = 600;
constexpr double kBackingLevel = 230.0;
// The levels the calibration aims at: the calibration sheet's black (8) reads 0.8, white 247.
constexpr double kSheetBlack = 8.0, kBlackReads = 0.8, kWhiteReads = 247.0;
constexpr int kToneEntries = 1024;
// Placement search: up to this far from where the frame says the sheet is; along the paper more
// than the paper path's whole lead-in (the sheet's leading edge waits 0.42 in before the scan line).
constexpr double kSearchInchesY = 1.0, kSearchInchesX = 0.1;

double Psnr(double meanSquare)
{
    return meanSquare <= 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / meanSquare);
}

// The sheet as the scan should see it, with `margin` extra lines above and below and `marginX`
// extra pixels left and right: box averages of the sheet's pixels, 0..255 per channel.
struct Expected {
    int width = 0, height = 0, channels = 0, margin = 0, marginX = 0;
    std::vector<uint8_t> v;
    // 1 where the sheet holds detail finer than half the scan's resolution: a scan cannot hold it
    // (it aliases, differently with every placement), so it is left out of the figures.
    std::vector<uint8_t> fine;
    int At(int x, int y, int c) const { return v[(size_t(y) * width + x) * channels + c]; }
    bool Fine(int x, int y) const { return fine[size_t(y) * width + x] != 0; }
};

// Sheet values this far apart make an edge; two edges closer than two scan pixels are detail the
// scan cannot resolve.
constexpr int kEdgeStep = 40;

bool Edge(const uint8_t* a, const uint8_t* b)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(a[c]) - int(b[c])) > kEdgeStep)
            return true;
    return false;
}

// Marks e.fine: an output pixel whose window (its centre +- one output pixel, on the sheet) holds
// two edges or more along a row or along a column.
void MarkFineDetail(Expected& e, const ScanImage& scan, const quarnsim::Page& sheet, double ratio, double sheetLeft)
{
    e.fine.assign(size_t(e.width) * e.height, 0);
    const int w = sheet.Width();
    // Window bounds in sheet columns per output pixel: edges at boundaries a < x < b.
    std::vector<int> xa(e.width), xb(e.width);
    for (int i = 0; i < e.width; ++i) {
        const double centre = (scan.xOffset + i - e.marginX + 0.5) * ratio - sheetLeft;
        xa[i] = int(std::floor(centre - ratio)) + 1;
        xb[i] = int(std::ceil(centre + ratio)) - 1;
    }
    std::vector<uint8_t> row(size_t(w) * 3), next(size_t(w) * 3);
    std::vector<int> across(size_t(w) + 2), along(size_t(w), 0);
    for (int j = 0; j < e.height; ++j) {
        const double centre = (scan.yOffset + j - e.margin + 0.5) * ratio;
        const int ya = std::max(0, int(std::floor(centre - ratio)) + 1);
        const int yb = std::min(sheet.Height() - 1, int(std::ceil(centre + ratio)) - 1);
        if (ya > yb)
            continue;
        std::fill(along.begin(), along.end(), 0);
        std::vector<int> mostAcross(e.width, 0);
        sheet.Row(ya - 1 >= 0 ? ya - 1 : ya, row.data());
        bool haveRow = ya - 1 >= 0;
        for (int y = ya; y <= yb; ++y) {
            sheet.Row(y, next.data());
            // Edges across the line in this row, as running counts (boundary x between x-1 and x).
            across[0] = 0;
            for (int x = 1; x < w; ++x)
                across[x] = across[x - 1] + (Edge(&next[size_t(x - 1) * 3], &next[size_t(x) * 3]) ? 1 : 0);
            across[w] = across[w - 1];
            for (int i = 0; i < e.width; ++i) {
                const int a = std::clamp(xa[i], 1, w), b = std::clamp(xb[i], 0, w - 1);
                if (b >= a)
                    mostAcross[i] = std::max(mostAcross[i], across[b] - across[a - 1]);
            }
            // Edges along the paper: between the row before and this one (boundary y).
            if (haveRow)
                for (int x = 0; x < w; ++x)
                    along[x] += Edge(&row[size_t(x) * 3], &next[size_t(x) * 3]) ? 1 : 0;
            row.swap(next);
            haveRow = true;
        }
        for (int i = 0; i < e.width; ++i) {
            int most = mostAcross[i];
            for (int x = std::max(0, xa[i] - 1); x <= std::min(w - 1, xb[i]) && most < 2; ++x)
                most = std::max(most, along[x]);
            e.fine[size_t(j) * e.width + i] = most >= 2 ? 1 : 0;
        }
    }
}

// Across the line the sensor's pixels average the sheet (box), or one sensor pixel each where the
// controller does not average; along the paper each line integrates the rows it sweeps while lit,
// starting `phase` rows into its span: a colour scan's three chip lines a third of the span each,
// red first, a grey line the whole span.
Expected Render(const ScanImage& scan, const quarnsim::Page& sheet, int margin, int marginX, double phase)
{
    Expected e;
    e.channels = scan.mode == ScanMode::Color ? 3 : 1;
    e.margin = margin;
    e.marginX = marginX;
    e.width = scan.width + 2 * marginX;
    e.height = scan.height + 2 * margin;
    e.v.assign(size_t(e.width) * e.height * e.channels, uint8_t(kBackingLevel));
    const double ratio = sheet.Dpi() / scan.dpi;  // sheet pixels per scan pixel
    const double sheetLeft = (kSensorLineInches - sheet.WidthInches()) / 2 * sheet.Dpi();
    // Columns: each output pixel's span on the sheet, in sheet pixels.
    std::vector<int> x0(e.width), x1(e.width);
    // The controller averages the sensor's pixels only where the resolution divides the sensor's;
    // elsewhere (400 and 500 dpi) each output pixel is one sensor pixel, taken as it comes.
    const bool sampled = kSensorDpi % scan.dpi != 0;
    const double sensorPixel = sheet.Dpi() / kSensorDpi;  // sheet pixels per sensor pixel
    for (int i = 0; i < e.width; ++i) {
        if (sampled) {
            const double k = std::floor(double(scan.xOffset + i - marginX) * kSensorDpi / scan.dpi);
            x0[i] = int(std::floor(k * sensorPixel - sheetLeft + 0.5));
            x1[i] = x0[i] + std::max(1, int(std::lround(sensorPixel)));
            continue;
        }
        const double a = (scan.xOffset + i - marginX) * ratio - sheetLeft;
        x0[i] = int(std::floor(a + 0.5));
        x1[i] = std::max(x0[i] + 1, int(std::floor(a + ratio + 0.5)));
    }
    std::vector<uint8_t> row(size_t(sheet.Width()) * 3);
    std::vector<double> mean(size_t(sheet.Width()) * 3);
    std::vector<double> acc(size_t(e.width) * 3);
    const bool colour = e.channels == 3;
    const double span = colour ? ratio / 3 : ratio;
    for (int j = 0; j < e.height; ++j) {
        const double a = (scan.yOffset + j - margin) * ratio + phase;
        std::fill(acc.begin(), acc.end(), 0.0);
        std::vector<int> counts(size_t(e.width) * 3, 0);
        for (int c = 0; c < 3; ++c) {
            const double from = a + (colour ? c * span : 0.0), to = from + span;
            // The rows swept, each by its share; the plate beyond the sheet's edges.
            std::fill(mean.begin(), mean.end(), 0.0);
            bool any = false;
            for (int y = int(std::floor(from)); y < int(std::ceil(to)); ++y) {
                const double weight = (std::min(to, y + 1.0) - std::max(from, double(y))) / span;
                if (y < 0 || y >= sheet.Height()) {
                    for (size_t k = 0; k < mean.size(); ++k)
                        mean[k] += weight * kBackingLevel;
                    continue;
                }
                sheet.Row(y, row.data());
                any = true;
                for (size_t k = 0; k < mean.size(); ++k)
                    mean[k] += weight * row[k];
            }
            if (!any)
                continue;
            for (int i = 0; i < e.width; ++i) {
                for (int x = x0[i]; x < x1[i]; ++x) {
                    if (x < 0 || x >= sheet.Width())
                        continue;
                    acc[i * 3 + c] += mean[size_t(x) * 3 + c];
                    ++counts[size_t(i) * 3 + c];
                }
            }
        }
        for (int i = 0; i < e.width; ++i) {
            const int total = x1[i] - x0[i];
            double rgb[3];
            for (int c = 0; c < 3; ++c)
                rgb[c] = (acc[i * 3 + c] + double(total - counts[size_t(i) * 3 + c]) * kBackingLevel) / total;
            uint8_t* out = &e.v[(size_t(j) * e.width + i) * e.channels];
            if (e.channels == 3) {
                for (int c = 0; c < 3; ++c)
                    out[c] = uint8_t(rgb[c] + 0.5);
            } else {
                out[0] = uint8_t((rgb[0] + rgb[1] + rgb[2]) / 3.0 + 0.5);
            }
        }
    }
    MarkFineDetail(e, scan, sheet, ratio, sheetLeft);
    return e;
}

// Mean square difference of the scan against the expected image moved by (dx, dy), every xstep-th
// pixel of every ystep-th line; the levels are already through the tone table.
double MeanSquare(const ScanImage& scan, const Expected& e, const uint8_t (&levels)[256], int dx, int dy, int xstep,
                  int ystep)
{
    double sum = 0.0;
    size_t n = 0;
    for (int y = 0; y < scan.height; y += ystep) {
        const int ey = y + e.margin + dy;
        for (int x = 0; x < scan.width; x += xstep) {
            const int ex = x + e.marginX + dx;
            if (e.Fine(ex, ey))
                continue;
            for (int c = 0; c < e.channels; ++c) {
                const int want = levels[e.At(ex, ey, c)];
                const double d = double(scan.Sample8(x, y, c)) - want;
                sum += d * d;
                ++n;
            }
        }
    }
    return n == 0 ? 0.0 : sum / double(n);
}

// The mean square left once each channel's sheet level maps to the mean the scan reads for it
// (the best tone mapping for the page, whatever its shape).
double ToneFittedMeanSquare(const ScanImage& scan, const Expected& e, int dx, int dy)
{
    double total = 0.0;
    size_t n = 0;
    for (int c = 0; c < e.channels; ++c) {
        double sum[256] = {}, square[256] = {};
        size_t count[256] = {};
        for (int y = 0; y < scan.height; ++y) {
            const int ey = y + e.margin + dy;
            for (int x = 0; x < scan.width; ++x) {
                if (e.Fine(x + e.marginX + dx, ey))
                    continue;
                const int level = e.At(x + e.marginX + dx, ey, c);
                const double v = scan.Sample8(x, y, c);
                sum[level] += v;
                square[level] += v * v;
                ++count[level];
            }
        }
        // Per level: the sum of squares about its mean.
        for (int level = 0; level < 256; ++level) {
            if (count[level] == 0)
                continue;
            total += square[level] - sum[level] * sum[level] / double(count[level]);
            n += count[level];
        }
    }
    return n == 0 ? 0.0 : std::max(0.0, total / double(n));
}

// Mean of each line over every 4th pixel and all channels: the profile the vertical placement is
// found on, as most of a sheet's detail runs across the line.
std::vector<double> ScanProfile(const ScanImage& scan)
{
    std::vector<double> p(scan.height, 0.0);
    const int channels = scan.mode == ScanMode::Color ? 3 : 1;
    for (int y = 0; y < scan.height; ++y) {
        double sum = 0.0;
        int n = 0;
        for (int x = 0; x < scan.width; x += 4)
            for (int c = 0; c < channels; ++c, ++n)
                sum += scan.Sample8(x, y, c);
        p[y] = n ? sum / n : 0.0;
    }
    return p;
}

std::vector<double> ExpectedProfile(const ScanImage& scan, const Expected& e, const uint8_t (&levels)[256])
{
    std::vector<double> p(e.height, 0.0);
    for (int y = 0; y < e.height; ++y) {
        double sum = 0.0;
        int n = 0;
        for (int x = 0; x < scan.width; x += 4)
            for (int c = 0; c < e.channels; ++c, ++n)
                sum += levels[e.At(x + e.marginX, y, c)];
        p[y] = n ? sum / n : 0.0;
    }
    return p;
}

// The search for the sheet's place on one rendering, and the figure there.
FidelityResult MeasurePlaced(const ScanImage& scan, const Expected& e, const uint8_t (&levels)[256], ScanImage* expected)
{
    const int margin = e.margin, marginX = e.marginX;
    // The lines first on the profiles, then the columns, then both again close by.
    int bestX = 0, bestY = 0;
    {
        // Coarse to fine: the whole search range on copies reduced to about 50 lines an inch (so a
        // pattern of fine lines cannot pass for the sheet's place), then the best few places again
        // line by line. Each profile's mean is taken off: an uncalibrated scan reads brighter.
        const std::vector<double> sp = ScanProfile(scan), ep = ExpectedProfile(scan, e, levels);
        const int f = std::max(1, scan.dpi / 50);
        auto reduce = [f](const std::vector<double>& p) {
            std::vector<double> r(p.size() / size_t(f), 0.0);
            for (size_t k = 0; k < r.size(); ++k) {
                for (int i = 0; i < f; ++i)
                    r[k] += p[k * size_t(f) + size_t(i)] / f;
            }
            return r;
        };
        auto mismatch = [](const std::vector<double>& a, const std::vector<double>& b, int at) {
            double ma = 0.0, mb = 0.0;
            for (size_t y = 0; y < a.size(); ++y) {
                ma += a[y];
                mb += b[y + size_t(at)];
            }
            ma /= double(a.size());
            mb /= double(a.size());
            double sum = 0.0;
            for (size_t y = 0; y < a.size(); ++y) {
                const double d = (a[y] - ma) - (b[y + size_t(at)] - mb);
                sum += d * d;
            }
            return sum;
        };
        const std::vector<double> rs = reduce(sp), re = reduce(ep);
        std::vector<std::pair<double, int>> coarse;
        const int rmargin = margin / f;
        for (int dy = -rmargin; dy <= rmargin && !rs.empty(); ++dy) {
            const int at = dy + margin / f;
            if (at < 0 || size_t(at) + rs.size() > re.size())
                continue;
            coarse.push_back({mismatch(rs, re, at), dy * f});
        }
        std::sort(coarse.begin(), coarse.end());
        double best = 1e30;
        for (size_t k = 0; k < std::min<size_t>(3, coarse.size()); ++k) {
            for (int dy = coarse[k].second - f; dy <= coarse[k].second + f; ++dy) {
                if (dy < -margin || dy > margin)
                    continue;
                const double m = mismatch(sp, ep, dy + margin);
                if (m < best) {
                    best = m;
                    bestY = dy;
                }
            }
        }
    }
    auto searchY = [&](int from, int to) {
        double best = 1e30;
        for (int dy = std::max(-margin, from); dy <= std::min(margin, to); ++dy) {
            const double m = MeanSquare(scan, e, levels, bestX, dy, 4, 1);
            if (m < best) {
                best = m;
                bestY = dy;
            }
        }
    };
    auto searchX = [&](int from, int to, int xstep, int ystep) {
        double best = 1e30;
        for (int dx = std::max(-marginX, from); dx <= std::min(marginX, to); ++dx) {
            const double m = MeanSquare(scan, e, levels, dx, bestY, xstep, ystep);
            if (m < best) {
                best = m;
                bestX = dx;
            }
        }
    };
    searchX(-marginX, marginX, 8, 4);
    searchY(bestY - 2, bestY + 2);
    searchX(bestX - 2, bestX + 2, 2, 2);
    const double ms = MeanSquare(scan, e, levels, bestX, bestY, 1, 1);
    FidelityResult result;
    result.valid = true;
    result.psnr = Psnr(ms);
    result.toneFittedPsnr = Psnr(ToneFittedMeanSquare(scan, e, bestX, bestY));
    size_t fine = 0;
    for (int y = 0; y < scan.height; ++y)
        for (int x = 0; x < scan.width; ++x)
            fine += e.Fine(x + marginX + bestX, y + margin + bestY) ? 1 : 0;
    result.leftOut = double(fine) / (double(scan.width) * scan.height);
    result.rms = std::sqrt(ms);
    result.shiftX = bestX;
    result.shiftY = bestY;
    if (expected != nullptr) {
        *expected = scan;
        expected->bitsPerChannel = 8;
        expected->reversedChannels = false;
        expected->stride = size_t(scan.width) * e.channels;
        expected->data.resize(expected->stride * scan.height);
        for (int y = 0; y < scan.height; ++y)
            for (int x = 0; x < scan.width; ++x)
                for (int c = 0; c < e.channels; ++c)
                    expected->data[size_t(y) * expected->stride + size_t(x) * e.channels + c] =
                        levels[e.At(x + e.marginX + bestX, y + e.margin + bestY, c)];
    }
    return result;
}

}  // namespace

std::vector<uint16_t> ControllerTable(const ToneSettings& tone)
{
    std::vector<uint16_t> table;
    if (tone.gamma == 1.0f && tone.shadow == 0 && tone.highlight == 255 && tone.brightness == 0 && tone.contrast == 0)
        return table;
    uint8_t curve[kToneEntries];
    BuildToneCurve(tone.gamma, uint32_t(tone.shadow), uint32_t(tone.highlight), tone.brightness, tone.contrast, curve,
                   kToneEntries);
    // Entry v: where on the 16-bit input axis the curve first reaches output v.
    table.assign(256, 0xFFFF);
    table[0] = 0;
    int level = 1;
    for (int k = 1; k < kToneEntries && level < 256; ++k) {
        const int v = curve[k];
        if (v == level - 1)
            continue;
        while (level < v && level < 256) {
            table[level] = table[level - 1];
            ++level;
        }
        if (level < 256)
            table[level++] = uint16_t(uint32_t(k) * 65536 / kToneEntries);
    }
    return table;
}

uint8_t ExpectedLevel(int c, const std::vector<uint16_t>& table, bool invert)
{
    double reads = kBlackReads + (c - kSheetBlack) * (kWhiteReads - kBlackReads) / (255.0 - kSheetBlack);
    reads = std::min(255.0, std::max(0.0, reads));
    const uint32_t input = uint32_t(reads * 257.0 + 0.5);
    int v = int(reads + 0.5);
    if (!table.empty()) {
        // The largest output whose entry is at or below the input.
        v = 0;
        for (int k = 255; k >= 0; --k) {
            const uint32_t entry = invert ? 0xFFFFu - table[k] : table[k];
            if (invert ? entry >= input : entry <= input) {
                v = k;
                break;
            }
        }
    } else if (invert) {
        v = 255 - v;
    }
    return uint8_t(v);
}

std::unique_ptr<quarnsim::Page> LoadSheet(const std::string& pageFile, std::string* error)
{
    if (pageFile.empty())
        return quarnsim::MakeBuiltinPage(quarnsim::BuiltinPage::Chart);
    std::ifstream in(pageFile, std::ios::binary);
    if (!in) {
        *error = "cannot read " + pageFile;
        return nullptr;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // As the simulator takes it: a PNM without a "# dpi N" comment is a 300 dpi page.
    return quarnsim::DecodePageFile(bytes, 300.0, error);
}

FidelityResult MeasureFidelity(const ScanImage& scan, const quarnsim::Page& sheet, const ToneSettings& tone,
                               ScanImage* expected)
{
    FidelityResult result;
    if (scan.mode == ScanMode::LineArt) {
        result.note = "no PSNR for line art";
        return result;
    }
    if (scan.width <= 0 || scan.height <= 0) {
        result.note = "no image";
        return result;
    }
    const std::vector<uint16_t> table = ControllerTable(tone);
    uint8_t levels[256];
    for (int c = 0; c < 256; ++c)
        levels[c] = ExpectedLevel(c, table, tone.invert != 0);
    const int margin = int(kSearchInchesY * scan.dpi);
    const int marginX = int(kSearchInchesX * scan.dpi);
    // Where the sheet's leading edge falls within a line's span: an eighth of a span apart.
    const double ratio = sheet.Dpi() / scan.dpi;
    FidelityResult bestResult;
    ScanImage held;
    for (int k = 0; k < 8; ++k) {
        FidelityResult r = MeasurePlaced(scan, Render(scan, sheet, margin, marginX, k * ratio / 8), levels, expected);
        if (!bestResult.valid || r.psnr > bestResult.psnr) {
            bestResult = r;
            if (expected != nullptr)
                held = *expected;
        }
    }
    if (expected != nullptr)
        *expected = std::move(held);
    return bestResult;
}

