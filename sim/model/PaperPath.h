// The sheet's way through the scanner: inserted at the slot until its leading edge is just past
// the paper sensor, moved by the motor (unless jammed), out at the exit once its trailing edge is
// clear of the rollers, or back out of the slot when fed backwards past its leading edge.
#pragma once

#include "sim/model/Page.h"

#include <memory>

namespace quarnsim {

class PaperPath {
public:
    void Insert(std::unique_ptr<Page> page);
    void Remove();

    bool HasSheet() const { return page_ != nullptr; }
    const Page* Sheet() const { return page_.get(); }
    bool Jammed() const { return jammed_; }
    void SetJammed(bool jammed) { jammed_ = jammed; }

    // Moves the sheet by `inches` (negative: backwards); a jammed sheet stays put.
    void Move(double inches);

    // The paper sensor is covered from the moment the leading edge passes it until the trailing
    // edge does.
    bool SensorCovered() const;
    // Where on the sheet the scan line lies (inches from its leading edge), or a negative value
    // when no sheet lies under it.
    double ScanLineOnSheet() const;
    // Distance the leading edge has travelled past the paper sensor.
    double Position() const { return position_; }
    // Last way the sheet left: "none", "exit" or "slot".
    const char* LastExit() const { return lastExit_; }

private:
    std::unique_ptr<Page> page_;
    double position_ = 0;
    bool jammed_ = false;
    const char* lastExit_ = "none";
};

}  // namespace quarnsim
