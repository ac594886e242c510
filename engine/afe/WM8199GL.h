// The WM8199 as wired to the GL841: the board routes the colour channels rotated against the
// chip's, so channel 0 of the scanner is chip channel 1, 1 is 2, 2 is 0; 3 (monochrome) is 3.
// The calibration block stays in chip channel order.
#pragma once

#include "engine/afe/WM8199.h"

class WM8199GL : public WM8199 {
public:
    void SetOffset(int channel, int offset) override;
    int GetOffset(int channel) override;
    void SetGain(int channel, float gain) override;
    float GetGain(int channel) override;
    void SetMode(bool colour, int channel) override;

    // The chip channel behind a scanner channel; -1 for a channel the scanner does not have.
    static int ChipChannel(int channel);
};
