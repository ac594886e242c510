// One item's properties as the service keeps them: id, name, value, access flags and valid values,
// in the order they were made.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "sdk/wia/WiaMiniDrv.h"

namespace wiaservice {

// A PROPVARIANT that owns its contents.
class PropValue {
public:
    PropValue() { PropVariantInit(&v_); }
    explicit PropValue(const PROPVARIANT& v) {
        PropVariantInit(&v_);
        PropVariantCopy(&v_, &v);
    }
    PropValue(const PropValue& o) : PropValue(o.v_) {}
    PropValue& operator=(const PropValue& o) {
        if (this != &o) {
            PropVariantClear(&v_);
            PropVariantCopy(&v_, &o.v_);
        }
        return *this;
    }
    ~PropValue() { PropVariantClear(&v_); }
    HRESULT Set(const PROPVARIANT& v) {
        PROPVARIANT copy;
        PropVariantInit(&copy);
        HRESULT hr = PropVariantCopy(&copy, &v);
        if (FAILED(hr))
            return hr;
        PropVariantClear(&v_);
        v_ = copy;
        return S_OK;
    }
    const PROPVARIANT& Get() const { return v_; }

private:
    PROPVARIANT v_;
};

// Access flags and valid values (wiasSetItemPropAttribs). Lists keep their values in the form
// of their type: integers, floating point, GUIDs or strings.
struct ValidValues {
    ULONG access = WIA_PROP_READ | WIA_PROP_NONE;
    VARTYPE vt = VT_EMPTY;
    LONG min = 0, nom = 0, max = 0, step = 0;       // integer range; integer list or flag nominal
    double fmin = 0, fnom = 0, fmax = 0, fstep = 0;  // floating-point range; floating-point list nominal
    LONG validBits = 0;                              // flag
    GUID guidNom = GUID_NULL;
    std::wstring strNom;
    std::vector<LONG> longs;
    std::vector<double> doubles;
    std::vector<GUID> guids;
    std::vector<std::wstring> strings;

    ULONG Kind() const { return access & (WIA_PROP_NONE | WIA_PROP_RANGE | WIA_PROP_LIST | WIA_PROP_FLAG); }
};

struct Property {
    PROPID id = 0;
    std::wstring name;
    PropValue value;
    ValidValues valid;
};

// Integer types a long property may hold.
bool IsLongType(VARTYPE vt);
bool IsFloatType(VARTYPE vt);
// The value of an integer-typed PROPVARIANT as a LONG.
LONG LongValue(const PROPVARIANT& v);

class PropertyStore {
public:
    Property* Find(PROPID id);
    const Property* Find(PROPID id) const;
    Property* FindByName(const wchar_t* name);
    // The property for the spec (by id or name); null when the item lacks it.
    Property* Resolve(const PROPSPEC& spec);
    // The property with this id, made (VT_EMPTY, read-only, no valid values) when missing.
    Property& Obtain(PROPID id);
    // Stable addresses: a property stays where it is while others are made.
    const std::deque<Property>& All() const { return props_; }

private:
    std::deque<Property> props_;
};

// Builds valid values from the minidriver's record; E_INVALIDARG for one that makes no sense
// (more than one kind, a list without values, a negative count, a zero or negative step).
HRESULT MakeValidValues(const WIA_PROPERTY_INFO& info, ValidValues* out);
// S_OK when the value lies within the valid values, E_INVALIDARG when not.
HRESULT CheckValue(const Property& p);
// The valid values as IWiaPropertyStorage::GetPropertyAttributes gives them.
HRESULT ValidValuesVariant(const ValidValues& v, PROPVARIANT* out);
std::wstring Describe(const Property& p);

}  // namespace wiaservice
