// The indicator and power pins: the GPIO state table and the order in which a state is driven.
#include <cstdio>

#include "core/os/MutexLocker.h"
#include "core/os/OSTime.h"
#include "core/port/DeviceIOException.h"
#include "engine/Controller.h"
#include "engine/model/Quillfern.h"

namespace {

// Pins the model drives besides the lamp pin, which the date code picks.
constexpr uint8_t kLowPowerPin = 10;
constexpr uint8_t kMotorEnablePin = 14;
constexpr uint8_t kGpio9 = 9;
constexpr uint8_t kGpio16 = 16;
constexpr uint8_t kGpio17 = 17;
constexpr uint8_t kExternalPowerSensePin = 11;
constexpr uint8_t kPowerPin = 13;
constexpr uint8_t kPaperSensorPin = 1;
constexpr uint8_t kButtonPin = 2;

constexpr uint32_t kStateSettleMs = 100;
constexpr const char* kExternalPowerMarker = "C:\\QuillfernExternalPower.txt";

// Levels per state (idle, scanning, feeding). GPIO 10 and 14 give way to external power and
// GPIO 9's levels come from the date code; those rules are applied where the pins are driven.
struct GpioRow {
    uint8_t levels[3];
};
constexpr GpioRow kLampRow = {{1, 1, 1}};
constexpr GpioRow kLowPowerRow = {{0, 1, 1}};
constexpr GpioRow kMotorEnableRow = {{0, 1, 1}};
constexpr GpioRow kGpio17Row = {{0, 1, 1}};
constexpr GpioRow kGpio16Row = {{0, 0, 0}};

// Pins made outputs, then inputs, when the state is driven for the first time.
constexpr uint8_t kInitialOutputs[] = {kGpio9, kGpio17, kGpio16, kLowPowerPin, kMotorEnablePin};
constexpr uint8_t kInitialInputs[] = {kPaperSensorPin, kButtonPin};

}  // namespace

void Quillfern::ApplyGpioState(GpioState state, bool initialise)
{
    Controller* c = GetController();
    const bool moving = state != GPIO_STATE_IDLE;

    c->SetGPIO(lampPin_, kLampRow.levels[state]);
    if (initialise) {
        c->SetGPIOOutput(lampPin_, true);
        c->SetGPIOOutput(kExternalPowerSensePin, false);
    }
    const bool externalPower = HasExternalPower();
    uint8_t lowPower = 0;
    if (moving && !externalPower)
        lowPower = UseLowPowerLevel(state == GPIO_STATE_SCANNING) ? kLowPowerRow.levels[state] : 0;
    c->SetGPIO(kLowPowerPin, lowPower);
    c->SetGPIO(kMotorEnablePin, externalPower ? 0 : kMotorEnableRow.levels[state]);
    c->SetGPIOOutput(lampPin_, true);
    c->SetGPIO(kGpio9, moving ? gpio9Active_ : gpio9Idle_);
    if (moving)
        OSSleep(kStateSettleMs);
    c->SetGPIO(kGpio17, kGpio17Row.levels[state]);
    if (initialise) {
        for (uint8_t pin : kInitialOutputs)
            c->SetGPIOOutput(pin, true);
        for (uint8_t pin : kInitialInputs)
            c->SetGPIOOutput(pin, false);
    }
    c->SetGPIO(kGpio16, kGpio16Row.levels[state]);
}

void Quillfern::SetPower(bool on)
{
    Controller* c = GetController();
    if (c == nullptr)
        return;
    if (on) {
        c->SetGPIOOutput(kPowerPin, true);
        c->SetGPIO(kPowerPin, 1);
        return;
    }
    try {
        c->SetGPIO(kPowerPin, 0);
    } catch (...) {
    }
}

bool Quillfern::HasExternalPower()
{
    MutexLocker lock(ScannerLock());
    if (!lock.Lock(kScannerLockMs))
        throw DeviceIOException("", SI_ERR_COMMUNICATION);
    if (GetController()->GetGPIO(kExternalPowerSensePin) == 0)
        return true;
    if (FILE* marker = std::fopen(kExternalPowerMarker, "rb")) {
        std::fclose(marker);
        return true;
    }
    return false;
}

int32_t Quillfern::GetPaperStatus(int32_t* present)
{
    MutexLocker lock(ScannerLock());
    if (!lock.Lock(kScannerLockMs))
        throw DeviceIOException("", SI_ERR_COMMUNICATION);
    // The sensor pulls the line low while a sheet covers it.
    const int32_t covered = GetController()->GetGPIO(kPaperSensorPin) == 0 ? 1 : 0;
    if (present != nullptr)
        *present = covered;
    return SI_OK;
}

int32_t Quillfern::GetButtonStatus(uint32_t button, int32_t* pressed)
{
    MutexLocker lock(ScannerLock());
    if (!lock.Lock(kScannerLockMs))
        return SI_ERR_COMMUNICATION;
    if (button != 0)
        return SI_ERR_INVALID_PARAMETER;
    const int32_t down = GetController()->GetGPIO(kButtonPin) == 0 ? 1 : 0;
    if (pressed != nullptr)
        *pressed = down;
    return SI_OK;
}
