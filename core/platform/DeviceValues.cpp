/*
 * Reads and writes one DWORD of a Still Image device, with a fresh service connection for each
 * call. Both functions build a DeviceValueAccess, whose constructor creates the service and looks
 * the device up; a service pointer that is still set afterwards is the sign of a match. The value
 * call then uses the internal name found, and the destructor drops the connection on every return
 * path.
 */
#include "core/platform/DeviceValues.h"

#include <windows.h>

#include <cwchar>

#include "core/platform/Platform.h"
#include "core/platform/StillImage.h"

namespace {

// Made for one call: finds the device by description and keeps the service until the end.
class DeviceValueAccess {
public:
    explicit DeviceValueAccess(const std::string& deviceDescription) : service_(nullptr), library_(nullptr)
    {
        Find(AnsiToWide(deviceDescription));
    }

    ~DeviceValueAccess() { ReleaseService(); }

    DeviceValueAccess(const DeviceValueAccess&) = delete;
    DeviceValueAccess& operator=(const DeviceValueAccess&) = delete;

    bool Found() const { return service_ != nullptr; }
    IStillImage* Service() const { return service_; }
    // Gives a writable pointer because the service's methods take a non-const LPWSTR; it stays
    // valid as long as this object.
    LPWSTR InternalName() { return &internalName_[0]; }

private:
    void Find(const std::wstring& wanted)
    {
        if (StiCreateService(&service_, &library_) != S_OK)
            return;
        DWORD count = 0;
        LPVOID buffer = nullptr;
        if (service_->GetDeviceList(kStiDeviceTypeAll, 0, &count, &buffer) != S_OK) {
            if (buffer != nullptr)
                LocalFree(buffer);
            ReleaseService();
            return;
        }
        bool matched = false;
        const auto* records = static_cast<const StiDeviceInformationW*>(buffer);
        for (DWORD i = 0; records != nullptr && i < count && !matched; ++i) {
            const StiDeviceInformationW& record = records[i];
            // The comparison ignores case, and the first match ends the loop, so of two devices
            // with the same description the earlier in the list is used.
            if (record.pszDeviceDescription != nullptr && _wcsicmp(record.pszDeviceDescription, wanted.c_str()) == 0) {
                // The name sits in a fixed array of 128 characters; the bounded count keeps the
                // copy inside it even if no terminator is there.
                const size_t length = wcsnlen(record.szDeviceInternalName, kStiInternalNameLength);
                internalName_.assign(record.szDeviceInternalName, length);
                matched = true;
            }
        }
        // The records live in this buffer, so it is freed only after the internal name has been
        // copied out.
        if (buffer != nullptr)
            LocalFree(buffer);
        if (!matched)
            ReleaseService();
    }

    // The service goes before its library, because Release runs code inside the loaded module.
    // Clearing both pointers lets the destructor call this again after a failed search.
    void ReleaseService()
    {
        if (service_ != nullptr) {
            service_->Release();
            service_ = nullptr;
        }
        if (library_ != nullptr) {
            FreeLibrary(library_);
            library_ = nullptr;
        }
    }

    IStillImage* service_;
    HMODULE library_;
    std::wstring internalName_;
};

}  // namespace

bool ReadDeviceValue(const std::string& deviceDescription, const std::string& valueName, int32_t* value)
{
    if (value == nullptr)
        return false;
    DeviceValueAccess access(deviceDescription);
    if (!access.Found())
        return false;
    std::wstring name = AnsiToWide(valueName);
    DWORD type = 0;
    DWORD data = 0;
    // Goes in as the room available, four bytes, so the service knows how much it may store in
    // data.
    DWORD size = sizeof(data);
    if (access.Service()->GetDeviceValue(access.InternalName(), &name[0], &type,
                                         reinterpret_cast<LPBYTE>(&data), &size) != S_OK)
        return false;
    *value = static_cast<int32_t>(data);
    return true;
}

bool WriteDeviceValue(const std::string& deviceDescription, const std::string& valueName, int32_t value)
{
    DeviceValueAccess access(deviceDescription);
    if (!access.Found())
        return false;
    std::wstring name = AnsiToWide(valueName);
    DWORD data = static_cast<DWORD>(value);
    return access.Service()->SetDeviceValue(access.InternalName(), &name[0], REG_DWORD,
                                            reinterpret_cast<LPBYTE>(&data), sizeof(data)) == S_OK;
}
