// Holds the place for a sensor that delivers both sides in one line. The shipped sensor has one
// side, so the stage registers nothing and is passed over in every scan.
#pragma once

#include <cstdint>

#include "core/pipeline/ImageSource.h"

class DuplexSplitter : public ImageProcessor {
public:
    // Keeps the sensor's sides per line (property 1050); registers nothing for one side.
    bool Register();
    // Detaches and removes whatever it registered.
    void Close();

    // Two-sided scanning (property 21) is on.
    bool IsEnabled() override;
    // Lines pass through unchanged.
    bool Start() override;
    int32_t Read(uint8_t* buffer, uint32_t lines, uint32_t side, int32_t* linesRead) override;
    void End() override;

    uint8_t GetSensorSides() const { return sensorSides_; }

private:
    uint8_t sensorSides_ = 0;
};
