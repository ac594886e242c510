// Scanner settings and readouts as numbered objects. Each property describes itself into, and
// takes new values from, the caller's SIProperty record, and tells the properties that depend on
// it when its value changes. Property objects carry no lock: every operation, with the chain of
// notifications it sets off, runs on the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/api/QuarnLLD.h"

class ImageSource;

class Property {
public:
    Property(uint16_t id, uint16_t access);
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    virtual ~Property();
    virtual int32_t GetInt();
    virtual bool SetInt(int32_t value);
    virtual int32_t GetDefaultInt();
    virtual float GetFloat();
    virtual float GetDefaultFloat();
    virtual bool SetFloat(float value);
    virtual bool SetDefaultFloat(float value);
    virtual std::string GetString();
    virtual bool SetString(const std::string& value);
    virtual int16_t GetType() = 0;
    // A null record is ignored; the record's id is never written.
    virtual void Describe(SIProperty* out) = 0;
    // False leaves the property unchanged.
    virtual bool Apply(const SIProperty* in) = 0;
    // Called with the id of a property this one listens to.
    virtual void OnChanged(uint16_t id);
    virtual void ResetToDefault();
    // Subscribes to the properties this one follows (SetSources), found through the owner.
    virtual void Attach();

    uint16_t GetId() const { return id_; }
    uint16_t GetAccess() const { return access_; }
    void SetOwner(ImageSource* owner) { owner_ = owner; }
    ImageSource* GetOwner() const { return owner_; }
    void ClearListeners() { listeners_.clear(); }
    const std::vector<Property*>& GetListeners() const { return listeners_; }

    // Appends the listener once (null on either side is ignored) and at once tells it about the
    // dependency, so that a derived value exists as soon as the subscription does.
    static void AddListener(Property* dependency, Property* listener);
    // OnChanged(this id) on every listener, in subscription order, each to completion.
    void NotifyListeners();

protected:
    // The property with that id as the owner sees it; null without owner or when absent.
    Property* Lookup(uint16_t id) const;
    // The integer value of that property; false (value untouched) when it is absent.
    bool LookupInt(uint16_t id, int32_t* value) const;

    // The record's slots: 32-bit values live in a slot's first four bytes and only those are
    // touched; a pointer fills its slot.
    static void PutInt32(SIProperty* record, int slot, int32_t value);
    static void PutFloat32(SIProperty* record, int slot, float value);
    static void PutPointer(SIProperty* record, int slot, const void* pointer);
    static int32_t TakeInt32(const SIProperty* record, int slot);
    static float TakeFloat32(const SIProperty* record, int slot);
    static const void* TakePointer(const SIProperty* record, int slot);
    // Writes container, type and access.
    void PutHeader(SIProperty* record, int16_t container, int16_t type) const;
    // Common first check of every Apply: a record and write access.
    bool Writable(const SIProperty* in) const { return in != nullptr && access_ == SI_ACCESS_READ_WRITE; }

    // The ids this property follows, in subscription order: Attach subscribes to each and
    // Follows tells their changes from any other. The array must outlive the property.
    template <size_t N>
    void SetSources(const uint16_t (&ids)[N])
    {
        sources_ = ids;
        sourceCount_ = N;
    }
    bool Follows(uint16_t id) const;

private:
    uint16_t id_;
    uint16_t access_;
    ImageSource* owner_ = nullptr;
    std::vector<Property*> listeners_;
    const uint16_t* sources_ = nullptr;
    size_t sourceCount_ = 0;
};

class SingleInt : public Property {
public:
    SingleInt(uint16_t id, uint16_t access, int32_t value);

    int32_t GetInt() override;
    bool SetInt(int32_t value) override;
    int32_t GetDefaultInt() override;
    int16_t GetType() override;
    void Describe(SIProperty* out) override;
    bool Apply(const SIProperty* in) override;

protected:
    // Store and notify when different; true.
    bool Store(int32_t value);
    int32_t value_;
};

class SingleBool : public Property {
public:
    SingleBool(uint16_t id, uint16_t access, int32_t value);

    int32_t GetInt() override;
    // 0 or 1 only.
    bool SetInt(int32_t value) override;
    int16_t GetType() override;
    void Describe(SIProperty* out) override;
    bool Apply(const SIProperty* in) override;
    void ResetToDefault() override;

protected:
    // The value the record asks for when it is an acceptable bool record, else false.
    static bool Accepts(const SIProperty* in, int32_t* value);
    bool Store(int32_t value);
    int32_t value_;
    int32_t default_;
};

class SingleString : public Property {
public:
    SingleString(uint16_t id, uint16_t access, const std::string& text);

    std::string GetString() override;
    bool SetString(const std::string& value) override;
    int16_t GetType() override;
    // The same pointer into the property's own text in slots A and B; valid until it changes.
    void Describe(SIProperty* out) override;
    bool Apply(const SIProperty* in) override;

protected:
    std::string text_;
};

class RangeInt : public Property {
public:
    // A step of 0 or below is taken as 1.
    RangeInt(uint16_t id, uint16_t access, int32_t minimum, int32_t maximum, int32_t step,
             int32_t defaultValue, int32_t current);

    int32_t GetInt() override;
    // No range check.
    bool SetInt(int32_t value) override;
    int32_t GetDefaultInt() override;
    int16_t GetType() override;
    void Describe(SIProperty* out) override;
    bool Apply(const SIProperty* in) override;
    void ResetToDefault() override;
    // No notification.
    virtual bool SetDefaultInt(int32_t value);

    // Neither checks nor notifies.
    void SetMin(int32_t minimum) { min_ = minimum; }
    void SetMax(int32_t maximum) { max_ = maximum; }
    int32_t GetMin() const { return min_; }
    int32_t GetMax() const { return max_; }
    int32_t GetStep() const { return step_; }

protected:
    // The value the record asks for when it is an acceptable record inside the range, else false.
    bool Accepts(const SIProperty* in, int32_t* value) const;
    bool Store(int32_t value);
    // Moves the maximum, clamps the current value to it and notifies when either changed.
    void Rebound(int32_t maximum);
    int32_t min_;
    int32_t max_;
    int32_t step_;
    int32_t default_;
    int32_t current_;
};

class RangeFloat : public Property {
public:
    RangeFloat(uint16_t id, uint16_t access, float minimum, float maximum, float step,
               float defaultValue, float current);

    float GetFloat() override;
    float GetDefaultFloat() override;
    // Snapped to the nearest step at or above the minimum; not clamped.
    bool SetFloat(float value) override;
    // No notification.
    bool SetDefaultFloat(float value) override;
    int16_t GetType() override;
    void Describe(SIProperty* out) override;
    // Up to half a step outside the range lands on the nearer end; farther out is refused.
    bool Apply(const SIProperty* in) override;
    void ResetToDefault() override;

    // Neither checks nor notifies.
    void SetMin(float minimum) { min_ = minimum; }
    void SetMax(float maximum) { max_ = maximum; }
    float GetMin() const { return min_; }
    float GetMax() const { return max_; }
    float GetStep() const { return step_; }

protected:
    float Snap(float value) const;
    // Store and notify when different (an unordered comparison counts as a change); true.
    bool Store(float value);
    float min_;
    float max_;
    float step_;
    float default_;
    float current_;
};

class ListInt : public Property {
public:
    // items: count values in static storage, not copied.
    ListInt(uint16_t id, uint16_t access, const int32_t* items, int32_t count, int32_t defaultValue);

    int32_t GetInt() override;
    // No list check.
    bool SetInt(int32_t value) override;
    int32_t GetDefaultInt() override;
    int16_t GetType() override;
    void Describe(SIProperty* out) override;
    bool Apply(const SIProperty* in) override;
    void ResetToDefault() override;

    int32_t GetCount() const { return count_; }
    const int32_t* GetItems() const { return items_; }
    bool Contains(int32_t value) const;

protected:
    bool Store(int32_t value);
    const int32_t* items_;
    int32_t count_;
    int32_t default_;
    int32_t current_;
};

// A table of uint16 values, empty or of 256 entries.
class ArrayUnsignedShort : public Property {
public:
    static constexpr uint32_t kEntries = 256;

    ArrayUnsignedShort(uint16_t id, uint16_t access);

    int16_t GetType() override;
    // Count in A, the entries (null when empty) in B; valid until the table changes.
    void Describe(SIProperty* out) override;
    // Replaces the whole table with a copy; nobody is notified.
    bool Apply(const SIProperty* in) override;
    // Empties the table and notifies.
    void ResetToDefault() override;

    const std::vector<uint16_t>& GetTable() const { return table_; }

protected:
    std::vector<uint16_t> table_;
};

// A controller gamma table.
class GenesysLUTProp : public ArrayUnsignedShort {
public:
    GenesysLUTProp(uint16_t id, uint16_t access) : ArrayUnsignedShort(id, access) {}
};

// Implemented by the scanner model.
class ScanRateCallback {
public:
    // Writes all three (inches per second) and returns the limited rate.
    virtual float GetRates(float* minimum, float* maximum, float* limitedRate) = 0;

protected:
    ~ScanRateCallback() = default;
};

class FeedRateCallback {
public:
    virtual void GetRates(float* minimum, float* maximum) = 0;

protected:
    ~FeedRateCallback() = default;
};

class VendorIDCallback {
public:
    virtual void GetValue(int32_t* value) = 0;

protected:
    ~VendorIDCallback() = default;
};

class ProductIDCallback {
public:
    virtual void GetValue(int32_t* value) = 0;

protected:
    ~ProductIDCallback() = default;
};

// Scan speed: range and default come from the model, refreshed whenever it is read or written
// and when resolution, colour mode or width change.
// A rate whose range the scanner model supplies: refreshed before every read, description and write.
class RefreshedRateProp : public RangeFloat {
public:
    using RangeFloat::RangeFloat;

    float GetFloat() override;
    void Describe(SIProperty* out) override;
    bool Apply(const SIProperty* in) override;

protected:
    virtual void Refresh() = 0;
    // A current value below a raised minimum moves up to it.
    void RaiseToMinimum();
};

class ScanRateProp : public RefreshedRateProp {
public:
    ScanRateProp();

    void OnChanged(uint16_t id) override;

    // Not owned; null switches the refresh off.
    void SetCallback(ScanRateCallback* callback) { callback_ = callback; }

protected:
    void Refresh() override;

private:
    ScanRateCallback* callback_ = nullptr;
};

// Paper feed speed: range and default from the model.
class FeedRateProp : public RefreshedRateProp {
public:
    FeedRateProp();

    void SetCallback(FeedRateCallback* callback) { callback_ = callback; }

protected:
    void Refresh() override;

private:
    FeedRateCallback* callback_ = nullptr;
};

// Read-only identity words that the model supplies on every read; without a callback the
// word reads 0 and a record still gets a whole answer, the stored value.
template <class Callback>
class IdentityWordProp : public SingleInt {
public:
    explicit IdentityWordProp(uint16_t id) : SingleInt(id, SI_ACCESS_READ_ONLY, 0) {}

    int32_t GetInt() override
    {
        if (callback_ == nullptr) {
            return 0;
        }
        int32_t value = value_;
        callback_->GetValue(&value);
        value_ = value;
        return value_;
    }
    void Describe(SIProperty* out) override
    {
        if (out == nullptr) {
            return;
        }
        if (callback_ != nullptr) {
            GetInt();
        }
        SingleInt::Describe(out);
    }

    void SetCallback(Callback* callback) { callback_ = callback; }

private:
    Callback* callback_ = nullptr;
};

class VendorIDProp : public IdentityWordProp<VendorIDCallback> {
public:
    using IdentityWordProp::IdentityWordProp;
};

class ProductIDProp : public IdentityWordProp<ProductIDCallback> {
public:
    using IdentityWordProp::IdentityWordProp;
};

// Values kept as Still Image device values of the device that property 205 names, read and
// written on every access; a failed read leaves the cached value as it was.
class DeviceValueSingleBoolProp : public SingleBool {
public:
    DeviceValueSingleBoolProp(uint16_t id, uint16_t access, int32_t value, const char* valueName,
                              const char* defaultName);

    int32_t GetInt() override;
    bool SetInt(int32_t value) override;
    void Describe(SIProperty* out) override;
    bool Apply(const SIProperty* in) override;

    const std::string& GetValueName() const { return valueName_; }
    const std::string& GetDefaultName() const { return defaultName_; }

private:
    // False when property 205 is not there.
    bool DeviceName(std::string* name) const;
    std::string valueName_;
    std::string defaultName_;
};

class DeviceValueRangeIntProp : public RangeInt {
public:
    DeviceValueRangeIntProp(uint16_t id, uint16_t access, int32_t minimum, int32_t maximum,
                            int32_t step, int32_t defaultValue, int32_t current,
                            const char* valueName, const char* defaultName);

    int32_t GetInt() override;
    bool SetInt(int32_t value) override;
    void Describe(SIProperty* out) override;
    bool Apply(const SIProperty* in) override;

    const std::string& GetValueName() const { return valueName_; }
    const std::string& GetDefaultName() const { return defaultName_; }

private:
    bool DeviceName(std::string* name) const;
    std::string valueName_;
    std::string defaultName_;
};
