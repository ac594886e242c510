/*
 * Tracks a sheet by one number, how far its leading edge lies past the paper sensor, and derives
 * the sensor state, the scan position and the way out from it.
 */
#include "sim/model/PaperPath.h"

#include "sim/model/Hardware.h"

namespace quarnsim {

void PaperPath::Insert(std::unique_ptr<Page> page) {
    page_ = std::move(page);
    position_ = hw::kInsertDepth;
    lastExit_ = "none";
}

void PaperPath::Remove() {
    page_.reset();
    position_ = 0;
    jammed_ = false;
}

void PaperPath::Move(double inches) {
    if (!page_ || jammed_) return;
    position_ += inches;
    double length = page_->LengthInches();
    // Taking off the sensor gap and the sheet length turns the leading edge's position into the
    // trailing edge's distance past the scan line.
    if (position_ - hw::kSensorToScanLine - length > hw::kExitBeyondScanLine) {
        page_.reset();
        lastExit_ = "exit";
    } else if (position_ < 0) {
        page_.reset();
        lastExit_ = "slot";
    }
    if (!page_) position_ = 0;
}

bool PaperPath::SensorCovered() const {
    return page_ && position_ > 0 && position_ < page_->LengthInches();
}

double PaperPath::ScanLineOnSheet() const {
    if (!page_) return -1;
    double y = position_ - hw::kSensorToScanLine;
    return (y >= 0 && y < page_->LengthInches()) ? y : -1;
}

}  // namespace quarnsim
