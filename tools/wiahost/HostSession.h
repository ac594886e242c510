// One device session of a WIA minidriver driven as the image acquisition service drives it:
// the module and its class factory, IStiUSD::Initialize with a device control and the device's
// registry key, the IWiaMiniDrv face through the service stand-in's item tree, and the teardown.
// Every step prints one line, so a person can follow the session.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#include "sdk/sti/StiUsd.h"
#include "standins/sti/StiDeviceControl.h"
#include "sdk/wia/WiaServices.h"
#include "standins/wiaservice/WiaService.h"

namespace wiahost {

// The installation's device key and what the minidriver is told about the device.
struct DeviceSetup {
    std::wstring module = L"QUARNWIA.DLL";  // beside the host unless a path is given
    std::wstring keyPath =
        L"SYSTEM\\CurrentControlSet\\Control\\Class\\{6bdd1fc6-810f-11d0-bec7-08002be2092f}\\0000";
    std::wstring port;  // empty: the key's "CreateFileName", else \\.\usbscan0
    DWORD openMode = STI_DEVICE_CREATE_FOR_MONITOR | STI_DEVICE_CREATE_BOTH;
};

// The text of an HRESULT for the session's lines: "0x80070015".
std::string Hr(HRESULT hr);
std::string GuidText(const GUID& g);
std::string Narrow(const std::wstring& s);

class HostSession {
public:
    explicit HostSession(FILE* out = stdout) : out_(out) {}
    ~HostSession() { Teardown(); }
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // LoadLibrary, DllGetClassObject, the factory and a device object's IStiUSD face.
    HRESULT Load(const DeviceSetup& setup);
    // The device key, a device control for the port and IStiUSD::Initialize.
    HRESULT Initialize();
    // The IWiaMiniDrv face, drvInitializeWia through the service stand-in, and every item's
    // drvInitItemProperties; afterwards RootContext() names the application's root item.
    // S_FALSE: the tree is there but the minidriver offers no item properties (E_NOTIMPL).
    HRESULT InitializeWia();
    // Releases everything in the service's order; safe to call again.
    void Teardown();

    // Steps with a printed line each.
    HRESULT PrintCapabilities();
    HRESULT PrintStatus();
    HRESULT PrintItems();
    HRESULT PrintWiaCapabilities();

    IStiUSD* Usd() const { return usd_; }
    IWiaMiniDrv* MiniDrv() const { return miniDrv_; }
    BYTE* RootContext() const { return root_; }
    HKEY DeviceKey() const { return key_; }
    // The name the device's "Events" data gives an event, or its GUID's text.
    std::string EventName(const GUID& event) const;

    void Line(const char* format, ...);

private:
    void PrintItem(BYTE* context, int depth);

    FILE* out_;
    DeviceSetup setup_;
    HMODULE module_ = nullptr;
    IClassFactory* factory_ = nullptr;
    IStiUSD* usd_ = nullptr;
    IWiaMiniDrv* miniDrv_ = nullptr;
    IStiDevice* stiDevice_ = nullptr;
    stistandin::StiDeviceControl* control_ = nullptr;
    HKEY key_ = nullptr;
    BYTE* root_ = nullptr;
};

}  // namespace wiahost
