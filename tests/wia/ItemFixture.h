// The minidriver's items as an application reaches them: a device object over the simulated
// scanner (monitor mode, as the service opens it), its IWiaMiniDrv handed to the WIA service
// stand-in, which builds the item tree and property stores and runs transfers as the service
// does. The driver library is bound here as well (the same module the minidriver loaded), so a
// case can look at the library's properties and read the scanner's own lines.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <sti.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/binding/SIFunctions.h"
#include "core/api/QuarnProps.h"
#include "standins/wiaservice/WiaService.h"
#include "tests/wia/DeviceFixture.h"

namespace wiatest {

// The Still Image device the service hands the minidriver: its lock is the driver's own.
class StiDeviceDouble : public IStiDevice {
public:
    // The pointer is kept without a reference of its own, so the device object must outlive any
    // lock call made through this double.
    explicit StiDeviceDouble(IStiUSD* usd) : usd_(usd) {}
    virtual ~StiDeviceDouble() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        // Every interface is refused, and the output is nulled as COM requires of a failed
        // QueryInterface.
        if (out != nullptr)
            *out = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed numbers instead of a count: no Release destroys the object, whose lifetime belongs to
    // the fixture that created it with new.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, LPCWSTR, DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCapabilities(PSTI_DEV_CAPS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStatus(PSTI_DEVICE_STATUS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeviceReset() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Diagnostic(LPSTI_DIAG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Escape(STI_RAW_CONTROL_CODE, LPVOID, DWORD, LPVOID, DWORD, LPDWORD) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetLastError(LPDWORD) override { return E_NOTIMPL; }
    // The timeout argument is dropped, because the driver's LockDevice takes none and applies its
    // own wait.
    HRESULT STDMETHODCALLTYPE LockDevice(DWORD) override { return usd_->LockDevice(); }
    HRESULT STDMETHODCALLTYPE UnLockDevice() override { return usd_->UnLockDevice(); }
    HRESULT STDMETHODCALLTYPE RawReadData(LPVOID, LPDWORD, LPOVERLAPPED) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RawWriteData(LPVOID, DWORD, LPOVERLAPPED) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RawReadCommand(LPVOID, LPDWORD, LPOVERLAPPED) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RawWriteCommand(LPVOID, DWORD, LPOVERLAPPED) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Subscribe(LPSTISUBSCRIBE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetLastNotificationData(LPSTINOTIFY) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnSubscribe() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetLastErrorInfo(STI_ERROR_INFO*) override { return E_NOTIMPL; }

private:
    IStiUSD* usd_;
};

// A VT_I4 value owns no memory, so the result can be copied about and dropped without
// PropVariantClear.
inline PROPVARIANT LongValue(LONG v)
{
    PROPVARIANT p;
    PropVariantInit(&p);
    p.vt = VT_I4;
    p.lVal = v;
    return p;
}

struct PropValue {
    PROPID id;
    LONG value;
};

// Valid values as the service reports them: range {min, nom, max, step}, list {count, nom,
// items...}, flag {nom, valid bits}.
struct Valid {
    ULONG access = 0;
    // Stays empty when a property has no valid values, which lets it compare equal to an empty
    // expected list.
    std::vector<LONG> values;
};

class WiaItems : public SimMinidriver {
protected:
    // Each step needs the one before it: the device, its minidriver interface, the lock double,
    // the library binding, then the tree built from them. The assertions stop at the first failure
    // and leave later members null, which TearDown allows for.
    void SetUp() override
    {
        SimMinidriver::SetUp();
        // A fatal failure or a skip in the base SetUp only returns from that function, so it has
        // to be checked here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        usd_ = OpenDevice(control_);
        ASSERT_NE(usd_, nullptr);
        ASSERT_EQ(usd_->QueryInterface(IID_IWiaMiniDrv, reinterpret_cast<void**>(&minidrv_)), S_OK);
        sti_ = new StiDeviceDouble(usd_);
        // Bound after the device was opened for monitoring, so the module is already loaded and
        // lib_ sees the same library state the minidriver works on.
        ASSERT_EQ(quarn::client::BindSIFunctions(si_, "QUARNLLD.DLL", lib_), quarn::client::BoundLibrary::Result::Bound);
        ASSERT_EQ(WiaSvcCreateDevice(L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000", &root_), S_OK);
        // Starts at -1 so that the 0 checked below must have been written by the call.
        LONG error = -1;
        ASSERT_EQ(WiaSvcInitializeDevice(root_, minidrv_, sti_, L"0000\\Root", 0, &error), S_OK);
        EXPECT_EQ(error, 0);
        ASSERT_EQ(WiaSvcGetChildItem(root_, 0, &feeder_), S_OK);
    }
    // Runs even when SetUp stopped halfway, hence the null checks. The tree goes first, while the
    // minidriver and the lock double it was given still exist. The interface reference goes before
    // the device's, so a final count of 0 shows that nobody else has kept one.
    void TearDown() override
    {
        if (root_ != nullptr) {
            EXPECT_EQ(WiaSvcDestroyDevice(root_), S_OK);
        }
        if (minidrv_ != nullptr)
            minidrv_->Release();
        if (usd_ != nullptr) {
            EXPECT_EQ(usd_->Release(), 0u);
        }
        delete sti_;
        si_.Free();
        SimMinidriver::TearDown();
    }

    // For properties stored as VT_I4 only; another type fails the check, and the value returned
    // then means nothing. A failed read likewise records a failure and does not stop the case.
    LONG Read(BYTE* item, PROPID id)
    {
        PROPSPEC spec;
        spec.ulKind = PRSPEC_PROPID;
        spec.propid = id;
        PROPVARIANT v;
        PropVariantInit(&v);
        LONG error = 0;
        EXPECT_EQ(WiaSvcReadProperties(item, 1, &spec, &v, &error), S_OK) << id;
        EXPECT_EQ(v.vt, VT_I4) << id;
        const LONG value = v.lVal;
        PropVariantClear(&v);
        return value;
    }
    GUID ReadGuid(BYTE* item, PROPID id)
    {
        PROPSPEC spec;
        spec.ulKind = PRSPEC_PROPID;
        spec.propid = id;
        PROPVARIANT v;
        PropVariantInit(&v);
        LONG error = 0;
        EXPECT_EQ(WiaSvcReadProperties(item, 1, &spec, &v, &error), S_OK) << id;
        GUID g = GUID_NULL;
        // The GUID lives in memory owned by the variant, so it is copied out before
        // PropVariantClear frees it.
        if (v.vt == VT_CLSID && v.puuid != nullptr)
            g = *v.puuid;
        else
            ADD_FAILURE() << id << " is not a GUID (vt " << v.vt << ")";
        PropVariantClear(&v);
        return g;
    }
    // All the values go to the service in a single call, so settings that depend on each other can
    // be changed together. The result is returned rather than checked, which lets a case expect a
    // refusal.
    HRESULT Write(BYTE* item, const std::vector<PropValue>& values)
    {
        std::vector<PROPSPEC> specs(values.size());
        std::vector<PROPVARIANT> vars(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            specs[i].ulKind = PRSPEC_PROPID;
            specs[i].propid = values[i].id;
            vars[i] = LongValue(values[i].value);
        }
        LONG error = 0;
        return WiaSvcWriteProperties(item, ULONG(values.size()), specs.data(), vars.data(), &error);
    }
    // Ranges and lists of signed values and vectors of unsigned ones are both turned into LONGs;
    // any other variant type leaves values empty. The elements are copied before the variant that
    // owns them is cleared.
    Valid ValidOf(BYTE* item, PROPID id)
    {
        Valid out;
        PROPVARIANT v;
        PropVariantInit(&v);
        EXPECT_EQ(WiaSvcGetPropertyAttributes(item, id, &out.access, &v), S_OK) << id;
        if (v.vt == (VT_VECTOR | VT_I4))
            out.values.assign(v.cal.pElems, v.cal.pElems + v.cal.cElems);
        else if (v.vt == (VT_VECTOR | VT_UI4))
            out.values.assign(v.caul.pElems, v.caul.pElems + v.caul.cElems);
        PropVariantClear(&v);
        return out;
    }

    // The current value of a library property, whatever its container.
    int32_t LibInt(int16_t id)
    {
        SIProperty p = {};
        p.id = id;
        EXPECT_EQ(lib_.SI_GetProperty(&p), SI_OK) << id;
        // The container decides where the current value sits: slot 4 for a range, slot 1 for a
        // list, slot 0 otherwise. Reading slot 0 of a range or list would give some other part of
        // the record.
        const int slot = p.container == SI_CONTAINER_RANGE ? 4 : p.container == SI_CONTAINER_LIST ? 1 : 0;
        int32_t v;
        std::memcpy(&v, &p.slots[slot], sizeof v);
        return v;
    }
    // Hands back the whole record, for cases that need the container or its other slots as well as
    // the current value.
    SIProperty LibRecord(int16_t id)
    {
        SIProperty p = {};
        p.id = id;
        EXPECT_EQ(lib_.SI_GetProperty(&p), SI_OK) << id;
        return p;
    }

    // The device keeps a reference to this control, which is a plain member and so is destroyed
    // only after TearDown has released the device.
    ControlDouble control_;
    IStiUSD* usd_ = nullptr;
    IWiaMiniDrv* minidrv_ = nullptr;
    StiDeviceDouble* sti_ = nullptr;
    quarn::client::BoundLibrary si_;
    quarn::client::SIFunctions lib_;
    BYTE* root_ = nullptr;
    BYTE* feeder_ = nullptr;
};

}  // namespace wiatest
