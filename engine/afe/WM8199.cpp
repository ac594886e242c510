#include "engine/afe/WM8199.h"

#include <cmath>

#include "core/platform/CalibrationFile.h"

namespace {

// The register image in the order it is sent, with the chip's power-up values as this board
// uses them.
const AfeRegisterWrite kInitialImage[] = {
    {WM8199::kSetup1, 0x35}, {WM8199::kSetup2, 0x20}, {WM8199::kSetup3, 0x10},
    {WM8199::kMode, 0x07},   {WM8199::kSetup8, 0x00}, {WM8199::kSetup9, 0x00},
    {WM8199::kOffset0, 0x80}, {WM8199::kOffset1, 0x80}, {WM8199::kOffset2, 0x80},
    {WM8199::kGain0, 0x4B},  {WM8199::kGain1, 0x4B},  {WM8199::kGain2, 0x4B},
};

// Sent ahead of the image at every programming: reset of the chip's pipeline, then enable.
const AfeRegisterWrite kProgramPreamble[] = {{4, 0x80}, {5, 0x01}};

// Where each chip channel keeps its offset and gain codes: an image register, a side byte
// (index into the two side pairs), or both for chip channel 0.
struct ChannelPlaces {
    uint16_t offsetRegister;  // 0: none
    uint16_t gainRegister;
    int side;                 // -1: none
};
const ChannelPlaces kPlaces[WM8199::kChipChannels] = {
    {WM8199::kOffset0, WM8199::kGain0, 0},
    {WM8199::kOffset1, WM8199::kGain1, -1},
    {WM8199::kOffset2, WM8199::kGain2, -1},
    {0, 0, 1},
};

constexpr int kMinOffset = -128, kMaxOffset = 127;
constexpr int kMinReference = 0, kMaxReference = 15;
// gain = kGainNumerator / (kGainPole - code)
constexpr float kGainNumerator = 208.0f, kGainPole = 283.0f;
constexpr uint8_t kInitialOffsetCode = 0x80, kInitialGainCode = 0x4B;

bool ValidChannel(int channel) { return channel >= 0 && channel < WM8199::kChipChannels; }

}  // namespace

WM8199::WM8199()
    : image_(std::begin(kInitialImage), std::end(kInitialImage)),
      side_{{kInitialOffsetCode, kInitialGainCode}, {kInitialOffsetCode, kInitialGainCode}}
{
}

uint8_t WM8199::OffsetToCode(int offset)
{
    // The register is 8 bits wide: an offset past the range would wrap into the other end.
    if (offset < kMinOffset)
        offset = kMinOffset;
    if (offset > kMaxOffset)
        offset = kMaxOffset;
    return static_cast<uint8_t>(offset - kMinOffset);
}

uint8_t WM8199::GainToCode(float gain)
{
    // A gain not above 0 (or not a number) has no code; it takes the smallest gain.
    if (!(gain > 0.0f))
        return 0;
    const float code = kGainPole - kGainNumerator / gain + 0.5f;
    if (!(code >= 0.0f))
        return 0;
    if (code >= 255.0f)
        return 255;
    return static_cast<uint8_t>(code);
}

float WM8199::CodeToGain(uint8_t code) { return kGainNumerator / (kGainPole - code); }

uint16_t* WM8199::Place(uint16_t address)
{
    for (AfeRegisterWrite& entry : image_)
        if (entry.address == address)
            return &entry.value;
    return nullptr;
}

uint16_t WM8199::GetRegister(uint16_t address) const
{
    for (const AfeRegisterWrite& entry : image_)
        if (entry.address == address)
            return entry.value;
    return 0;
}

uint8_t WM8199::Code(int channel, bool gain)
{
    if (!ValidChannel(channel))
        return 0;
    const ChannelPlaces& places = kPlaces[channel];
    if (places.side >= 0)
        return gain ? side_[places.side].gain : side_[places.side].offset;
    return static_cast<uint8_t>(*Place(gain ? places.gainRegister : places.offsetRegister));
}

void WM8199::Store(int channel, bool gain, uint8_t code, bool inUse)
{
    if (!ValidChannel(channel))
        return;
    const ChannelPlaces& places = kPlaces[channel];
    if (places.side >= 0)
        (gain ? side_[places.side].gain : side_[places.side].offset) = code;
    const uint16_t reg = gain ? places.gainRegister : places.offsetRegister;
    const bool registerInUse = reg == kOffset0 || reg == kGain0;
    if (reg != 0 && (inUse || !registerInUse))
        *Place(reg) = code;
}

void WM8199::Program()
{
    if (!controller_)
        return;
    for (const AfeRegisterWrite& write : kProgramPreamble)
        controller_->WriteAFERegister(write.address, write.value);
    controller_->WriteAFERegisters(image_);
}

void WM8199::SetOffset(int channel, int offset) { Store(channel, false, OffsetToCode(offset), true); }

int WM8199::GetOffset(int channel)
{
    if (!ValidChannel(channel))
        return 0;
    return int(Code(channel, false)) + kMinOffset;
}

int WM8199::GetMinOffset() { return kMinOffset; }
int WM8199::GetMaxOffset() { return kMaxOffset; }

void WM8199::SetGain(int channel, float gain) { Store(channel, true, GainToCode(gain), true); }

float WM8199::GetGain(int channel)
{
    if (!ValidChannel(channel))
        return 0.0f;
    return CodeToGain(Code(channel, true));
}

float WM8199::GetMinGain() { return CodeToGain(0); }
float WM8199::GetMaxGain() { return CodeToGain(255); }

void WM8199::SetReferenceLevel(int level)
{
    // Four bits in register 0x03: a level past the range takes the nearest end.
    if (level < kMinReference)
        level = kMinReference;
    if (level > kMaxReference)
        level = kMaxReference;
    uint16_t* setup = Place(kSetup3);
    *setup = static_cast<uint16_t>((*setup & 0xF0) | (level & 0x0F));
}

int WM8199::GetReferenceLevel() { return GetRegister(kSetup3) & 0x0F; }
int WM8199::GetMinReferenceLevel() { return kMinReference; }
int WM8199::GetMaxReferenceLevel() { return kMaxReference; }

void WM8199::SetMode(bool colour, int channel)
{
    if (colour) {
        *Place(kMode) = kModeColour;
        *Place(kOffset0) = side_[0].offset;
        *Place(kGain0) = side_[0].gain;
        return;
    }
    *Place(kMode) = kModeMonochrome;
    if (!ValidChannel(channel))
        return;
    const uint8_t offset = Code(channel, false), gain = Code(channel, true);
    *Place(kOffset0) = offset;
    *Place(kGain0) = gain;
}

bool WM8199::Serialize(CalibrationFile& file, bool save)
{
    // The block in chip channel order: four offset codes, four gain codes, reference level.
    uint8_t block[kCalibrationBlockSize] = {};
    if (save) {
        for (int channel = 0; channel < kChipChannels; ++channel) {
            block[channel] = Code(channel, false);
            block[kChipChannels + channel] = Code(channel, true);
        }
        block[8] = static_cast<uint8_t>(GetReferenceLevel());
        return file.Write(block, sizeof block);
    }
    // A short block leaves zeros for the bytes that did not come; the file's header was
    // checked before, so the front end takes what is there.
    const bool whole = file.Read(block, sizeof block);
    for (int channel = 0; channel < kChipChannels; ++channel) {
        Store(channel, false, block[channel], false);
        Store(channel, true, block[kChipChannels + channel], false);
    }
    SetReferenceLevel(block[8]);
    return whole;
}
