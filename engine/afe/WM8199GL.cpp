/*
 * Turns a scanner channel into the chip's own number and hands the call to the base class, so the
 * rotation is applied in one place; for an unknown channel the setters do nothing and the getters
 * return 0.
 */
#include "engine/afe/WM8199GL.h"

namespace {

const int kChipChannelOf[] = {1, 2, 0, 3};

}  // namespace

int WM8199GL::ChipChannel(int channel)
{
    // Keeps the table index in range: -1 and 4 both give -1.
    if (channel < 0 || channel >= int(sizeof kChipChannelOf / sizeof kChipChannelOf[0]))
        return -1;
    return kChipChannelOf[channel];
}

void WM8199GL::SetOffset(int channel, int offset)
{
    const int chip = ChipChannel(channel);
    if (chip >= 0)
        WM8199::SetOffset(chip, offset);
}

int WM8199GL::GetOffset(int channel)
{
    const int chip = ChipChannel(channel);
    return chip >= 0 ? WM8199::GetOffset(chip) : 0;
}

void WM8199GL::SetGain(int channel, float gain)
{
    const int chip = ChipChannel(channel);
    if (chip >= 0)
        WM8199::SetGain(chip, gain);
}

float WM8199GL::GetGain(int channel)
{
    const int chip = ChipChannel(channel);
    return chip >= 0 ? WM8199::GetGain(chip) : 0.0f;
}

void WM8199GL::SetMode(bool colour, int channel)
{
    const int chip = ChipChannel(channel);
    if (chip >= 0)
        WM8199::SetMode(colour, chip);
}
