// Scanner objects are made by name through a list of factories that register themselves when
// the library is loaded; the newest registration is asked first.
#pragma once

#include <cstdint>
#include <string>

class DevicePort;
class Scanner;

class ScannerFactory {
public:
    // Registers this factory at the head of the list. Factories are static objects and are
    // never unregistered.
    ScannerFactory();
    ScannerFactory(const ScannerFactory&) = delete;
    ScannerFactory& operator=(const ScannerFactory&) = delete;

    // A model's factory answers a new scanner for the names it accepts, else null. The root
    // object's answer is the first scanner that any other member of the list makes.
    virtual Scanner* Create(const std::string& name);

    ScannerFactory* next = nullptr;

    // Head of the list (the newest factory).
    static ScannerFactory* Head();
    // The root object, registered first and so always last in the list.
    static ScannerFactory& Root();

protected:
    ~ScannerFactory() = default;

    // Used by the root object only: registers without first making the root.
    enum RootRegistration { kRootRegistration };
    explicit ScannerFactory(RootRegistration);
};

// Makes the scanner for a name and opens it on the port the name selects: a final "__" picks
// the usbscan port and is not part of the scanner name, any other name the Still Image port.
// A scanner held in the pointer before is replaced (deleted). 10 when no factory knows the
// name, 11 when the hardware is not found, 0 when open. Exceptions of Scanner::Open pass.
int32_t OpenScanner(const std::string& name, Scanner*& scanner);

// What OpenScanner makes its port with: DevicePort::Create unless a test program puts its own
// stand-in here. Null restores DevicePort::Create.
using DevicePortMaker = DevicePort* (*)(int32_t kind);
void SetDevicePortMaker(DevicePortMaker maker);

// The name without a final "__"; names shorter than two characters have no suffix.
std::string ScannerNameWithoutSuffix(const std::string& name, bool* usbscan = nullptr);
