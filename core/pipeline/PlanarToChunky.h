// Turns the scanner's planar colour lines (all of channel 0, then 1, then 2) into interleaved
// pixels, and publishes the interleaved packing (property 16 = 1) to everything above it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/pipeline/ImageSource.h"
#include "core/property/Property.h"

class PlanarToChunky : public ImageProcessor {
public:
    PlanarToChunky();

    // Fails unless the source delivers planar lines (its property 16 exists and is 0).
    bool Register();

    // Colour mode only.
    bool IsEnabled() override;
    bool Start() override;
    int32_t Read(uint8_t* buffer, uint32_t lines, uint32_t side, int32_t* linesRead) override;
    void End() override;

private:
    void Interleave(uint8_t* out) const;

    bool orderForward_ = true;  // channel order 0, 1, 2; else 2, 1, 0
    int32_t lineBytes_ = 0;
    int32_t width_ = 0;
    std::vector<uint8_t> line_;

    // What the stage publishes: interleaved packing, and the channel order of its output.
    static const int32_t kColorOrders[2];
    SingleInt chunky_;
    ListInt colorOrder_;
};
