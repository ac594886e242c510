// The family's lifetime: making the parts, the open sequence that brings the hardware up, the
// calibration data loaded at open, and the close.
#include "engine/model/Quillfern.h"

#include <memory>

#include "core/api/QuarnProps.h"
#include "core/os/OSTime.h"
#include "core/platform/CalibrationFile.h"
#include "core/platform/FileTime.h"
#include "core/port/DevicePort.h"
#include "core/property/Catalogue.h"
#include "core/scanner/Calibrator.h"
#include "engine/Controller.h"
#include "engine/afe/WM8199GL.h"
#include "engine/gl841/GL841.h"
#include "engine/model/ModelCalibrator.h"
#include "engine/motor/FAN8200D.h"
#include "engine/motor/L6219.h"
#include "engine/sensor/XR600C5.h"

namespace {

constexpr const char* kCalibrationFileName = "Calibration.dat";
constexpr uint32_t kPowerSettleMs = 50;

// Replaces what the slot held, deleting the previous object.
template <typename T>
void Replace(T*& slot, T* made)
{
    // The guard keeps a slot from deleting the very object it is being given. A null `made` still
    // empties the slot, and Open tests for that afterwards.
    if (slot != made) {
        delete slot;
        slot = made;
    }
}

}  // namespace

Quillfern::Quillfern()
{
    // An unnamed, recursive lock private to this object.
    scannerLock_.Create(nullptr, false);
}

// The order matters: the power-off property is read while it is still registered, and the pins are
// driven while controller and port are alive.
Quillfern::~Quillfern()
{
    if (open_ && FindProperty(SI_PROP_POWER_OFF_ON_CLOSE) != nullptr &&
        FindProperty(SI_PROP_POWER_OFF_ON_CLOSE)->GetInt() == 1) {
        SetPower(false);
        try {
            controller_->SetGPIO(16, 1);
        } catch (...) {
            // A device that is gone cannot be switched off; closing goes on.
        }
    }
    DetachProperties();
    RemoveProperties();
    // Within a destructor this virtual call reaches only Quillfern's own version, so a derived
    // class has to take back its callbacks in its own destructor.
    ReleaseCallbacks();
    if (port_ != nullptr)
        port_->Close();
    DeleteParts();
    scannerLock_.Close();
    // The port object goes last because CreateController handed it to the controller, which
    // DeleteParts has just destroyed.
    delete port_;
    port_ = nullptr;
}

// Nulling each pointer makes a second run harmless: the destructor repeats this after a failed
// Open.
void Quillfern::DeleteParts()
{
    delete calibrator_;
    calibrator_ = nullptr;
    delete calibrationFile_;
    calibrationFile_ = nullptr;
    delete calibrationTime_;
    calibrationTime_ = nullptr;
    delete motor_;
    motor_ = nullptr;
    delete sensor_;
    sensor_ = nullptr;
    delete frontEnd_;
    frontEnd_ = nullptr;
    delete controller_;
    controller_ = nullptr;
    deviceTable_.clear();
}

void Quillfern::ReleaseCallbacks()
{
    // The property objects are the process's and outlive this scanner.
    gVendorId.SetCallback(nullptr);
    gProductId.SetCallback(nullptr);
}

// On success the scanner owns the port and the caller's pointer becomes null. If no device opens
// or a part is missing, the port is deleted and the pointer nulled as well. The caller keeps it
// when the scanner is already open or the search throws. Exceptions from the later hardware steps
// pass through to the caller.
bool Quillfern::Open(DevicePort*& port)
{
    if (open_)
        return true;
    if (port == nullptr)
        return false;

    // Finding the device. Up to the descriptor the port stays the caller's, also on exceptions.
    bool portOpen = false;
    try {
        // A port that arrives open skips the table and the descriptor, so vendorId_ and productId_
        // keep the values they had.
        if (port->IsOpen()) {
            portOpen = true;
        } else {
            deviceTable_.clear();
            GetDeviceTable(deviceTable_);
            int32_t index = 0;
            if (port->Open(deviceTable_, &index)) {
                uint16_t bcdDevice = 0;
                port->GetDeviceDescriptor(&vendorId_, &productId_, &bcdDevice);
                portOpen = true;
            }
        }
    } catch (...) {
        return false;
    }

    if (portOpen) {
        // Front end and sensor come first, since CreateController returns null without both.
        Replace(frontEnd_, CreateAnalogFrontEnd());
        Replace(sensor_, CreateCISModule());
        Replace(controller_, CreateController(port));
        Replace(calibrator_, CreateCalibrator());
    }

    if (portOpen && frontEnd_ != nullptr && sensor_ != nullptr && controller_ != nullptr &&
        calibrator_ != nullptr) {
        // Sampled before Initialize, so both answers describe the device as it was found. The
        // motor is asked about only when the power is on.
        const bool powered = controller_->IsPowered();
        leftRunning_ = powered && controller_->IsMotorBusy();
        controller_->Initialize();

        // Either branch below replaces the preset; it remains only if the EEPROM read throws.
        dateCode_ = kPresetDateCode;
        uint32_t overridden = 0;
        if (GetDateCodeOverride(overridden))
            dateCode_ = overridden;
        else
            dateCode_ = ReadDateCode();
        // With the year in the top digits, a plain numeric compare orders the dates. Both limits
        // are exclusive: 0x20050120 still gives lamp pin 8, 0x20050121 gives 12.
        gpio9Active_ = dateCode_ > kGpio9ActiveHighAfter;
        gpio9Idle_ = !gpio9Active_;
        lampPin_ = dateCode_ > kLampPin12After ? 12 : 8;

        // The motor waits for the date code, which the base CreateMotor uses to choose the driver.
        // The controller already exists by then, so it receives the motor through SetMotor.
        Replace(motor_, CreateMotor());
        if (auto* gl841 = dynamic_cast<GL841*>(controller_))
            gl841->SetMotor(motor_);

        // A device found powered keeps its pin states, as it may be in the middle of a scan or
        // feed.
        if (!powered)
            ApplyGpioState(GPIO_STATE_IDLE, true);

        if (port_ != port)
            delete port_;
        port_ = port;
        port = nullptr;

        int32_t paper = 0;
        int32_t button = 0;
        GetPaperStatus(&paper);
        GetButtonStatus(0, &button);
        lastInterruptByte_ = (paper == 1 || button == 1) ? 1 : 0;

        controller_->SetFeedSpeed(GetFeedRate());

        // Both objects must exist before LoadCalibration, which returns at once without the file
        // object and stores the file's time only if calibrationTime_ is there.
        Replace(calibrationFile_, CalibrationFile::Create());
        Replace(calibrationTime_, FileTime::Create());
        std::string folder;
        GetDataDirectory(folder);
        // Joined without a separator, so GetDataDirectory must return a folder ending in a
        // backslash.
        calibrationPath_ = folder + kCalibrationFileName;
        LoadCalibration();

        RegisterProperties();
        AttachProperties();
    }

    if (!portOpen || frontEnd_ == nullptr || sensor_ == nullptr || motor_ == nullptr || controller_ == nullptr ||
        calibrator_ == nullptr) {
        // Nothing may keep using the port that goes now: the parts and the properties whose
        // callbacks reach the hardware go with it.
        DetachProperties();
        RemoveProperties();
        ReleaseCallbacks();
        DeleteParts();
        // Whichever port we have, ours or still the caller's, goes; neither keeps one.
        delete (port_ != nullptr ? port_ : port);
        port_ = nullptr;
        port = nullptr;
        return false;
    }

    auto* gl841 = dynamic_cast<GL841*>(controller_);
    // Full-speed USB bulk packets carry at most 64 bytes. A controller that is not a GL841 is
    // reported as high speed.
    usbFullSpeed_ = gl841 != nullptr && gl841->UsbPacketSize() == 64;
    gUsbVersion.SetInt(usbFullSpeed_ ? SI_USB_FULL_SPEED : SI_USB_HIGH_SPEED);
    SetPower(true);
    OSSleep(kPowerSettleMs);
    // Set last: if SetPower throws, a later Open does not return early and the destructor skips
    // the power-off.
    open_ = true;
    return true;
}

// --- Parts ---

Controller* Quillfern::CreateController(DevicePort* port)
{
    if (port == nullptr || sensor_ == nullptr || frontEnd_ == nullptr)
        return nullptr;
    return new GL841(*sensor_, *frontEnd_, *port, static_cast<uint32_t>(GetSensorCount()), GetMaxLineRate(),
                     GetDummyPixelFlag());
}

CISModule* Quillfern::CreateCISModule()
{
    return new XR600C5();
}

AnalogFrontEnd* Quillfern::CreateAnalogFrontEnd()
{
    return new WM8199GL();
}

// The limit is inclusive: 0x20051021 gets the FAN8200D, 0x20051020 the L6219.
Motor* Quillfern::CreateMotor()
{
    if (dateCode_ >= kFan8200dFrom)
        return new FAN8200D();
    return new L6219();
}

Calibrator* Quillfern::CreateCalibrator()
{
    return new ModelCalibrator();
}

int Quillfern::GetSensorCount()
{
    return 1;
}

// The scanner keeps ownership of what these getters return; the pointers are null before Open and
// after an Open that failed for a missing part.
Controller* Quillfern::GetController()
{
    return controller_;
}

CISModule* Quillfern::GetCISModule()
{
    return sensor_;
}

AnalogFrontEnd* Quillfern::GetAnalogFrontEnd()
{
    return frontEnd_;
}

Motor* Quillfern::GetMotor()
{
    return motor_;
}

Calibrator* Quillfern::GetCalibrator()
{
    return calibrator_;
}

// --- Model constants ---

bool Quillfern::GetDateCodeOverride(uint32_t&)
{
    // False makes Open read the EEPROM; an override returning true supplies the code and skips
    // that read.
    return false;
}

void Quillfern::OnEndOfPageDetected(uint32_t*) {}

float Quillfern::GetEndOfPageDistance()
{
    // The distance shrinks as the scan rate rises: at 2.0 inches per second and a correction of
    // 0.1 it is 0.58 - 0.2 = 0.38 inches. Without the property it is 0.58.
    return 0.58f - PropertyFloat(SI_PROP_SCAN_RATE, 0.0f) * rateCorrection_;
}

float Quillfern::GetEjectLength()
{
    return 1.75f;
}

float Quillfern::GetRateCorrection()
{
    return rateCorrection_;
}

bool Quillfern::GetDummyPixelFlag()
{
    return false;
}

bool Quillfern::UseLowPowerLevel(bool)
{
    return true;
}

// SaveCalibration passes a part's present value as the fallback, so an unregistered property
// leaves that part unchanged.
int32_t Quillfern::PropertyInt(uint16_t id, int32_t fallback)
{
    Property* p = FindProperty(id);
    return p != nullptr ? p->GetInt() : fallback;
}

float Quillfern::PropertyFloat(uint16_t id, float fallback)
{
    Property* p = FindProperty(id);
    return p != nullptr ? p->GetFloat() : fallback;
}
