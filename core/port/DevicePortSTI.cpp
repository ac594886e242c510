/*
 * Drives a scanner through the Still Image service: Open searches the service's device list, keeps
 * a device object for the first usable match and records its internal name. Transfers, resets and
 * descriptor or channel queries go through that object, while device values go through a service
 * object made anew for each call and keyed by the internal name. The transfer methods take no lock
 * themselves, so callers bracket them with Lock and Unlock. A refused transfer raises
 * DeviceIOException; the value, channel and reset calls report false.
 */
#include "core/port/DevicePortSTI.h"

#include <windows.h>
#include <winioctl.h>
#include <usbscan.h>

#include <cwchar>

#include "core/api/QuarnLLD.h"
#include "core/platform/Platform.h"
#include "core/platform/StillImage.h"
#include "core/port/PortLocker.h"
#include "sdk/sti/StiUsd.h"

namespace {

constexpr DWORD kAllPipes = 3;  // PIPE_TYPE: every pipe of the device

// The service's answer when another client holds the device.
bool IsDeviceLocked(HRESULT result)
{
    return result == kStiDeviceBusy;
}

}  // namespace

DevicePortSTI::DevicePortSTI() : internalName_(), device_(nullptr), library_(nullptr)
{
}

DevicePortSTI::~DevicePortSTI()
{
    Close();
}

bool DevicePortSTI::Open(const std::vector<DeviceID>& table, int32_t* index)
{
    Close();
    if (index)
        *index = 0;

    IStillImage* service = nullptr;
    HMODULE library = nullptr;
    if (StiCreateService(&service, &library) != S_OK)
        return false;
    DWORD count = 0;
    LPVOID list = nullptr;
    if (FAILED(service->GetDeviceList(kStiDeviceTypeAll, 0, &count, &list))) {
        if (list != nullptr)
            LocalFree(list);
        service->Release();
        FreeLibrary(library);
        return false;
    }

    const auto* records = static_cast<const StiDeviceInformationW*>(list);
    // The service's order decides, not the table's: if the first record matches entry 2 and the
    // second matches entry 0, the first is opened and *index becomes 2. A match that cannot be
    // opened does not end the search.
    for (DWORD d = 0; records != nullptr && d < count && !IsOpen(); ++d) {
        const StiDeviceInformationW& record = records[d];
        if (record.pszVendorDescription == nullptr || record.pszDeviceDescription == nullptr)
            continue;
        for (size_t i = 0; i < table.size() && !IsOpen(); ++i) {
            const DeviceID& entry = table[i];
            if (_wcsicmp(record.pszVendorDescription, entry.vendor.c_str()) != 0 ||
                _wcsicmp(record.pszDeviceDescription, entry.device.c_str()) != 0)
                continue;
            // wcsncpy adds no terminator when it fills its count; the zeroed array and the length
            // less one keep the name terminated.
            WCHAR name[kStiInternalNameLength] = {};
            wcsncpy(name, record.szDeviceInternalName, kStiInternalNameLength - 1);
            IStiDevice* device = nullptr;
            if (FAILED(service->CreateDevice(name, kDeviceCreateData, &device, nullptr)) || device == nullptr)
                continue;
            device_ = device;
            if (index)
                *index = static_cast<int32_t>(i);
            // The name comes from the table entry, so processes using the same entry meet on one
            // mutex: a device "X100" gives "X100_Lock".
            const std::string mutexName = WideToAnsi(entry.device) + "_Lock";
            if (!portMutex_.Create(mutexName.c_str(), true)) {
                // This drops the device but unloads nothing, because library_ is still null; the
                // service and the rest of the search need the module loaded.
                Close();
                continue;
            }
            wcsncpy(internalName_, name, kStiInternalNameLength - 1);
        }
    }

    if (list != nullptr)
        LocalFree(list);
    service->Release();
    // A match whose mutex could not be created has already set *index, so it is put back to 0.
    if (!IsOpen() && index)
        *index = 0;
    // The device object lives in the service's module: it stays loaded while the device does.
    if (IsOpen())
        library_ = library;
    else
        FreeLibrary(library);
    return IsOpen();
}

void DevicePortSTI::Close()
{
    // The device goes before its module, since Release runs code inside that module. Both pointers
    // are cleared, so a repeated Close does not release them twice.
    if (device_ != nullptr) {
        device_->Release();
        device_ = nullptr;
    }
    portMutex_.Close();
    internalName_[0] = L'\0';
    if (library_ != nullptr) {
        FreeLibrary(static_cast<HMODULE>(library_));
        library_ = nullptr;
    }
}

bool DevicePortSTI::IsOpen()
{
    return device_ != nullptr;
}

uint16_t DevicePortSTI::GetVendorID()
{
    // Matching is by description and no id is kept; GetDeviceDescriptor asks the device for its
    // ids.
    return 0;
}

uint16_t DevicePortSTI::GetProductID()
{
    return 0;
}

bool DevicePortSTI::Lock()
{
    if (!IsOpen())
        return false;
    // The device lock and the mutex each get the full kLockTimeout, so a caller can wait about
    // twice that before SI_ERR_BUSY.
    const HRESULT locked = device_->LockDevice(kLockTimeout);
    if (FAILED(locked))
        throw DeviceIOException("", IsDeviceLocked(locked) ? SI_ERR_BUSY : SI_ERR_COMMUNICATION);
    // The other processes of this library, those on the usbscan port too, wait on this one.
    if (portMutex_.Lock(static_cast<int32_t>(kLockTimeout)) != 0) {
        // The device lock must go back before the throw: PortLocker counts a lock only when Lock
        // returns true, so it would not release this one.
        device_->UnLockDevice();
        throw DeviceIOException("", SI_ERR_BUSY);
    }
    return true;
}

bool DevicePortSTI::Unlock()
{
    if (!IsOpen())
        return false;
    // The mutex is released whatever the device answers; the result reports the device lock alone.
    const HRESULT unlocked = device_->UnLockDevice();
    portMutex_.Unlock();
    return SUCCEEDED(unlocked);
}

bool DevicePortSTI::ReadData(uint8_t* buffer, uint32_t length, uint32_t* transferred)
{
    if (transferred)
        *transferred = 0;
    if (!IsOpen())
        return false;
    // count goes in as the room in buffer and comes back as the bytes received: asking for 512 and
    // getting 100 succeeds with *transferred at 100.
    DWORD count = length;
    if (FAILED(device_->RawReadData(buffer, &count, nullptr)))
        throw DeviceIOException("", SI_ERR_COMMUNICATION);
    if (transferred)
        *transferred = count;
    return true;
}

bool DevicePortSTI::WriteData(const uint8_t* buffer, uint32_t length)
{
    if (!IsOpen())
        return false;
    if (FAILED(device_->RawWriteData(const_cast<uint8_t*>(buffer), length, nullptr)))
        throw DeviceIOException("", SI_ERR_COMMUNICATION);
    return true;
}

bool DevicePortSTI::ReadRegisters(uint32_t value, uint32_t index, uint8_t* buffer, uint32_t length,
                                  uint32_t* transferred)
{
    if (transferred)
        *transferred = 0;
    if (!IsOpen())
        return false;
    // The register block of this process's width: the driver reads length bytes into buffer.
    IO_BLOCK block = {};
    block.uOffset = value;
    block.uLength = length;
    block.pbyData = buffer;
    block.uIndex = index;
    DWORD count = 0;
    if (FAILED(device_->RawReadCommand(&block, &count, nullptr)))
        throw DeviceIOException("", SI_ERR_COMMUNICATION);
    if (transferred)
        *transferred = count;
    return true;
}

bool DevicePortSTI::WriteRegisters(uint32_t value, uint32_t index, const uint8_t* buffer, uint32_t length)
{
    if (!IsOpen())
        return false;
    IO_BLOCK block = {};
    block.uOffset = value;
    block.uLength = length;
    block.pbyData = const_cast<uint8_t*>(buffer);
    block.uIndex = index;
    if (FAILED(device_->RawWriteCommand(&block, sizeof(block), nullptr)))
        throw DeviceIOException("", SI_ERR_COMMUNICATION);
    return true;
}

bool DevicePortSTI::GetDeviceDescriptor(uint16_t* vendorId, uint16_t* productId, uint16_t* bcdDevice)
{
    if (!IsOpen())
        return false;
    DEVICE_DESCRIPTOR descriptor = {};
    DWORD returned = 0;
    HRESULT result;
    {
        // Lock throws when the scanner is busy, so this query can raise an exception where
        // GetChannelInfo returns false. Should anything throw after the lock is taken, the
        // locker's destructor gives it back.
        PortLocker locker(this);
        locker.Lock();
        result = device_->Escape(IOCTL_GET_DEVICE_DESCRIPTOR, &descriptor, sizeof(descriptor), &descriptor,
                                 sizeof(descriptor), &returned);
        locker.Unlock();
    }
    if (FAILED(result))
        return false;
    if (vendorId)
        *vendorId = descriptor.usVendorId;
    if (productId)
        *productId = descriptor.usProductId;
    if (bcdDevice)
        *bcdDevice = descriptor.usBcdDevice;
    return true;
}

bool DevicePortSTI::GetChannelInfo(uint32_t* eventChannelSize, uint32_t* readAlignment, uint32_t* writeAlignment)
{
    // Takes the device lock directly, so a busy device yields false instead of an exception and
    // the port mutex is not involved.
    if (!IsOpen() || FAILED(device_->LockDevice(kLockTimeout)))
        return false;
    CHANNEL_INFO info = {};
    DWORD returned = 0;
    const HRESULT result = device_->Escape(IOCTL_GET_CHANNEL_ALIGN_RQST, nullptr, 0, &info, sizeof(info), &returned);
    device_->UnLockDevice();
    if (FAILED(result))
        return false;
    if (eventChannelSize)
        *eventChannelSize = info.EventChannelSize;
    if (readAlignment)
        *readAlignment = info.uReadDataAlignment;
    if (writeAlignment)
        *writeAlignment = info.uWriteDataAlignment;
    return true;
}

bool DevicePortSTI::ResetPipes()
{
    if (!IsOpen() || FAILED(device_->LockDevice(kLockTimeout)))
        return false;
    DWORD pipes = kAllPipes;
    DWORD returned = 0;
    const HRESULT result = device_->Escape(IOCTL_RESET_PIPE, &pipes, sizeof(pipes), nullptr, 0, &returned);
    // Unlocked before the result is judged, so a failed reset does not leave the device locked.
    device_->UnLockDevice();
    return SUCCEEDED(result);
}

bool DevicePortSTI::GetDeviceValue(const std::string& name, int32_t* value)
{
    if (!IsOpen() || value == nullptr)
        return false;
    IStillImage* service = nullptr;
    HMODULE library = nullptr;
    // Open released its own service object, so this call makes another; internalName_ tells it
    // which device is meant.
    if (StiCreateService(&service, &library) != S_OK)
        return false;
    std::wstring wideName = AnsiToWide(name);
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof(data);
    const HRESULT result =
        service->GetDeviceValue(internalName_, &wideName[0], &type, reinterpret_cast<LPBYTE>(&data), &size);
    service->Release();
    FreeLibrary(library);
    // Even a success code other than S_OK counts as no value, and *value stays untouched.
    if (result != S_OK)
        return false;
    *value = static_cast<int32_t>(data);
    return true;
}

bool DevicePortSTI::SetDeviceValue(const std::string& name, int32_t value)
{
    if (!IsOpen())
        return false;
    IStillImage* service = nullptr;
    HMODULE library = nullptr;
    if (StiCreateService(&service, &library) != S_OK)
        return false;
    std::wstring wideName = AnsiToWide(name);
    // The signed value travels as its 32-bit pattern: -1 is stored as 0xFFFFFFFF, and the cast in
    // GetDeviceValue turns it back into -1.
    DWORD data = static_cast<DWORD>(value);
    const HRESULT result =
        service->SetDeviceValue(internalName_, &wideName[0], REG_DWORD, reinterpret_cast<LPBYTE>(&data), sizeof(data));
    service->Release();
    FreeLibrary(library);
    return result == S_OK;
}
