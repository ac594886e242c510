// Smooths gray and interleaved colour lines with a 3 x 3 kernel (weight 3 in the centre, 1 around
// it, divided by 11) against the moire of printed halftone screens. Works one line behind its
// input; the edges repeat their outermost line or pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "core/pipeline/ImageSource.h"
#include "core/property/Property.h"

class Descreen : public ImageProcessor {
public:
    Descreen();

    // Registers property 34; true.
    bool Register();

    // Property 34 is on, for gray or interleaved colour; never for line art or planar colour.
    bool IsEnabled() override;
    bool Start() override;
    int32_t Read(uint8_t* buffer, uint32_t lines, uint32_t side, int32_t* linesRead) override;
    void End() override;

private:
    // One side's filter: three rows of horizontal sums and two raw lines, rotated, never copied.
    struct Side {
        std::vector<uint16_t> previous, centre, next;
        std::vector<uint8_t> centreLine, newestLine;
        int32_t linesRead = 0;
        int32_t remaining = 0;
    };

    void Sums(const std::vector<uint8_t>& line, std::vector<uint16_t>& sums) const;
    void Output(const Side& side, uint8_t* out) const;
    void Rotate(Side& side) const;

    int32_t lineBytes_ = 0;
    int32_t pageLines_ = 0;
    int32_t pixelBytes_ = 1;
    std::vector<Side> sides_;

    SingleBool descreen_;
};
