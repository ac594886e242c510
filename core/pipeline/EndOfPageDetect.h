// The output stage: with end-of-page detection on (property 33) it ends each side after the page
// length that property 9010 gives at the time of each read; the scanner lowers 9010 to the
// measured length when its paper sensor sees the sheet's end.
#pragma once

#include <cstdint>

#include "core/pipeline/ImageSource.h"

class EndOfPageDetect : public ImageProcessor {
public:
    // Registers nothing; true.
    bool Register() { return true; }

    bool IsEnabled() override;
    bool Start() override;
    int32_t Read(uint8_t* buffer, uint32_t lines, uint32_t side, int32_t* linesRead) override;
    void End() override;

private:
    int32_t counters_[2] = {0, 0};
};
