// What the scanning sheet and its pages need of the session that opened them: the current
// settings (edited in place), how the sheet was opened, what the application allows, and the
// scanner behind the session. The data source answers for itself; tests give a host of their own.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/api/QuarnIO.h"
#include "twain/ds/PagePipeline.h"
#include "twain/ds/ScannerLink.h"

namespace quarn::twain {

class SheetHost {
public:
    virtual ~SheetHost() = default;

    // The session's current record; the main page writes it control by control.
    virtual ScanSettings& Settings() = 0;
    // Opened for MSG_ENABLEDSUIONLY: the Scan button reads "OK" and no pre-scan check runs.
    virtual bool UiOnly() const = 0;
    // The calling application's section of the settings file.
    virtual std::string ProfileSection() const = 0;

    // 0 black/white, 1 gray, 2 colour: whether the application left that pixel type enabled.
    virtual bool PixelTypeEnabled(int type) const = 0;
    // The scanner's resolutions in list order, and which of them the application enabled.
    virtual const std::vector<int32_t>& Resolutions() const = 0;
    virtual bool ResolutionEnabled(size_t index) const = 0;
    virtual int NearestResolution(int dpi, bool enabledOnly) const = 0;
    // CAP_XFERCOUNT as the application set it (-1 any number).
    virtual int XferCount() const = 0;
    virtual void SetDuplex(bool on) = 0;

    // 0 asks the paper sensor and keeps the answer; any other value answers the kept one (the
    // first call of the process asks).
    virtual bool PollPaperPresent(int query) = 0;

    // The bound driver library (feed, scanner ready, calibration) and the session's pipeline.
    virtual ScannerLink& Link() = 0;
    virtual PagePipeline& Pipeline() = 0;
};

}  // namespace quarn::twain
