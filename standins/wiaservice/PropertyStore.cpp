#include "standins/wiaservice/PropertyStore.h"

#include <cwchar>
#include <sstream>

namespace wiaservice {

bool IsLongType(VARTYPE vt) {
    switch (vt) {
        case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_I2: case VT_UI2: case VT_I1: case VT_UI1:
            return true;
        default:
            return false;
    }
}

bool IsFloatType(VARTYPE vt) { return vt == VT_R4 || vt == VT_R8; }

LONG LongValue(const PROPVARIANT& v) {
    switch (v.vt) {
        case VT_I2: return v.iVal;
        case VT_UI2: return v.uiVal;
        case VT_I1: return v.cVal;
        case VT_UI1: return v.bVal;
        default: return v.lVal;  // VT_I4, VT_UI4, VT_INT, VT_UINT share the 32 bits
    }
}

namespace {

LONG LongOf(const PROPVARIANT& v) { return LongValue(v); }

double DoubleOf(const PROPVARIANT& v) { return v.vt == VT_R4 ? v.fltVal : v.dblVal; }

std::wstring Hex(ULONG v) {
    wchar_t b[16];
    swprintf(b, 16, L"0x%lX", v);
    return b;
}

std::wstring GuidText(const GUID& g) {
    wchar_t b[40] = L"";
    StringFromGUID2(g, b, 40);
    return b;
}

std::wstring ValueText(const PROPVARIANT& v) {
    std::wostringstream s;
    if (IsLongType(v.vt))
        s << LongOf(v);
    else if (IsFloatType(v.vt))
        s << DoubleOf(v);
    else if (v.vt == VT_BSTR)
        s << L'"' << (v.bstrVal ? v.bstrVal : L"") << L'"';
    else if (v.vt == VT_LPWSTR)
        s << L'"' << (v.pwszVal ? v.pwszVal : L"") << L'"';
    else if (v.vt == VT_CLSID)
        s << (v.puuid ? GuidText(*v.puuid) : L"(null)");
    else if (v.vt == VT_EMPTY)
        s << L"(empty)";
    else
        s << L"(vt " << v.vt << L")";
    return s.str();
}

}  // namespace

Property* PropertyStore::Find(PROPID id) {
    for (auto& p : props_)
        if (p.id == id)
            return &p;
    return nullptr;
}

const Property* PropertyStore::Find(PROPID id) const {
    for (auto& p : props_)
        if (p.id == id)
            return &p;
    return nullptr;
}

Property* PropertyStore::FindByName(const wchar_t* name) {
    if (!name)
        return nullptr;
    for (auto& p : props_)
        if (!p.name.empty() && _wcsicmp(p.name.c_str(), name) == 0)
            return &p;
    return nullptr;
}

Property* PropertyStore::Resolve(const PROPSPEC& spec) {
    if (spec.ulKind == PRSPEC_PROPID)
        return Find(spec.propid);
    if (spec.ulKind == PRSPEC_LPWSTR)
        return FindByName(spec.lpwstr);
    return nullptr;
}

Property& PropertyStore::Obtain(PROPID id) {
    if (Property* p = Find(id))
        return *p;
    props_.emplace_back();
    props_.back().id = id;
    return props_.back();
}

HRESULT MakeValidValues(const WIA_PROPERTY_INFO& info, ValidValues* out) {
    ValidValues v;
    v.access = info.lAccessFlags;
    v.vt = info.vt;
    const ULONG kind = v.Kind();
    if (kind & (kind - 1))
        return E_INVALIDARG;  // more than one kind of valid values
    const bool isLong = IsLongType(info.vt);
    const bool isFloat = IsFloatType(info.vt);
    if (kind == WIA_PROP_RANGE) {
        if (isLong) {
            v.min = info.ValidVal.Range.Min;
            v.nom = info.ValidVal.Range.Nom;
            v.max = info.ValidVal.Range.Max;
            v.step = info.ValidVal.Range.Inc;
            if (v.step < 0)
                return E_INVALIDARG;
        } else if (isFloat) {
            v.fmin = info.ValidVal.RangeFloat.Min;
            v.fnom = info.ValidVal.RangeFloat.Nom;
            v.fmax = info.ValidVal.RangeFloat.Max;
            v.fstep = info.ValidVal.RangeFloat.Inc;
            if (v.fstep < 0)
                return E_INVALIDARG;
        } else {
            return E_INVALIDARG;
        }
    } else if (kind == WIA_PROP_LIST) {
        if (isLong) {
            const LONG n = info.ValidVal.List.cNumList;
            if (n < 0 || (n > 0 && !info.ValidVal.List.pList))
                return E_INVALIDARG;
            const LONG* items = reinterpret_cast<const LONG*>(info.ValidVal.List.pList);
            v.longs.assign(items, items + n);
            v.nom = info.ValidVal.List.Nom;
        } else if (isFloat) {
            const LONG n = info.ValidVal.ListFloat.cNumList;
            if (n < 0 || (n > 0 && !info.ValidVal.ListFloat.pList))
                return E_INVALIDARG;
            for (LONG i = 0; i < n; ++i)
                v.doubles.push_back(info.vt == VT_R4
                                        ? reinterpret_cast<const FLOAT*>(info.ValidVal.ListFloat.pList)[i]
                                        : reinterpret_cast<const DOUBLE*>(info.ValidVal.ListFloat.pList)[i]);
            v.fnom = info.ValidVal.ListFloat.Nom;
        } else if (info.vt == VT_CLSID) {
            const LONG n = info.ValidVal.ListGuid.cNumList;
            if (n < 0 || (n > 0 && !info.ValidVal.ListGuid.pList))
                return E_INVALIDARG;
            v.guids.assign(info.ValidVal.ListGuid.pList, info.ValidVal.ListGuid.pList + n);
            v.guidNom = info.ValidVal.ListGuid.Nom;
        } else if (info.vt == VT_BSTR) {
            const LONG n = info.ValidVal.ListBStr.cNumList;
            if (n < 0 || (n > 0 && !info.ValidVal.ListBStr.pList))
                return E_INVALIDARG;
            for (LONG i = 0; i < n; ++i)
                v.strings.push_back(info.ValidVal.ListBStr.pList[i] ? info.ValidVal.ListBStr.pList[i] : L"");
            v.strNom = info.ValidVal.ListBStr.Nom ? info.ValidVal.ListBStr.Nom : L"";
        } else {
            return E_INVALIDARG;
        }
    } else if (kind == WIA_PROP_FLAG) {
        if (!isLong)
            return E_INVALIDARG;
        v.nom = info.ValidVal.Flag.Nom;
        v.validBits = info.ValidVal.Flag.ValidBits;
    }
    *out = std::move(v);
    return S_OK;
}

HRESULT CheckValue(const Property& p) {
    const ValidValues& v = p.valid;
    const PROPVARIANT& x = p.value.Get();
    switch (v.Kind()) {
        case WIA_PROP_RANGE:
            if (IsLongType(v.vt)) {
                if (!IsLongType(x.vt))
                    return E_INVALIDARG;
                const LONG a = LongOf(x);
                if (a < v.min || a > v.max)
                    return E_INVALIDARG;
                if (v.step > 0 && (static_cast<long long>(a) - v.min) % v.step != 0)
                    return E_INVALIDARG;
                return S_OK;
            }
            if (!IsFloatType(x.vt))
                return E_INVALIDARG;
            return DoubleOf(x) < v.fmin || DoubleOf(x) > v.fmax ? E_INVALIDARG : S_OK;
        case WIA_PROP_LIST:
            if (IsLongType(v.vt)) {
                if (!IsLongType(x.vt))
                    return E_INVALIDARG;
                for (LONG a : v.longs)
                    if (a == LongOf(x))
                        return S_OK;
                return E_INVALIDARG;
            }
            if (IsFloatType(v.vt)) {
                if (!IsFloatType(x.vt))
                    return E_INVALIDARG;
                for (double a : v.doubles)
                    if (a == DoubleOf(x))
                        return S_OK;
                return E_INVALIDARG;
            }
            if (v.vt == VT_CLSID) {
                if (x.vt != VT_CLSID || !x.puuid)
                    return E_INVALIDARG;
                for (const GUID& g : v.guids)
                    if (IsEqualGUID(g, *x.puuid))
                        return S_OK;
                return E_INVALIDARG;
            }
            if (x.vt != VT_BSTR)
                return E_INVALIDARG;
            for (const auto& s : v.strings)
                if (s == (x.bstrVal ? x.bstrVal : L""))
                    return S_OK;
            return E_INVALIDARG;
        case WIA_PROP_FLAG:
            if (!IsLongType(x.vt))
                return E_INVALIDARG;
            return (static_cast<ULONG>(LongOf(x)) & ~static_cast<ULONG>(v.validBits)) ? E_INVALIDARG : S_OK;
        default:
            return S_OK;  // no valid values: anything goes
    }
}

HRESULT ValidValuesVariant(const ValidValues& v, PROPVARIANT* out) {
    PropVariantInit(out);
    auto longs = [out](std::vector<LONG> items) {
        out->cal.pElems = static_cast<LONG*>(CoTaskMemAlloc(sizeof(LONG) * (items.size() ? items.size() : 1)));
        if (!out->cal.pElems)
            return E_OUTOFMEMORY;
        out->vt = VT_VECTOR | VT_I4;
        out->cal.cElems = static_cast<ULONG>(items.size());
        for (size_t i = 0; i < items.size(); ++i)
            out->cal.pElems[i] = items[i];
        return S_OK;
    };
    auto doubles = [out](std::vector<double> items) {
        out->cadbl.pElems = static_cast<double*>(CoTaskMemAlloc(sizeof(double) * (items.size() ? items.size() : 1)));
        if (!out->cadbl.pElems)
            return E_OUTOFMEMORY;
        out->vt = VT_VECTOR | VT_R8;
        out->cadbl.cElems = static_cast<ULONG>(items.size());
        for (size_t i = 0; i < items.size(); ++i)
            out->cadbl.pElems[i] = items[i];
        return S_OK;
    };
    switch (v.Kind()) {
        case WIA_PROP_RANGE:
            if (IsLongType(v.vt))
                return longs({v.min, v.nom, v.max, v.step});
            return doubles({v.fmin, v.fnom, v.fmax, v.fstep});
        case WIA_PROP_FLAG:
            return longs({v.nom, v.validBits});
        case WIA_PROP_LIST: {
            if (IsLongType(v.vt)) {
                std::vector<LONG> items{static_cast<LONG>(v.longs.size()), v.nom};
                items.insert(items.end(), v.longs.begin(), v.longs.end());
                return longs(items);
            }
            if (IsFloatType(v.vt)) {
                std::vector<double> items{static_cast<double>(v.doubles.size()), v.fnom};
                items.insert(items.end(), v.doubles.begin(), v.doubles.end());
                return doubles(items);
            }
            if (v.vt == VT_CLSID) {
                // The count's slot holds no GUID; it is left null, the nominal follows it.
                const size_t n = v.guids.size() + 2;
                out->cauuid.pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * n));
                if (!out->cauuid.pElems)
                    return E_OUTOFMEMORY;
                out->vt = VT_VECTOR | VT_CLSID;
                out->cauuid.cElems = static_cast<ULONG>(n);
                out->cauuid.pElems[0] = GUID_NULL;
                out->cauuid.pElems[1] = v.guidNom;
                for (size_t i = 0; i < v.guids.size(); ++i)
                    out->cauuid.pElems[i + 2] = v.guids[i];
                return S_OK;
            }
            const size_t n = v.strings.size() + 2;
            out->cabstr.pElems = static_cast<BSTR*>(CoTaskMemAlloc(sizeof(BSTR) * n));
            if (!out->cabstr.pElems)
                return E_OUTOFMEMORY;
            out->vt = VT_VECTOR | VT_BSTR;
            out->cabstr.cElems = static_cast<ULONG>(n);
            out->cabstr.pElems[0] = SysAllocString(std::to_wstring(v.strings.size()).c_str());
            out->cabstr.pElems[1] = SysAllocString(v.strNom.c_str());
            for (size_t i = 0; i < v.strings.size(); ++i)
                out->cabstr.pElems[i + 2] = SysAllocString(v.strings[i].c_str());
            return S_OK;
        }
        default:
            return S_OK;  // VT_EMPTY
    }
}

std::wstring Describe(const Property& p) {
    const ValidValues& v = p.valid;
    std::wostringstream s;
    s << p.id << L" \"" << p.name << L"\" = " << ValueText(p.value.Get()) << L"  access " << Hex(v.access);
    switch (v.Kind()) {
        case WIA_PROP_RANGE:
            if (IsLongType(v.vt))
                s << L" range " << v.min << L".." << v.max << L" step " << v.step << L" nom " << v.nom;
            else
                s << L" range " << v.fmin << L".." << v.fmax << L" step " << v.fstep << L" nom " << v.fnom;
            break;
        case WIA_PROP_FLAG:
            s << L" flag bits " << Hex(v.validBits) << L" nom " << Hex(v.nom);
            break;
        case WIA_PROP_LIST: {
            s << L" list {";
            const wchar_t* sep = L"";
            for (LONG a : v.longs) { s << sep << a; sep = L", "; }
            for (double a : v.doubles) { s << sep << a; sep = L", "; }
            for (const GUID& g : v.guids) { s << sep << GuidText(g); sep = L", "; }
            for (const auto& a : v.strings) { s << sep << L'"' << a << L'"'; sep = L", "; }
            s << L"} nom ";
            if (IsLongType(v.vt)) s << v.nom;
            else if (IsFloatType(v.vt)) s << v.fnom;
            else if (v.vt == VT_CLSID) s << GuidText(v.guidNom);
            else s << L'"' << v.strNom << L'"';
            break;
        }
        default:
            break;
    }
    return s.str();
}

}  // namespace wiaservice
