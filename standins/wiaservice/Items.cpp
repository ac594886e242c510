// Application items, their properties, and the wias* functions a minidriver reads and writes them with.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <set>

#include "sdk/wia/WiaServices.h"
#include "standins/wiaservice/Service.h"
#include "standins/wiaservice/WiaService.h"

namespace wiaservice {
namespace {

// A context given to the minidriver is the address of one of these items. FindItem accepts an
// address only while it is in this set. Guarded by Lock().
std::set<ServiceItem*>& LiveItems() {
    static std::set<ServiceItem*> items;
    return items;
}

// Holds its own copies of the strings, so an event outlives the BSTRs it was queued with.
struct QueuedEvent {
    GUID guid;
    std::wstring deviceId;
    std::wstring fullItemName;
};

// First in, first out: wiasQueueEvent adds at the back and WiaSvcTakeQueuedEvent takes from the
// front, both under the lock.
std::deque<QueuedEvent>& Events() {
    static std::deque<QueuedEvent> events;
    return events;
}

// The caller holds the lock. A null root makes the item its own root, which is what the later
// tests of root->root against root rely on. The tree owns the item until DestroyTree deletes it.
ServiceItem* NewItem(ServiceItem* root, ServiceItem* parent) {
    auto* item = new ServiceItem;
    item->root = root ? root : item;
    item->parent = parent;
    if (parent)
        parent->children.push_back(item);
    LiveItems().insert(item);
    return item;
}

void SetProperty(ServiceItem* item, PROPID id, const wchar_t* name, const PROPVARIANT& value) {
    Property& p = item->props.Obtain(id);
    p.name = name;
    p.value.Set(value);
}

void SetLong(ServiceItem* item, PROPID id, const wchar_t* name, LONG v) {
    PROPVARIANT pv;
    pv.vt = VT_I4;
    pv.lVal = v;
    SetProperty(item, id, name, pv);
}

void SetString(ServiceItem* item, PROPID id, const wchar_t* name, const std::wstring& v) {
    PROPVARIANT pv;
    pv.vt = VT_BSTR;
    pv.bstrVal = CopyBstr(v);
    SetProperty(item, id, name, pv);
    // The BSTR belongs to this function and goes here, so the property must have its own copy by
    // now.
    SysFreeString(pv.bstrVal);
}

// The properties the service itself keeps on every item, before the minidriver adds its own.
void AddServiceProperties(ServiceItem* item) {
    // Needs drvItem to be set already. The values are taken once, when the application items are
    // built.
    SetString(item, WIA_IPA_ITEM_NAME, L"Item Name", item->drvItem->Name());
    SetString(item, WIA_IPA_FULL_ITEM_NAME, L"Full Item Name", item->drvItem->FullName());
    SetLong(item, WIA_IPA_ITEM_FLAGS, L"Item Flags", item->drvItem->Flags());
}

// Makes the application items below item for its driver item's children, depth first.
void MirrorChildren(ServiceItem* item, std::vector<ServiceItem*>* made) {
    // Each application item keeps one reference on its driver item, given back through
    // DestroyTree's list. A parent enters made before its descendants, so drvInitItemProperties
    // later runs on parents first.
    for (DriverItem* c : item->drvItem->Children()) {
        ServiceItem* child = NewItem(item->root, item);
        c->AddRef();
        child->drvItem = c;
        AddServiceProperties(child);
        made->push_back(child);
        MirrorChildren(child, made);
    }
}

// Deletes the application items, children before parent, but hands their driver items to the
// caller. Releasing them here would call the minidriver's drvFreeDrvItemContext while the lock is
// held.
void DestroyTree(ServiceItem* item, std::vector<DriverItem*>* release) {
    for (ServiceItem* c : item->children)
        DestroyTree(c, release);
    // A root that was created but not initialized has no driver item yet.
    if (item->drvItem)
        release->push_back(item->drvItem);
    LiveItems().erase(item);
    delete item;
}

// The value a read of id sees: the current one, or the one before the application's write.
const Property* Lookup(ServiceItem* item, PROPID id, bool old) {
    // The earlier store exists only during an application write. If a write takes a resolution
    // from 300 to 600, old gives 300 and the current value is 600. Outside a write, or for a
    // property added during it, both are the current value.
    if (old && item->before)
        if (const Property* p = item->before->Find(id))
            return p;
    return item->props.Find(id);
}

// The frame shared by the typed reads. take runs under the lock and gets references into the
// property store, so it must copy what it wants to keep.
template <typename Take>
HRESULT ReadProp(BYTE* context, PROPID id, BOOL mustExist, Take take) {
    Guard g(Lock());
    ServiceItem* item = FindItem(context);
    if (!item)
        return E_INVALIDARG;
    const Property* now = Lookup(item, id, false);
    // A property without a value counts as missing. That is an error if the caller insists on it
    // and S_FALSE if not, with the outputs not set by take in either case.
    if (!now || now->value.Get().vt == VT_EMPTY)
        return mustExist ? E_INVALIDARG : S_FALSE;
    // Cannot be null: Lookup falls back to the current store, where the property was just found.
    const Property* old = Lookup(item, id, true);
    return take(now->value.Get(), old->value.Get());
}

// Remembers the property so that WiaSvcGetRefusedProperty can name it. Callers pass 0 for a spec
// given by name that matches nothing.
HRESULT Refuse(ServiceItem* item, PROPID id) {
    item->refused = id;
    return E_INVALIDARG;
}

// The standard properties whose changes a minidriver's validation follows, when it names none.
const PROPID kDefaultContext[] = {
    WIA_IPS_CUR_INTENT, WIA_IPS_XRES, WIA_IPS_YRES, WIA_IPS_XPOS, WIA_IPS_YPOS, WIA_IPS_XEXTENT, WIA_IPS_YEXTENT,
    WIA_IPA_DATATYPE, WIA_IPA_DEPTH, WIA_IPA_FORMAT, WIA_IPA_TYMED, WIA_IPA_PREFERRED_FORMAT,
    WIA_IPA_PIXELS_PER_LINE, WIA_IPA_NUMBER_OF_LINES, WIA_IPA_BYTES_PER_LINE, WIA_IPA_CHANNELS_PER_PIXEL,
    WIA_IPA_BITS_PER_CHANNEL, WIA_IPA_ITEM_SIZE, WIA_IPA_COMPRESSION, WIA_IPS_PHOTOMETRIC_INTERP,
    WIA_IPS_BRIGHTNESS, WIA_IPS_CONTRAST, WIA_IPS_THRESHOLD, WIA_DPS_DOCUMENT_HANDLING_SELECT, WIA_DPS_PAGES,
};

// Gives the position in both parallel arrays, or -1. The context must have passed UsableContext.
LONG ContextIndex(PROPID id, const WIA_PROPERTY_CONTEXT* context) {
    for (ULONG i = 0; i < context->cProps; ++i)
        if (context->pProps[i] == id)
            return static_cast<LONG>(i);
    return -1;
}

// An empty context may have null arrays; one with entries needs both.
bool UsableContext(const WIA_PROPERTY_CONTEXT* context) {
    return context && (context->cProps == 0 || (context->pProps && context->pChanged));
}

}  // namespace

// The address is only compared with the set until it is known to be live, so a stale or foreign
// context is not read. The caller must hold the lock for as long as it uses the result, since
// another thread could destroy the item.
ServiceItem* FindItem(BYTE* context) {
    auto* item = reinterpret_cast<ServiceItem*>(context);
    return item && LiveItems().count(item) ? item : nullptr;
}

}  // namespace wiaservice

using namespace wiaservice;

// ---- Items -------------------------------------------------------------------------------------

extern "C" HRESULT __stdcall wiasGetDrvItem(BYTE* wiasContext, IWiaDrvItem** item) {
    if (!item)
        return E_INVALIDARG;
    Guard g(Lock());
    ServiceItem* it = FindItem(wiasContext);
    *item = it ? it->drvItem : nullptr;  // no reference, as the service hands it out
    // A root that is not initialized yet has no driver item, and that gives E_INVALIDARG as well.
    return *item ? S_OK : E_INVALIDARG;
}

extern "C" HRESULT __stdcall wiasGetRootItem(BYTE* wiasContext, BYTE** rootContext) {
    if (!rootContext)
        return E_INVALIDARG;
    Guard g(Lock());
    ServiceItem* it = FindItem(wiasContext);
    *rootContext = it ? reinterpret_cast<BYTE*>(it->root) : nullptr;
    return it ? S_OK : E_INVALIDARG;
}

extern "C" HRESULT __stdcall wiasGetItemType(BYTE* wiasContext, LONG* type) {
    if (!type)
        return E_INVALIDARG;
    Guard g(Lock());
    ServiceItem* it = FindItem(wiasContext);
    // Asks the driver item for its flags now, instead of reading the WIA_IPA_ITEM_FLAGS property
    // stored when the item was built.
    if (!it || !it->drvItem)
        return E_INVALIDARG;
    *type = it->drvItem->Flags();
    return S_OK;
}

// ---- Reading and writing properties ------------------------------------------------------------

extern "C" HRESULT __stdcall wiasReadPropLong(BYTE* wiasContext, PROPID id, LONG* value, LONG* oldValue,
                                             BOOL mustExist) {
    if (!value)
        return E_INVALIDARG;
    return ReadProp(wiasContext, id, mustExist, [&](const PROPVARIANT& now, const PROPVARIANT& old) {
        if (!IsLongType(now.vt))
            return DISP_E_TYPEMISMATCH;
        *value = LongValue(now);
        // If the earlier value was not a long, the current one stands in for it, so oldValue is
        // set whenever the read succeeds.
        if (oldValue)
            *oldValue = IsLongType(old.vt) ? LongValue(old) : *value;
        return S_OK;
    });
}

extern "C" HRESULT __stdcall wiasReadPropGuid(BYTE* wiasContext, PROPID id, GUID* value, GUID* oldValue,
                                             BOOL mustExist) {
    if (!value)
        return E_INVALIDARG;
    return ReadProp(wiasContext, id, mustExist, [&](const PROPVARIANT& now, const PROPVARIANT& old) {
        // A VT_CLSID variant holds a pointer to the GUID, so the pointer is checked too.
        if (now.vt != VT_CLSID || !now.puuid)
            return DISP_E_TYPEMISMATCH;
        *value = *now.puuid;
        if (oldValue)
            *oldValue = old.vt == VT_CLSID && old.puuid ? *old.puuid : *now.puuid;
        return S_OK;
    });
}

// Both strings are new BSTRs that the caller frees. They are cleared first, so a failed or S_FALSE
// read leaves nulls.
extern "C" HRESULT __stdcall wiasReadPropStr(BYTE* wiasContext, PROPID id, BSTR* value, BSTR* oldValue,
                                            BOOL mustExist) {
    if (!value)
        return E_INVALIDARG;
    *value = nullptr;
    if (oldValue)
        *oldValue = nullptr;
    return ReadProp(wiasContext, id, mustExist, [&](const PROPVARIANT& now, const PROPVARIANT& old) {
        // A null string pointer is read as an empty string, so a null result here means the
        // variant is not a string at all.
        auto text = [](const PROPVARIANT& v) -> const wchar_t* {
            if (v.vt == VT_BSTR)
                return v.bstrVal ? v.bstrVal : L"";
            if (v.vt == VT_LPWSTR)
                return v.pwszVal ? v.pwszVal : L"";
            return nullptr;
        };
        if (!text(now))
            return DISP_E_TYPEMISMATCH;
        *value = SysAllocString(text(now));
        if (!*value)
            return E_OUTOFMEMORY;
        if (oldValue)
            *oldValue = SysAllocString(text(old) ? text(old) : text(now));
        return S_OK;
    });
}

// The minidriver's way to write: it checks neither access rights nor valid values, as
// WiaSvcWriteProperties does for an application. An id new to the item gets its property here.
extern "C" HRESULT __stdcall wiasWriteMultiple(BYTE* wiasContext, ULONG count, PROPSPEC* propSpecs,
                                              PROPVARIANT* values) {
    if (count && (!propSpecs || !values))
        return E_INVALIDARG;
    Guard g(Lock());
    ServiceItem* item = FindItem(wiasContext);
    if (!item)
        return E_INVALIDARG;
    // All or nothing: every spec must name a property (a name must be known; an id may be new).
    for (ULONG i = 0; i < count; ++i) {
        // A spec by name must match an existing property, because a name alone gives no id to make
        // one with. Specs of a kind other than name or id are refused.
        if (propSpecs[i].ulKind == PRSPEC_LPWSTR ? !item->props.FindByName(propSpecs[i].lpwstr)
                                                 : propSpecs[i].ulKind != PRSPEC_PROPID)
            return E_INVALIDARG;
    }
    for (ULONG i = 0; i < count; ++i) {
        // FindByName cannot give null here: the first loop found the name and the lock is still
        // held.
        Property& p = propSpecs[i].ulKind == PRSPEC_PROPID ? item->props.Obtain(propSpecs[i].propid)
                                                           : *item->props.FindByName(propSpecs[i].lpwstr);
        HRESULT hr = p.value.Set(values[i]);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

extern "C" HRESULT __stdcall wiasWritePropLong(BYTE* wiasContext, PROPID id, LONG value) {
    PROPSPEC spec;
    spec.ulKind = PRSPEC_PROPID;
    spec.propid = id;
    PROPVARIANT pv;
    pv.vt = VT_I4;
    pv.lVal = value;
    return wiasWriteMultiple(wiasContext, 1, &spec, &pv);
}

extern "C" HRESULT __stdcall wiasWritePropGuid(BYTE* wiasContext, PROPID id, GUID value) {
    PROPSPEC spec;
    spec.ulKind = PRSPEC_PROPID;
    spec.propid = id;
    PROPVARIANT pv;
    pv.vt = VT_CLSID;
    // Points at this function's own parameter, which lives through the call. The variant must not
    // be cleared, as that would free memory that was not allocated.
    pv.puuid = &value;
    return wiasWriteMultiple(wiasContext, 1, &spec, &pv);
}

extern "C" HRESULT __stdcall wiasWritePropStr(BYTE* wiasContext, PROPID id, BSTR value) {
    PROPSPEC spec;
    spec.ulKind = PRSPEC_PROPID;
    spec.propid = id;
    PROPVARIANT pv;
    pv.vt = VT_BSTR;
    // Borrowed from the caller, so it is not freed here.
    pv.bstrVal = value;
    return wiasWriteMultiple(wiasContext, 1, &spec, &pv);
}

extern "C" HRESULT __stdcall wiasSetItemPropNames(BYTE* wiasContext, LONG count, PROPID* ids, LPOLESTR* names) {
    if (count < 0 || (count && (!ids || !names)))
        return E_INVALIDARG;
    // Names are checked before the lock is taken and before anything is changed.
    for (LONG i = 0; i < count; ++i)
        if (!names[i] || !*names[i])
            return E_INVALIDARG;
    Guard g(Lock());
    ServiceItem* item = FindItem(wiasContext);
    if (!item)
        return E_INVALIDARG;
    for (LONG i = 0; i < count; ++i) {
        Property* other = item->props.FindByName(names[i]);
        // Giving a property the name it already has is allowed, since the ids match.
        if (other && other->id != ids[i])
            return E_INVALIDARG;  // one name, one property
    }
    // An id new to the item gets its property here, so names can be set before values are written.
    for (LONG i = 0; i < count; ++i)
        item->props.Obtain(ids[i]).name = names[i];
    return S_OK;
}

extern "C" HRESULT __stdcall wiasSetItemPropAttribs(BYTE* wiasContext, LONG count, PROPSPEC* propSpecs,
                                                   PWIA_PROPERTY_INFO attributes) {
    if (count < 0 || (count && (!propSpecs || !attributes)))
        return E_INVALIDARG;
    Guard g(Lock());
    ServiceItem* item = FindItem(wiasContext);
    if (!item)
        return E_INVALIDARG;
    // The new valid values are built aside and moved in only when every spec and attribute has
    // passed. If the third of five is bad, the first two keep their old ones.
    std::vector<ValidValues> made(count);
    std::vector<Property*> props(count);
    for (LONG i = 0; i < count; ++i) {
        props[i] = item->props.Resolve(propSpecs[i]);
        if (!props[i])
            return E_INVALIDARG;  // attributes belong to a property that exists
        HRESULT hr = MakeValidValues(attributes[i], &made[i]);
        if (FAILED(hr))
            return hr;
    }
    for (LONG i = 0; i < count; ++i)
        props[i]->valid = std::move(made[i]);
    return S_OK;
}

// Checks the values as they stand now, which during an application write are the application's new
// ones. It stops at the first failure and records that property. Success does not clear an earlier
// record.
extern "C" HRESULT __stdcall wiasValidateItemProperties(BYTE* wiasContext, ULONG count, const PROPSPEC* propSpecs) {
    if (count && !propSpecs)
        return E_INVALIDARG;
    Guard g(Lock());
    ServiceItem* item = FindItem(wiasContext);
    if (!item)
        return E_INVALIDARG;
    for (ULONG i = 0; i < count; ++i) {
        Property* p = item->props.Resolve(propSpecs[i]);
        // Specs given by name have no id to record, so 0 is kept for them.
        if (!p)
            return Refuse(item, propSpecs[i].ulKind == PRSPEC_PROPID ? propSpecs[i].propid : 0);
        if (FAILED(CheckValue(*p)))
            return Refuse(item, p->id);
    }
    return S_OK;
}

// ---- Property contexts -------------------------------------------------------------------------

extern "C" HRESULT __stdcall wiasCreatePropContext(ULONG specCount, PROPSPEC* propSpecs, ULONG propCount,
                                                  PROPID* props, WIA_PROPERTY_CONTEXT* context) {
    if (!context || (specCount && !propSpecs) || (propCount && !props))
        return E_INVALIDARG;
    // Cleared first so that a failed call leaves an empty context, which wiasFreePropContext
    // accepts.
    context->cProps = 0;
    context->pProps = nullptr;
    context->pChanged = nullptr;
    std::vector<PROPID> ids;
    std::vector<BOOL> changed;
    // Keeps each id once, and a mark of changed is not taken back. Specs {XRES} with props {XRES,
    // YRES} give XRES changed and YRES unchanged. The specs go in before the props, so the
    // application's properties come first.
    auto add = [&](PROPID id, BOOL isChanged) {
        auto at = std::find(ids.begin(), ids.end(), id);
        if (at == ids.end()) {
            ids.push_back(id);
            changed.push_back(isChanged);
        } else if (isChanged) {
            changed[at - ids.begin()] = TRUE;
        }
    };
    for (ULONG i = 0; i < specCount; ++i) {
        if (propSpecs[i].ulKind != PRSPEC_PROPID)
            return E_INVALIDARG;  // the service turns names into ids before a minidriver sees them
        add(propSpecs[i].propid, TRUE);
    }
    // A null props selects the default list. A pointer with a count of 0 adds nothing, so the
    // context then holds the specs' ids alone.
    if (props)
        for (ULONG i = 0; i < propCount; ++i)
            add(props[i], FALSE);
    else
        for (PROPID id : kDefaultContext)
            add(id, FALSE);
    // Room for at least one entry, so that an empty context has real arrays too and a null from
    // CoTaskMemAlloc clearly means out of memory.
    const size_t n = ids.size() ? ids.size() : 1;
    context->pProps = static_cast<PROPID*>(CoTaskMemAlloc(n * sizeof(PROPID)));
    context->pChanged = static_cast<BOOL*>(CoTaskMemAlloc(n * sizeof(BOOL)));
    // One of the two may have succeeded. CoTaskMemFree ignores null, so the same cleanup serves
    // both cases.
    if (!context->pProps || !context->pChanged) {
        wiasFreePropContext(context);
        return E_OUTOFMEMORY;
    }
    std::copy(ids.begin(), ids.end(), context->pProps);
    std::copy(changed.begin(), changed.end(), context->pChanged);
    // Set last, once both arrays hold the entries it counts.
    context->cProps = static_cast<ULONG>(ids.size());
    return S_OK;
}

// Frees the arrays, not the structure, which is the caller's. The context is left empty, so
// freeing it again does nothing.
extern "C" HRESULT __stdcall wiasFreePropContext(WIA_PROPERTY_CONTEXT* context) {
    if (!context)
        return E_INVALIDARG;
    CoTaskMemFree(context->pProps);
    CoTaskMemFree(context->pChanged);
    context->pProps = nullptr;
    context->pChanged = nullptr;
    context->cProps = 0;
    return S_OK;
}

extern "C" HRESULT __stdcall wiasIsPropChanged(PROPID id, WIA_PROPERTY_CONTEXT* context, BOOL* changed) {
    if (!changed || !UsableContext(context))
        return E_INVALIDARG;
    const LONG at = ContextIndex(id, context);
    // An id the context does not list is an error, not an unchanged property.
    if (at < 0)
        return E_INVALIDARG;
    *changed = context->pChanged[at];
    return S_OK;
}

extern "C" HRESULT __stdcall wiasSetPropChanged(PROPID id, WIA_PROPERTY_CONTEXT* context, BOOL changed) {
    if (!UsableContext(context))
        return E_INVALIDARG;
    const LONG at = ContextIndex(id, context);
    if (at < 0)
        return E_INVALIDARG;
    // Stores exactly TRUE or FALSE, whatever nonzero value came in.
    context->pChanged[at] = changed ? TRUE : FALSE;
    return S_OK;
}

namespace {

// The common part of the changed-value helpers: whether id changed, checked against its valid
// values when it did and validation is asked for.
HRESULT ChangedState(BYTE* wiasContext, WIA_PROPERTY_CONTEXT* context, BOOL noValidation, PROPID id, BOOL* changed) {
    // An id missing from the context fails here, before anything is validated.
    HRESULT hr = wiasIsPropChanged(id, context, changed);
    if (FAILED(hr))
        return hr;
    if (*changed && !noValidation) {
        PROPSPEC spec;
        spec.ulKind = PRSPEC_PROPID;
        spec.propid = id;
        // On failure this also records the property as the refused one.
        return wiasValidateItemProperties(wiasContext, 1, &spec);
    }
    return S_OK;
}

}  // namespace

namespace {

// The changed-value helpers differ only in the value's type, how it is read and where it goes in
// the record.
template <class T, class Read, class Store>
HRESULT GetChangedValue(BYTE* wiasContext, WIA_PROPERTY_CONTEXT* context, BOOL noValidation, PROPID id,
                        WIAS_CHANGED_VALUE_INFO* info, T none, Read read, VARTYPE vt, Store store) {
    // The value is read first, then the changed state, and info is filled last, so a failure
    // leaves it untouched. For a resolution written from 300 to 600 by the application, it gets
    // bChanged TRUE, Old 300 and Current 600.
    if (!info)
        return E_INVALIDARG;
    T now = none, old = none;
    HRESULT hr = read(wiasContext, id, &now, &old, TRUE);
    // The helpers need a real value, so a success code other than S_OK becomes an error too.
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_INVALIDARG;
    BOOL changed = FALSE;
    hr = ChangedState(wiasContext, context, noValidation, id, &changed);
    if (FAILED(hr))
        return hr;
    info->bChanged = changed;
    info->vt = vt;
    store(info->Old, old);
    store(info->Current, now);
    return S_OK;
}

}  // namespace

extern "C" HRESULT __stdcall wiasGetChangedValueLong(BYTE* wiasContext, WIA_PROPERTY_CONTEXT* context,
                                                    BOOL noValidation, PROPID id, WIAS_CHANGED_VALUE_INFO* info) {
    // The 0 is just the starting value of both longs, replaced by the read. The lambda picks the
    // union member that goes with VT_I4.
    return GetChangedValue<LONG>(wiasContext, context, noValidation, id, info, 0, wiasReadPropLong, VT_I4,
                                 [](auto& value, LONG v) { value.lVal = v; });
}

extern "C" HRESULT __stdcall wiasGetChangedValueGuid(BYTE* wiasContext, WIA_PROPERTY_CONTEXT* context,
                                                    BOOL noValidation, PROPID id, WIAS_CHANGED_VALUE_INFO* info) {
    // As for longs, with the GUID stored by value in the record even though the property's variant
    // holds a pointer.
    return GetChangedValue<GUID>(wiasContext, context, noValidation, id, info, GUID_NULL, wiasReadPropGuid, VT_CLSID,
                                 [](auto& value, const GUID& v) { value.guidVal = v; });
}

// Rebuilds the list of valid formats for the item's current media type, and moves the format
// itself if the list no longer holds it. The lock is not held while the minidriver is asked,
// because it may call back.
extern "C" HRESULT __stdcall wiasUpdateValidFormat(BYTE* wiasContext, WIA_PROPERTY_CONTEXT* context,
                                                  IWiaMiniDrv* miniDrv) {
    if (!miniDrv || !UsableContext(context))
        return E_INVALIDARG;
    LONG tymed = 0;
    HRESULT hr = wiasReadPropLong(wiasContext, WIA_IPA_TYMED, &tymed, nullptr, TRUE);
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_INVALIDARG;
    LONG count = 0, devErr = 0;
    WIA_FORMAT_INFO* formats = nullptr;
    // The array stays the minidriver's: it is read here and not freed.
    hr = miniDrv->drvGetWiaFormatInfo(wiasContext, 0, &count, &formats, &devErr);
    if (FAILED(hr))
        return hr;
    if (count < 0 || (count && !formats))
        return E_INVALIDARG;
    std::vector<GUID> valid;
    // If the media type is TYMED_FILE and the minidriver offers BMP by file, BMP by callback and
    // JPEG by file, valid becomes BMP, JPEG, in the minidriver's order.
    for (LONG i = 0; i < count; ++i)
        if (formats[i].lTymed == tymed)
            valid.push_back(formats[i].guidFormatID);
    if (valid.empty())
        return E_INVALIDARG;  // the minidriver offers no format for this media type

    GUID current = GUID_NULL;
    hr = wiasReadPropGuid(wiasContext, WIA_IPA_FORMAT, &current, nullptr, TRUE);
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_INVALIDARG;
    const bool keep = std::any_of(valid.begin(), valid.end(), [&](const GUID& g) { return IsEqualGUID(g, current); });
    // The current format stays nominal while it is listed. If it is JPEG and the list is BMP,
    // TIFF, the first entry, BMP, takes its place.
    const GUID nominal = keep ? current : valid.front();

    PROPSPEC spec;
    spec.ulKind = PRSPEC_PROPID;
    spec.propid = WIA_IPA_FORMAT;
    WIA_PROPERTY_INFO info;
    ZeroMemory(&info, sizeof info);
    {
        Guard g(Lock());
        // Looked up afresh, as the lock was free during the minidriver's call and the item may
        // have gone.
        ServiceItem* item = FindItem(wiasContext);
        Property* format = item ? item->props.Find(WIA_IPA_FORMAT) : nullptr;
        if (!format)
            return E_INVALIDARG;
        // Swaps the kind of valid values for a list and keeps the other access bits: read, write
        // and range becomes read, write and list.
        info.lAccessFlags = (format->valid.access & ~(WIA_PROP_NONE | WIA_PROP_RANGE | WIA_PROP_FLAG)) | WIA_PROP_LIST;
    }
    info.vt = VT_CLSID;
    info.ValidVal.ListGuid.cNumList = static_cast<LONG>(valid.size());
    info.ValidVal.ListGuid.Nom = nominal;
    // Points into the local vector, which must stay unchanged until wiasSetItemPropAttribs
    // returns.
    info.ValidVal.ListGuid.pList = valid.data();
    hr = wiasSetItemPropAttribs(wiasContext, 1, &spec, &info);
    if (FAILED(hr))
        return hr;
    // Done after the new list is in place, so the format written is one the property already
    // allows. The mark lets later helpers treat the format as changed although the application did
    // not write it.
    if (!keep) {
        hr = wiasWritePropGuid(wiasContext, WIA_IPA_FORMAT, nominal);
        if (FAILED(hr))
            return hr;
        wiasSetPropChanged(WIA_IPA_FORMAT, context, TRUE);  // absent from the context: nothing to mark
    }
    return S_OK;
}

// ---- Events and log text -----------------------------------------------------------------------

extern "C" HRESULT __stdcall wiasQueueEvent(BSTR deviceId, const GUID* eventGuid, BSTR fullItemName) {
    if (!deviceId || !eventGuid)
        return E_INVALIDARG;
    Guard g(Lock());
    // A missing item name is stored as an empty string.
    Events().push_back({*eventGuid, deviceId, fullItemName ? fullItemName : L""});
    return S_OK;
}

// Formats printf-style into a new BSTR that the caller frees. A null format, a formatting error or
// lack of memory gives null.
extern "C" BSTR __cdecl wiasFormatArgs(LPCSTR format, ...) {
    if (!format)
        return nullptr;
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses args up, so the second pass needs its own copy.
    va_copy(again, args);
    // Measures without writing, and n leaves out the ending null. "%d dpi" with 300 gives n = 7,
    // so the buffer takes 8 bytes.
    const int n = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    BSTR out = nullptr;
    if (n >= 0) {
        std::string text(static_cast<size_t>(n) + 1, '\0');
        vsnprintf(&text[0], text.size(), format, again);
        // The narrow text is read in the system's ANSI code page. n characters are converted
        // without the null, because SysAllocStringLen adds its own. Empty text gives an empty
        // BSTR, not null.
        const int w = MultiByteToWideChar(CP_ACP, 0, text.c_str(), n, nullptr, 0);
        out = SysAllocStringLen(nullptr, static_cast<UINT>(w));
        if (out && w)
            MultiByteToWideChar(CP_ACP, 0, text.c_str(), n, out, w);
    }
    va_end(again);
    return out;
}

// ---- The service side --------------------------------------------------------------------------

WIASVC_API HRESULT WiaSvcCreateDevice(LPCWSTR deviceId, BYTE** rootContext) {
    if (!rootContext)
        return E_INVALIDARG;
    *rootContext = nullptr;
    if (!deviceId)
        return E_INVALIDARG;
    Guard g(Lock());
    // With null for both arguments the new item is its own root. It has no driver item or
    // minidriver until WiaSvcInitializeDevice runs, and WiaSvcDestroyDevice frees it.
    ServiceItem* root = NewItem(nullptr, nullptr);
    root->deviceId = deviceId;
    SetString(root, WIA_DIP_DEV_ID, L"Unique Device ID", deviceId);
    *rootContext = reinterpret_cast<BYTE*>(root);
    return S_OK;
}

// Works in three steps: check the root and note the minidriver, let the minidriver build its
// driver items, then mirror them as application items and have their properties set up. The lock
// is dropped around the minidriver's calls, since it uses the wias functions from inside them.
WIASVC_API HRESULT WiaSvcInitializeDevice(BYTE* rootContext, IWiaMiniDrv* miniDrv, IUnknown* stiDevice,
                                                 LPCWSTR rootFullItemName, LONG flags, LONG* devErrVal) {
    LONG devErr = 0;
    if (devErrVal)
        *devErrVal = 0;
    if (!miniDrv || !rootFullItemName)
        return E_INVALIDARG;
    BSTR deviceId;
    {
        Guard g(Lock());
        ServiceItem* root = FindItem(rootContext);
        if (!root || root->root != root || root->initialized)
            return E_INVALIDARG;  // a root context, once
        root->miniDrv = miniDrv;
        // A copy of its own, because the root may go once the lock is dropped.
        deviceId = CopyBstr(root->deviceId);
    }
    BSTR fullName = SysAllocString(rootFullItemName);
    IWiaDrvItem* rootItem = nullptr;
    IUnknown* inner = nullptr;
    HRESULT hr = miniDrv->drvInitializeWia(rootContext, flags, deviceId, fullName, stiDevice, nullptr, &rootItem,
                                           &inner, &devErr);
    SysFreeString(deviceId);
    SysFreeString(fullName);
    if (inner)
        inner->Release();  // nothing here aggregates the minidriver
    // The minidriver's device error is passed on even when its call failed.
    if (devErrVal)
        *devErrVal = devErr;
    if (FAILED(hr))
        return hr;
    DriverItem* drvRoot = DriverItem::From(rootItem);
    if (!drvRoot)
        return E_FAIL;  // no root item, or one the service did not make
    std::vector<ServiceItem*> made;
    {
        Guard g(Lock());
        // The lock was free while the minidriver ran, so the root has to be found again.
        ServiceItem* root = FindItem(rootContext);
        if (!root)
            return E_INVALIDARG;
        drvRoot->AddRef();  // the root item the minidriver returns stays the minidriver's
        root->drvItem = drvRoot;
        // From here on WiaSvcDestroyDevice calls drvUnInitializeWia, even if setting up properties
        // fails below. If drvInitializeWia itself failed, it does not.
        root->initialized = true;
        AddServiceProperties(root);
        made.push_back(root);
        MirrorChildren(root, &made);
    }
    // Runs from the root downwards and stops at the first failure. The tree stays as built, and
    // the caller ends it with WiaSvcDestroyDevice.
    for (ServiceItem* item : made) {
        hr = miniDrv->drvInitItemProperties(reinterpret_cast<BYTE*>(item), 0, &devErr);
        if (devErrVal)
            *devErrVal = devErr;
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

WIASVC_API HRESULT WiaSvcDestroyDevice(BYTE* rootContext) {
    IWiaMiniDrv* miniDrv = nullptr;
    {
        Guard g(Lock());
        ServiceItem* root = FindItem(rootContext);
        if (!root || root->root != root)
            return E_INVALIDARG;
        // Stays null for a root that was not initialized, so the minidriver is not asked to undo
        // what it did not do.
        if (root->initialized)
            miniDrv = root->miniDrv;
    }
    // Called without the lock and before the tree is taken down, so the minidriver can still use
    // its contexts.
    if (miniDrv)
        miniDrv->drvUnInitializeWia(rootContext);
    std::vector<DriverItem*> release;
    {
        Guard g(Lock());
        // Found again because the lock was dropped; if the root has gone meanwhile there is
        // nothing left to destroy.
        ServiceItem* root = FindItem(rootContext);
        if (root)
            DestroyTree(root, &release);
    }
    // After the lock, because a last release calls the minidriver's drvFreeDrvItemContext.
    for (DriverItem* d : release)
        d->Release();
    return S_OK;
}

WIASVC_API HRESULT WiaSvcGetChildItem(BYTE* context, ULONG index, BYTE** child) {
    if (!child)
        return E_INVALIDARG;
    *child = nullptr;
    Guard g(Lock());
    ServiceItem* item = FindItem(context);
    if (!item)
        return E_INVALIDARG;
    // An index past the end gives S_FALSE, so a caller can count up from 0 until it sees that.
    if (index >= item->children.size())
        return S_FALSE;
    *child = reinterpret_cast<BYTE*>(item->children[index]);
    return S_OK;
}

WIASVC_API HRESULT WiaSvcFindItem(BYTE* rootContext, LPCWSTR fullItemName, BYTE** context) {
    if (!context || !fullItemName)
        return E_INVALIDARG;
    *context = nullptr;
    Guard g(Lock());
    ServiceItem* root = FindItem(rootContext);
    if (!root)
        return E_INVALIDARG;
    // Starts at the tree's root, so the context of an item further down works too.
    std::vector<ServiceItem*> walk{root->root};
    while (!walk.empty()) {
        ServiceItem* item = walk.back();
        walk.pop_back();
        // Full names are compared without regard to case. A root that is not initialized has no
        // driver item and is passed over.
        if (item->drvItem && _wcsicmp(item->drvItem->FullName().c_str(), fullItemName) == 0) {
            *context = reinterpret_cast<BYTE*>(item);
            return S_OK;
        }
        walk.insert(walk.end(), item->children.begin(), item->children.end());
    }
    return S_FALSE;
}

WIASVC_API HRESULT WiaSvcGetPropertyCount(BYTE* context, ULONG* count) {
    if (!count)
        return E_INVALIDARG;
    Guard g(Lock());
    ServiceItem* item = FindItem(context);
    if (!item)
        return E_INVALIDARG;
    *count = static_cast<ULONG>(item->props.All().size());
    return S_OK;
}

WIASVC_API HRESULT WiaSvcGetPropertyAt(BYTE* context, ULONG index, PROPID* id, BSTR* name) {
    if (!id)
        return E_INVALIDARG;
    if (name)
        *name = nullptr;
    Guard g(Lock());
    ServiceItem* item = FindItem(context);
    if (!item)
        return E_INVALIDARG;
    // The end of the list, as in WiaSvcGetChildItem, and not an error.
    if (index >= item->props.All().size())
        return S_FALSE;
    const Property& p = item->props.All()[index];
    *id = p.id;
    // The name is a copy that the caller frees.
    if (name)
        *name = CopyBstr(p.name);
    return S_OK;
}

// Lets the minidriver refresh the properties first, then copies them out. The minidriver is called
// without the lock so that it can write the new values.
WIASVC_API HRESULT WiaSvcReadProperties(BYTE* context, ULONG count, const PROPSPEC* specs, PROPVARIANT* values,
                                               LONG* devErrVal) {
    if (devErrVal)
        *devErrVal = 0;
    if (count && (!specs || !values))
        return E_INVALIDARG;
    // From here on the array can be cleared whatever the outcome.
    for (ULONG i = 0; i < count; ++i)
        PropVariantInit(&values[i]);
    IWiaMiniDrv* miniDrv;
    std::vector<PROPSPEC> ids;
    {
        Guard g(Lock());
        ServiceItem* item = FindItem(context);
        if (!item || !item->root->initialized)
            return E_INVALIDARG;
        miniDrv = item->root->miniDrv;
        for (ULONG i = 0; i < count; ++i) {
            Property* p = item->props.Resolve(specs[i]);
            // A spec that matches nothing is left out of the minidriver's list and its value stays
            // empty. With three specs and the second unknown, ids has two entries, values[1] is
            // VT_EMPTY and the call still succeeds.
            if (p) {
                PROPSPEC s;
                s.ulKind = PRSPEC_PROPID;
                s.propid = p->id;
                ids.push_back(s);
            }
        }
    }
    LONG devErr = 0;
    HRESULT hr = ids.empty() ? S_OK
                             : miniDrv->drvReadItemProperties(context, 0, static_cast<ULONG>(ids.size()), ids.data(),
                                                              &devErr);
    if (devErrVal)
        *devErrVal = devErr;
    if (FAILED(hr))
        return hr;
    Guard g(Lock());
    ServiceItem* item = FindItem(context);
    if (!item)
        return E_INVALIDARG;
    // Resolves the caller's specs again instead of using ids, whose positions shift when a spec
    // was left out.
    for (ULONG i = 0; i < count; ++i)
        if (Property* p = item->props.Resolve(specs[i])) {
            hr = PropVariantCopy(&values[i], &p->value.Get());
            if (FAILED(hr)) {
                // Frees the copies made so far; the entries not reached yet are still empty.
                FreePropVariantArray(count, values);
                return hr;
            }
        }
    return S_OK;
}

// Writes as a transaction: check all specs, save the store, put the values in, let the minidriver
// validate, then keep or restore. The minidriver sees both new and old values meanwhile.
WIASVC_API HRESULT WiaSvcWriteProperties(BYTE* context, ULONG count, const PROPSPEC* specs,
                                                const PROPVARIANT* values, LONG* devErrVal) {
    if (devErrVal)
        *devErrVal = 0;
    if (!count || !specs || !values)
        return E_INVALIDARG;
    IWiaMiniDrv* miniDrv;
    std::vector<PROPSPEC> ids(count);
    {
        Guard g(Lock());
        ServiceItem* item = FindItem(context);
        if (!item || !item->root->initialized)
            return E_INVALIDARG;
        // The saved store doubles as the sign that a write is under way.
        if (item->before)
            return E_FAIL;  // one application write at a time per item
        miniDrv = item->root->miniDrv;
        for (ULONG i = 0; i < count; ++i) {
            Property* p = item->props.Resolve(specs[i]);
            if (!p)
                return Refuse(item, specs[i].ulKind == PRSPEC_PROPID ? specs[i].propid : 0);
            // The property needs write access. The refused id is kept here directly because the
            // error differs from the one Refuse returns.
            if (!(p->valid.access & WIA_PROP_WRITE)) {
                item->refused = p->id;
                return E_ACCESSDENIED;
            }
            const VARTYPE have = p->value.Get().vt, give = values[i].vt;
            // The type must match the present value's, except that one long type may stand in for
            // another.
            if (have != give && !(IsLongType(have) && IsLongType(give)))
                return Refuse(item, p->id);
            ids[i].ulKind = PRSPEC_PROPID;
            ids[i].propid = p->id;
        }
        // Saved after all checks, so a refusal above has nothing to undo. From here Lookup can
        // find old values.
        item->before.reset(new PropertyStore(item->props));
        item->refused = 0;
        for (ULONG i = 0; i < count; ++i) {
            HRESULT hr = item->props.Find(ids[i].propid)->value.Set(values[i]);
            if (FAILED(hr)) {
                // Puts back the values already set in this loop, then ends the write so that the
                // next one is not turned away.
                item->props = *item->before;
                item->before.reset();
                return hr;
            }
        }
    }
    LONG devErr = 0;
    // The lock is free here: the minidriver reads old and new values and may adjust other
    // properties to fit.
    HRESULT hr = miniDrv->drvValidateItemProperties(context, 0, count, ids.data(), &devErr);
    if (devErrVal)
        *devErrVal = devErr;
    Guard g(Lock());
    ServiceItem* item = FindItem(context);
    if (!item)
        return E_INVALIDARG;
    if (FAILED(hr)) {
        // Restores the whole store, so changes the minidriver made during validation go too.
        item->props = *item->before;
        // If the minidriver failed without a property being recorded, the first one written is
        // named.
        if (!item->refused)
            item->refused = ids[0].propid;
    }
    // Needed on success as well: while the saved store remains, further writes to this item fail.
    item->before.reset();
    return hr;
}

WIASVC_API HRESULT WiaSvcGetPropertyAttributes(BYTE* context, PROPID id, ULONG* access,
                                                      PROPVARIANT* validValues) {
    if (!access || !validValues)
        return E_INVALIDARG;
    // Set up before the lookup, so the caller can clear it even when the property is not found.
    PropVariantInit(validValues);
    Guard g(Lock());
    ServiceItem* item = FindItem(context);
    Property* p = item ? item->props.Find(id) : nullptr;
    if (!p)
        return E_INVALIDARG;
    *access = p->valid.access;
    return ValidValuesVariant(p->valid, validValues);
}

WIASVC_API HRESULT WiaSvcDescribeProperty(BYTE* context, PROPID id, BSTR* text) {
    if (!text)
        return E_INVALIDARG;
    *text = nullptr;
    Guard g(Lock());
    ServiceItem* item = FindItem(context);
    Property* p = item ? item->props.Find(id) : nullptr;
    // A context that is not live and an id the item does not have give the same error.
    if (!p)
        return E_INVALIDARG;
    *text = CopyBstr(Describe(*p));
    return *text ? S_OK : E_OUTOFMEMORY;
}

WIASVC_API HRESULT WiaSvcGetRefusedProperty(BYTE* context, PROPID* id) {
    if (!id)
        return E_INVALIDARG;
    Guard g(Lock());
    ServiceItem* item = FindItem(context);
    if (!item)
        return E_INVALIDARG;
    *id = item->refused;
    // S_FALSE means that no id is recorded: either nothing was refused, or the spec refused was a
    // name that matched nothing. A write that passes its checks clears the record.
    return item->refused ? S_OK : S_FALSE;
}

WIASVC_API HRESULT WiaSvcTakeQueuedEvent(GUID* eventGuid, BSTR* deviceId, BSTR* fullItemName) {
    if (!eventGuid)
        return E_INVALIDARG;
    Guard g(Lock());
    // With no event waiting, the GUID is GUID_NULL and the two strings are not written.
    if (Events().empty()) {
        *eventGuid = GUID_NULL;
        return S_FALSE;
    }
    // Copied, not referenced, because pop_front destroys the entry.
    const QueuedEvent e = Events().front();
    Events().pop_front();
    *eventGuid = e.guid;
    if (deviceId)
        *deviceId = CopyBstr(e.deviceId);
    if (fullItemName)
        *fullItemName = CopyBstr(e.fullItemName);
    return S_OK;
}
