// The WM8199 front end: its register image and the conversion of offsets, gains and the
// reference level into register codes. Channels here are the chip's own (0-2 colour, 3 the
// monochrome channel); the image holds the codes of chip channels 1 and 2, the codes of
// channels 0 and 3 live in bytes beside it and reach registers 0x20/0x28 through SetMode.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Controller.h"
#include "engine/afe/AnalogFrontEnd.h"

class WM8199 : public AnalogFrontEnd {
public:
    // Register addresses of the image.
    enum Register : uint16_t {
        kSetup1 = 0x01,
        kSetup2 = 0x02,
        kSetup3 = 0x03,  // low nibble: reference level
        kMode = 0x06,    // 7 colour, 5 monochrome
        kSetup8 = 0x08,
        kSetup9 = 0x09,
        kOffset0 = 0x20,  // offset code of the channel in use
        kOffset1 = 0x21,
        kOffset2 = 0x22,
        kGain0 = 0x28,  // gain code of the channel in use
        kGain1 = 0x29,
        kGain2 = 0x2A,
    };

    static constexpr int kChipChannels = 4;
    static constexpr uint8_t kModeColour = 7, kModeMonochrome = 5;
    static constexpr size_t kCalibrationBlockSize = 9;

    WM8199();

    void Program() override;

    void SetOffset(int channel, int offset) override;
    int GetOffset(int channel) override;
    int GetMinOffset() override;
    int GetMaxOffset() override;

    void SetGain(int channel, float gain) override;
    float GetGain(int channel) override;
    float GetMinGain() override;
    float GetMaxGain() override;

    void SetReferenceLevel(int level) override;
    int GetReferenceLevel() override;
    int GetMinReferenceLevel() override;
    int GetMaxReferenceLevel() override;

    void SetMode(bool colour, int channel) override;

    bool Serialize(CalibrationFile& file, bool save) override;

    // The image as Program sends it, and one register's value in it (0 for an address the
    // image does not hold).
    const std::vector<AfeRegisterWrite>& GetRegisterImage() const { return image_; }
    uint16_t GetRegister(uint16_t address) const;

    static uint8_t OffsetToCode(int offset);
    static uint8_t GainToCode(float gain);
    static float CodeToGain(uint8_t code);

private:
    struct Side {
        uint8_t offset, gain;
    };

    uint16_t* Place(uint16_t address);
    // The channel's code as it stands; 0 for a channel the chip does not have.
    uint8_t Code(int channel, bool gain);
    // Stores a channel's code. With inUse false, registers 0x20/0x28 (the channel in use) are
    // left for the next SetMode.
    void Store(int channel, bool gain, uint8_t code, bool inUse);

    std::vector<AfeRegisterWrite> image_;
    Side side_[2];  // chip channels 0 and 3
};
