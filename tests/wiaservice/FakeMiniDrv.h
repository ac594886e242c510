// A minidriver of the tests' own for the service stand-in: a root folder with one image item,
// a small feeder property table, validation and transfers the case can replace, and counts of
// what the service called.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "sdk/wia/WiaServices.h"
#include "standins/wiaservice/WiaService.h"

namespace wiasvctest {

// ulKind decides which member of the PROPSPEC union is read, so it is set along with propid. The
// result owns no memory.
inline PROPSPEC Spec(PROPID id) {
    PROPSPEC s;
    s.ulKind = PRSPEC_PROPID;
    s.propid = id;
    return s;
}

// PropVariantInit empties the whole variant before the type and value go in. A VT_I4 holds its
// value inline, so the result needs no PropVariantClear.
inline PROPVARIANT Long(LONG v) {
    PROPVARIANT p;
    PropVariantInit(&p);
    p.vt = VT_I4;
    p.lVal = v;
    return p;
}

// WIA_PROP_RANGE in the access flags is what makes ValidVal.Range the valid member of the union.
// The arguments run min, nominal, max, step, so Range(access, 1, 2550, 2550, 1) has its nominal
// value at the maximum.
inline WIA_PROPERTY_INFO Range(ULONG access, LONG min, LONG nom, LONG max, LONG step) {
    WIA_PROPERTY_INFO i;
    ZeroMemory(&i, sizeof i);
    i.lAccessFlags = access | WIA_PROP_RANGE;
    i.vt = VT_I4;
    i.ValidVal.Range.Min = min;
    i.ValidVal.Range.Nom = nom;
    i.ValidVal.Range.Max = max;
    i.ValidVal.Range.Inc = step;
    return i;
}

// pList points into the caller's vector. The vector must stay alive and keep its size for as long
// as the returned structure is used. vt tells the reader that the bytes behind pList are LONGs.
inline WIA_PROPERTY_INFO List(ULONG access, LONG nom, std::vector<LONG>& items) {
    WIA_PROPERTY_INFO i;
    ZeroMemory(&i, sizeof i);
    i.lAccessFlags = access | WIA_PROP_LIST;
    i.vt = VT_I4;
    i.ValidVal.List.cNumList = static_cast<LONG>(items.size());
    i.ValidVal.List.Nom = nom;
    i.ValidVal.List.pList = reinterpret_cast<BYTE*>(items.data());
    return i;
}

// GUIDs have their own union member, ListGuid, which goes with VT_CLSID. The vector is borrowed
// here as it is in List.
inline WIA_PROPERTY_INFO GuidList(ULONG access, const GUID& nom, std::vector<GUID>& items) {
    WIA_PROPERTY_INFO i;
    ZeroMemory(&i, sizeof i);
    i.lAccessFlags = access | WIA_PROP_LIST;
    i.vt = VT_CLSID;
    i.ValidVal.ListGuid.cNumList = static_cast<LONG>(items.size());
    i.ValidVal.ListGuid.Nom = nom;
    i.ValidVal.ListGuid.pList = items.data();
    return i;
}

// bits is a mask: a value is valid when it sets no bit outside it. With the feeder's 0x30007, the
// value 0x3 fits and 0x8 does not.
inline WIA_PROPERTY_INFO Flag(ULONG access, LONG nom, LONG bits) {
    WIA_PROPERTY_INFO i;
    ZeroMemory(&i, sizeof i);
    i.lAccessFlags = access | WIA_PROP_FLAG;
    i.vt = VT_I4;
    i.ValidVal.Flag.Nom = nom;
    i.ValidVal.Flag.ValidBits = bits;
    return i;
}

inline WIA_PROPERTY_INFO None(ULONG access, VARTYPE vt = VT_I4) {
    WIA_PROPERTY_INFO i;
    ZeroMemory(&i, sizeof i);
    i.lAccessFlags = access | WIA_PROP_NONE;
    i.vt = vt;
    return i;
}

// The feeder's geometry unless a case changes it: 850 pixels of 24 bits, 100 lines, 300 dpi.
constexpr LONG kPixels = 850;
// At 24 bits a pixel, kPixels makes 850 * 3 = 2550 bytes a line. The horizontal extent in
// InitFeeder is also 2550, but that is a separate literal and does not follow kPixels.
constexpr LONG kLines = 100;

// The test owns this object and COM reference counts do not end its life, so it must outlive each
// FakeDevice made over it. The item tree is built at the first session and kept for later ones,
// and the call counts add up across sessions.
class FakeMiniDrv final : public IWiaMiniDrv {
public:
    // The tree is unlinked while the driver's own reference still holds the root, and that
    // reference is dropped afterwards. root_ is null when no session was ever initialised.
    ~FakeMiniDrv() {
        if (root_) {
            root_->UnlinkItemTree(WiaItemTypeDisconnected);
            root_->Release();
        }
    }

    // Replaceable behaviour. validate runs inside drvValidateItemProperties with a property
    // context made for the changed properties; the default only checks the valid values.
    std::function<HRESULT(BYTE*, WIA_PROPERTY_CONTEXT*)> validate;
    // Runs inside drvAcquireItemData once the call has been counted and lastTransfer filled. Left
    // empty, the transfer returns S_OK and produces no data.
    std::function<HRESULT(BYTE*, PMINIDRV_TRANSFER_CONTEXT)> acquire;
    // A failure code here ends drvInitItemProperties before the driver adds any property. A
    // success code has no effect, because only FAILED is tested.
    HRESULT initPropertiesResult = S_OK;

    int freedContexts = 0, readCalls = 0, writeCalls = 0, acquireCalls = 0, locks = 0, unlocks = 0, uninits = 0;
    // One entry for each drvInitItemProperties call, in call order, including calls that then
    // fail. The pointers are borrowed and go stale when the device is destroyed.
    std::vector<BYTE*> propertyInits;
    // A shallow copy, so the pointers inside it belong to the caller of the transfer.
    MINIDRV_TRANSFER_CONTEXT lastTransfer = {};  // as drvAcquireItemData received it

    // No reference is added for the pointer handed out, in line with the fixed counts of AddRef
    // and Release below.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IWiaMiniDrv)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Constant results: a balanced or unbalanced Release cannot delete the object, which lets
    // tests keep it on the stack or as a fixture member.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE drvInitializeWia(BYTE*, LONG, BSTR, BSTR rootFullItemName, IUnknown*, IUnknown*,
                                               IWiaDrvItem** rootItem, IUnknown** inner, LONG* devErr) override {
        *inner = nullptr;
        *devErr = 0;
        // The tree is made only once. A second session over the same driver gets the same root
        // item, whatever name it passes.
        if (!root_) {
            BSTR name = SysAllocString(L"Root");
            HRESULT hr = wiasCreateDrvItem(WiaItemTypeFolder | WiaItemTypeRoot | WiaItemTypeDevice, name,
                                           rootFullItemName, this, 24, nullptr, &root_);
            SysFreeString(name);
            if (FAILED(hr))
                return hr;
            // The feeder's full name extends the root's: 0000\Root becomes 0000\Root\Feeder.
            std::wstring full = std::wstring(rootFullItemName) + L"\\Feeder";
            BSTR feederName = SysAllocString(L"Feeder");
            BSTR feederFull = SysAllocString(full.c_str());
            IWiaDrvItem* feeder = nullptr;
            hr = wiasCreateDrvItem(WiaItemTypeImage | WiaItemTypeFile | WiaItemTypeDevice, feederName, feederFull, this,
                                   24, nullptr, &feeder);
            SysFreeString(feederName);
            SysFreeString(feederFull);
            if (FAILED(hr))
                return hr;
            hr = feeder->AddItemToFolder(root_);
            // The local reference goes whether or not the item was added. After a successful add
            // the tree keeps the feeder alive.
            feeder->Release();
            if (FAILED(hr))
                return hr;
        }
        *rootItem = root_;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE drvInitItemProperties(BYTE* context, LONG, LONG* devErr) override {
        *devErr = 0;
        // Recorded ahead of the failure check, so a test can see which items were reached even
        // when initPropertiesResult makes the call fail.
        propertyInits.push_back(context);
        if (FAILED(initPropertiesResult))
            return initPropertiesResult;
        LONG type = 0;
        HRESULT hr = wiasGetItemType(context, &type);
        // The root gets no properties from this driver and returns S_OK here; only the feeder goes
        // on to InitFeeder.
        if (FAILED(hr) || (type & WiaItemTypeRoot))
            return hr;
        return InitFeeder(context);
    }

    HRESULT STDMETHODCALLTYPE drvValidateItemProperties(BYTE* context, LONG, ULONG count, const PROPSPEC* specs,
                                                        LONG* devErr) override {
        *devErr = 0;
        // No dependent properties are named, so the context holds the written properties and the
        // standard dependents. It is freed on both the accepting and the refusing path.
        WIA_PROPERTY_CONTEXT props;
        HRESULT hr = wiasCreatePropContext(count, const_cast<PROPSPEC*>(specs), 0, nullptr, &props);
        if (FAILED(hr))
            return hr;
        if (validate)
            hr = validate(context, &props);
        // The valid values are checked after the hook, so limits the hook has just changed already
        // apply. Only the properties in specs are checked, not others the hook wrote. A hook that
        // fails skips this check, and its result is returned.
        if (SUCCEEDED(hr))
            hr = wiasValidateItemProperties(context, count, specs);
        wiasFreePropContext(&props);
        return hr;
    }

    HRESULT STDMETHODCALLTYPE drvWriteItemProperties(BYTE*, LONG, PMINIDRV_TRANSFER_CONTEXT, LONG* devErr) override {
        *devErr = 0;
        ++writeCalls;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE drvReadItemProperties(BYTE*, LONG, ULONG, const PROPSPEC*, LONG* devErr) override {
        *devErr = 0;
        ++readCalls;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE drvAcquireItemData(BYTE* context, LONG, PMINIDRV_TRANSFER_CONTEXT transfer,
                                                 LONG* devErr) override {
        *devErr = 0;
        ++acquireCalls;
        // Copied before acquire runs, so it shows what the service passed in and not what the hook
        // made of it.
        lastTransfer = *transfer;
        return acquire ? acquire(context, transfer) : S_OK;
    }
    HRESULT STDMETHODCALLTYPE drvLockWiaDevice(BYTE*, LONG, LONG*) override {
        ++locks;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE drvUnLockWiaDevice(BYTE*, LONG, LONG*) override {
        ++unlocks;
        return S_OK;
    }
    // The entry points that answer E_NOTIMPL leave their output arguments unwritten, so a caller
    // has to look at the result first.
    HRESULT STDMETHODCALLTYPE drvAnalyzeItem(BYTE*, LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE drvGetDeviceErrorStr(LONG, LONG, LPOLESTR*, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE drvDeviceCommand(BYTE*, LONG, const GUID*, IWiaDrvItem**, LONG*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE drvGetCapabilities(BYTE*, LONG, LONG*, WIA_DEV_CAP_DRV**, LONG*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE drvDeleteItem(BYTE*, LONG, LONG*) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE drvFreeDrvItemContext(LONG, BYTE*, LONG*) override {
        ++freedContexts;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE drvGetWiaFormatInfo(BYTE*, LONG, LONG* count, WIA_FORMAT_INFO** formats,
                                                  LONG* devErr) override {
        // Static because the caller receives a bare pointer to the table. Each format belongs to
        // one media type, which is how wiasUpdateValidFormat can move the format from MEMORYBMP to
        // BMP when the media type becomes TYMED_FILE.
        static WIA_FORMAT_INFO info[2] = {{WiaImgFmt_MEMORYBMP, TYMED_CALLBACK}, {WiaImgFmt_BMP, TYMED_FILE}};
        *count = 2;
        *formats = info;
        *devErr = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE drvNotifyPnpEvent(const GUID*, BSTR, ULONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE drvUnInitializeWia(BYTE*) override {
        // The tree is kept here; root_ is released only in the destructor.
        ++uninits;
        return S_OK;
    }

private:
    // Registers names, then values, then attributes. ids, names, values and attrs are matched by
    // index alone, so a new property has to go in at the same place in all four.
    HRESULT InitFeeder(BYTE* context) {
        // Static because List and GuidList keep pointers into these vectors. They are shared by
        // all drivers in the process, so a test must not alter them. formats starts with the one
        // format that suits the initial TYMED_CALLBACK.
        static std::vector<LONG> resolutions{75, 150, 300, 600};
        static std::vector<LONG> dataTypes{0, 2, 3};
        static std::vector<LONG> tymeds{TYMED_CALLBACK, TYMED_FILE};
        static std::vector<GUID> formats{WiaImgFmt_MEMORYBMP};
        PROPID ids[] = {WIA_IPS_XRES, WIA_IPS_YRES, WIA_IPS_XEXTENT, WIA_IPA_DATATYPE, WIA_IPA_DEPTH,
                        WIA_IPS_CUR_INTENT, WIA_IPA_PIXELS_PER_LINE, WIA_IPA_NUMBER_OF_LINES, WIA_IPA_TYMED,
                        WIA_IPA_FORMAT, WIA_IPA_MIN_BUFFER_SIZE, WIA_IPA_COMPRESSION};
        LPOLESTR names[] = {const_cast<LPOLESTR>(L"Horizontal Resolution"), const_cast<LPOLESTR>(L"Vertical Resolution"),
                            const_cast<LPOLESTR>(L"Horizontal Extent"), const_cast<LPOLESTR>(L"Data Type"),
                            const_cast<LPOLESTR>(L"Bits Per Pixel"), const_cast<LPOLESTR>(L"Current Intent"),
                            const_cast<LPOLESTR>(L"Pixels Per Line"), const_cast<LPOLESTR>(L"Number of Lines"),
                            const_cast<LPOLESTR>(L"Media Type"), const_cast<LPOLESTR>(L"Format"),
                            const_cast<LPOLESTR>(L"Buffer Size"), const_cast<LPOLESTR>(L"Compression")};
        // Counted from ids alone. A values or attrs array with fewer entries would still compile
        // and be padded with zeros, and a shorter names array would be read past its end.
        const LONG n = sizeof ids / sizeof ids[0];
        HRESULT hr = wiasSetItemPropNames(context, n, ids, names);
        if (FAILED(hr))
            return hr;
        GUID memoryBmp = WiaImgFmt_MEMORYBMP;
        PROPVARIANT values[n] = {Long(300), Long(300), Long(2550), Long(3), Long(24), Long(0), Long(kPixels),
                                 Long(kLines), Long(TYMED_CALLBACK), Long(0), Long(65536), Long(0)};
        // Index 9 is WIA_IPA_FORMAT, filled with Long(0) as a placeholder and retagged here. puuid
        // points at a local, so this array must not go through PropVariantClear, which would try
        // to free it.
        values[9].vt = VT_CLSID;
        values[9].puuid = &memoryBmp;
        std::vector<PROPSPEC> specs;
        for (PROPID id : ids)
            specs.push_back(Spec(id));
        if (FAILED(hr = wiasWriteMultiple(context, n, specs.data(), values)))
            return hr;
        WIA_PROPERTY_INFO attrs[n] = {List(WIA_PROP_RW, 300, resolutions), List(WIA_PROP_RW, 300, resolutions),
                                      Range(WIA_PROP_RW, 1, 2550, 2550, 1), List(WIA_PROP_RW, 3, dataTypes),
                                      None(WIA_PROP_READ), Flag(WIA_PROP_RW, 0, 0x30007),
                                      None(WIA_PROP_READ), None(WIA_PROP_READ), List(WIA_PROP_RW, TYMED_CALLBACK, tymeds),
                                      GuidList(WIA_PROP_RW, WiaImgFmt_MEMORYBMP, formats), None(WIA_PROP_READ),
                                      None(WIA_PROP_READ)};
        return wiasSetItemPropAttribs(context, n, specs.data(), attrs);
    }

    // The driver's own reference to the tree; null until drvInitializeWia has created the root.
    IWiaDrvItem* root_ = nullptr;
};

// One device session over a FakeMiniDrv: the root and the feeder contexts.
class FakeDevice {
public:
    // Each step runs only if the one before returned S_OK. If creation fails, initResult stays
    // E_FAIL; if initialisation fails, root is still set and feeder stays null.
    explicit FakeDevice(FakeMiniDrv& driver) : driver_(driver) {
        LONG devErr = 0;
        if (WiaSvcCreateDevice(L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000", &root) == S_OK &&
            (initResult = WiaSvcInitializeDevice(root, &driver_, nullptr, L"0000\\Root", 0, &devErr)) == S_OK)
            WiaSvcGetChildItem(root, 0, &feeder);
    }
    // The root is destroyed even after a failed initialisation. Both context pointers are dead
    // from here on, and the driver is called back while this runs.
    ~FakeDevice() {
        if (root)
            WiaSvcDestroyDevice(root);
    }
    BYTE* root = nullptr;
    BYTE* feeder = nullptr;
    HRESULT initResult = E_FAIL;

private:
    FakeMiniDrv& driver_;
};

// The read's result is dropped, so -12345 is what a caller sees when the property cannot be read.
// Tests use it as the expected value for a missing property.
inline LONG ReadLong(BYTE* context, PROPID id) {
    LONG v = -12345;
    wiasReadPropLong(context, id, &v, nullptr, TRUE);
    return v;
}

}  // namespace wiasvctest
