// The family's scan-time operations that the open scanner already answers: status, events,
// reset and the small accessors. Scanning, feeding, ejecting and the diagnostics are not
// built yet: they report failure rather than pretend to work.
#include <stdexcept>

#include "core/os/MutexLocker.h"
#include "engine/Controller.h"
#include "engine/model/Quillfern.h"
#include "engine/sensor/CISModule.h"

namespace {

// What the operations that are not built yet throw; the exported functions answer 2048.
[[noreturn]] void NotBuiltYet(const char* what)
{
    throw std::logic_error(std::string(what) + " is not available on this scanner yet");
}

constexpr uint8_t kPaperBit = 0x01;
constexpr uint8_t kButtonBit = 0x02;
constexpr uint8_t kOtherBits = 0xFC;

}  // namespace

bool Quillfern::StartScan()
{
    // No scan program yet: the pipeline reports the start as failed.
    return false;
}

int32_t Quillfern::Read(uint8_t*, uint32_t, uint32_t, int32_t* linesRead)
{
    if (linesRead != nullptr)
        *linesRead = 0;
    return SI_END_OF_PAGE;
}

void Quillfern::EndScan() {}

void Quillfern::Feed()
{
    NotBuiltYet("Feeding");
}

void Quillfern::FeedPaperOut()
{
    NotBuiltYet("Ejecting");
}

int32_t Quillfern::Diagnostic(uint32_t, SIDiagnosticData*)
{
    return SI_ERR_INVALID_PARAMETER;
}

int32_t Quillfern::GetStatus()
{
    MutexLocker lock(ScannerLock());
    if (!lock.Lock(kScannerLockMs))
        return Controller::kBusy;
    return GetController()->Probe();
}

bool Quillfern::DecodeEvent(SIEvent* event)
{
    if (event == nullptr || event->count != 1)
        return false;
    const uint8_t b = event->data[0];
    const uint8_t p = lastInterruptByte_;
    const bool plain = ((b | p) & kOtherBits) == 0;
    uint32_t events = 0;
    // A rising bit raises its event; the same byte again raises it again.
    if ((b & kPaperBit) && (!(p & kPaperBit) || (((b ^ p) & kButtonBit) == 0 && plain)))
        events = SI_EVENT_PAPER_IN;
    if ((b & kButtonBit) && (!(p & kButtonBit) || (((b ^ p) & kPaperBit) == 0 && plain)))
        events |= SI_EVENT_SCAN_BUTTON;
    event->events = events;
    lastInterruptByte_ = b;
    return true;
}

bool Quillfern::Reset()
{
    GetController()->ResetPipe();
    return true;
}

void Quillfern::SetShadingValid(bool valid)
{
    shadingValid_ = valid;
}

int32_t Quillfern::GetSampleBits()
{
    return GetController()->GetSampleBits();
}

int32_t Quillfern::GetPixelsPerLine()
{
    return GetCISModule()->GetPixelsPerLine() * GetSensorCount();
}

int32_t Quillfern::GetOpticalResolution()
{
    return GetCISModule()->GetOpticalResolution();
}

void Quillfern::SetLampEnabled(bool enabled)
{
    GetController()->SetLampEnabled(enabled);
}

void Quillfern::HoldMotorForNextScan()
{
    holdMotor_ = true;
}

void Quillfern::SetShadingOffsets(int32_t channel, std::vector<int32_t> offsets)
{
    GetController()->SetShadingOffsets(channel, offsets);
}

void Quillfern::SetShadingGains(int32_t channel, std::vector<float> gains)
{
    GetController()->SetShadingGains(channel, gains);
}
