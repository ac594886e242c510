// The sheet in the paper path as an image: rows of RGB at a resolution of its own, either decoded
// from a page file (binary PNM P5/P6, uncompressed BMP 8/24-bit) or drawn by a built-in page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarnsim {

enum class BuiltinPage { White, Calibration, Chart };

class Page {
public:
    virtual ~Page() = default;

    int Width() const { return width_; }
    int Height() const { return height_; }
    double Dpi() const { return dpi_; }
    double WidthInches() const { return width_ / dpi_; }
    double LengthInches() const { return height_ / dpi_; }
    const std::string& Name() const { return name_; }

    // Row y (0 at the leading edge) as width * 3 bytes R, G, B; 255 is white paper.
    virtual void Row(int y, uint8_t* rgb) const = 0;

protected:
    Page(std::string name, int width, int height, double dpi)
        : name_(std::move(name)), width_(width), height_(height), dpi_(dpi) {}

private:
    std::string name_;
    int width_, height_;
    double dpi_;
};

// Largest page a file may decode to (pixels), so a damaged header cannot exhaust memory.
constexpr uint64_t kMaxPagePixels = 64ull * 1024 * 1024;

// fallbackDpi applies to PNM files (which carry no resolution unless a "# dpi N" comment says)
// and to BMP files whose header holds none.
std::unique_ptr<Page> DecodePageFile(const std::vector<uint8_t>& bytes, double fallbackDpi, std::string* error);
std::unique_ptr<Page> MakeBuiltinPage(BuiltinPage which);
const char* BuiltinPageName(BuiltinPage which);

// Layout of the built-in calibration sheet, inches from its leading edge.
struct CalibrationSheetLayout {
    double width = 8.9;          // wider than the sensor line
    double length = 6.0;
    double blackStart = 2.0;
    double blackEnd = 4.0;
    uint8_t white = 255;
    uint8_t black = 8;
};
constexpr CalibrationSheetLayout kCalibrationSheet{};

}  // namespace quarnsim
