// What the host needs of a device model: its USB face and the steering the control device
// carries. Plain C++. The model proper (quarnsim::SimScanner) sits behind an adapter; a small
// stand-in serves while no model is built.
#pragma once

#include "sim/model/UsbFace.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarnhost {

class HostedScanner {
public:
    virtual ~HostedScanner() = default;

    virtual quarnsim::UsbFace& Usb() = 0;

    virtual bool InsertPageFile(const std::vector<uint8_t>& bytes, std::string* error) = 0;
    // name: white, calibration or chart.
    virtual bool InsertBuiltinPage(const std::string& name, std::string* error) = 0;
    virtual bool RemovePage(std::string* error) = 0;
    virtual bool PressButton(std::string* error) = 0;
    virtual void Unplug() = 0;
    virtual void Plug() = 0;
    virtual bool SetEeprom(const std::string& key, const std::string& value, std::string* error) = 0;
    virtual bool SetPaced(bool paced, std::string* error) = 0;
    virtual bool InjectFault(const std::string& kind, uint32_t count, std::string* error) = 0;
    virtual bool ClearFaults(std::string* error) = 0;
    // Back to the state of a freshly started device: no page, no faults, plugged, unpaced,
    // factory EEPROM, empty log.
    virtual bool Reset(std::string* error) = 0;
    virtual std::string Status() = 0;
    // Lines `name value` added to the `status` reply; empty when the model offers none.
    virtual std::string Figures() { return {}; }
};

// The model this host build carries.
std::unique_ptr<HostedScanner> MakeHostedScanner(int unit);

}  // namespace quarnhost
