// Prefeed settings kept as Still Image device values of the device that property 205 names.
#include "core/api/QuarnProps.h"
#include "core/platform/DeviceValues.h"
#include "core/property/Property.h"

namespace {

// Shared by both classes. A null property means that the device name can't be looked up; the
// result is then false and *name keeps what it had.
bool FindDeviceName(Property* deviceName, std::string* name)
{
    if (deviceName == nullptr) {
        return false;
    }
    *name = deviceName->GetString();
    return true;
}

}  // namespace

// ---- DeviceValueSingleBoolProp ----

DeviceValueSingleBoolProp::DeviceValueSingleBoolProp(uint16_t id, uint16_t access, int32_t value,
                                                     const char* valueName, const char* defaultName)
    : SingleBool(id, access, value), valueName_(valueName != nullptr ? valueName : ""),
      defaultName_(defaultName != nullptr ? defaultName : "")
{
}

bool DeviceValueSingleBoolProp::DeviceName(std::string* name) const
{
    return FindDeviceName(Lookup(SI_PROP_DEVICE_NAME), name);
}

// Reads the device on each call, since the value there can change behind the cache. Without a
// device name the result is 0; when the read fails it is the last cached value.
int32_t DeviceValueSingleBoolProp::GetInt()
{
    std::string device;
    if (!DeviceName(&device)) {
        return 0;
    }
    int32_t value;
    if (ReadDeviceValue(device, valueName_, &value)) {
        // Any non-zero device value counts as on: a stored 5 is cached as 1.
        value_ = value != 0 ? 1 : 0;
    }
    return value_;
}

bool DeviceValueSingleBoolProp::SetInt(int32_t value)
{
    std::string device;
    if (!DeviceName(&device)) {
        return false;
    }
    // The device gets 0 or 1 whatever non-zero number is passed. The cache is touched only after a
    // successful write, so a refused one leaves it alone.
    const bool written = WriteDeviceValue(device, valueName_, value != 0 ? 1 : 0);
    if (written && (value == 0 || value == 1)) {
        Store(value);
    }
    return written;
}

void DeviceValueSingleBoolProp::Describe(SIProperty* out)
{
    if (out == nullptr) {
        return;
    }
    std::string device;
    // Without a device name *out is left as it was, and the void result gives no sign of it;
    // callers should initialise the structure.
    if (!DeviceName(&device)) {
        return;
    }
    int32_t value;
    if (ReadDeviceValue(device, valueName_, &value)) {
        value_ = value != 0 ? 1 : 0;
    }
    // Value and default are refreshed separately, and a failed read keeps the earlier one. Both
    // must be done before the base class copies them into *out.
    if (ReadDeviceValue(device, defaultName_, &value)) {
        default_ = value != 0 ? 1 : 0;
    }
    SingleBool::Describe(out);
}

bool DeviceValueSingleBoolProp::Apply(const SIProperty* in)
{
    std::string device;
    if (!DeviceName(&device)) {
        return false;
    }
    int32_t value;
    // Access is checked before the value is extracted, and nothing reaches the device unless both
    // tests pass.
    if (!Writable(in) || !Accepts(in, &value)) {
        return false;
    }
    // Written first, so that a refused write leaves the cached value as the device has it.
    if (!WriteDeviceValue(device, valueName_, value != 0 ? 1 : 0)) {
        return false;
    }
    return Store(value);
}

// ---- DeviceValueRangeIntProp ----

DeviceValueRangeIntProp::DeviceValueRangeIntProp(uint16_t id, uint16_t access, int32_t minimum, int32_t maximum,
                                                 int32_t step, int32_t defaultValue, int32_t current,
                                                 const char* valueName, const char* defaultName)
    : RangeInt(id, access, minimum, maximum, step, defaultValue, current),
      valueName_(valueName != nullptr ? valueName : ""), defaultName_(defaultName != nullptr ? defaultName : "")
{
}

bool DeviceValueRangeIntProp::DeviceName(std::string* name) const
{
    return FindDeviceName(Lookup(SI_PROP_DEVICE_NAME), name);
}

int32_t DeviceValueRangeIntProp::GetInt()
{
    std::string device;
    if (!DeviceName(&device)) {
        return 0;
    }
    int32_t value;
    if (ReadDeviceValue(device, valueName_, &value)) {
        // Cached exactly as the device holds it; minimum, maximum and step are not applied on this
        // path.
        current_ = value;
    }
    return current_;
}

bool DeviceValueRangeIntProp::SetInt(int32_t value)
{
    std::string device;
    if (!DeviceName(&device)) {
        return false;
    }
    // Leaves current_ alone and does no range check of its own; the next GetInt or Describe picks
    // the new value up by reading the device.
    return WriteDeviceValue(device, valueName_, value);
}

void DeviceValueRangeIntProp::Describe(SIProperty* out)
{
    if (out == nullptr) {
        return;
    }
    std::string device;
    if (!DeviceName(&device)) {
        return;
    }
    int32_t value;
    if (ReadDeviceValue(device, valueName_, &value)) {
        current_ = value;
    }
    // The default is a device value of its own, so it can differ between devices; the
    // constructor's number stays while this read fails.
    if (ReadDeviceValue(device, defaultName_, &value)) {
        default_ = value;
    }
    RangeInt::Describe(out);
}

bool DeviceValueRangeIntProp::Apply(const SIProperty* in)
{
    int32_t value;
    // Unlike SetInt, this path tests access and value first, so a rejected request never gets as
    // far as the device.
    if (!Writable(in) || !Accepts(in, &value)) {
        return false;
    }
    std::string device;
    // The order matters: the name is needed for the write, and Store runs only after the write
    // succeeds, so a refused write leaves current_ unchanged.
    if (!DeviceName(&device) || !WriteDeviceValue(device, valueName_, value)) {
        return false;
    }
    return Store(value);
}
