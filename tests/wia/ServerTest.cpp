// The minidriver's COM server without a scanner: the class object, the factory, aggregation
// and reference counting, and what a device object that was never initialised answers.
#include "tests/wia/DeviceFixture.h"

#include <winioctl.h>
#include <usbscan.h>

#include "sdk/wia/WiaMiniDrv.h"

namespace {

using namespace wiatest;

// An outer object that aggregates the driver: it counts what the driver forwards to it.
class Outer : public IUnknown {
public:
    // Refuses every interface, even ones the driver has, so a refusal together with a raised count
    // shows that a query was passed on to this object.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        ++queries;
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The object lives on the test's stack, so Release only counts and never deletes. The count
    // starts at 1 for the test itself, and a balanced run brings it back there.
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return ULONG(--references); }
    LONG references = 1;
    int queries = 0;
};

using ServerTest = Minidriver;

TEST_F(ServerTest, ClassObjectArguments)
{
    // Starts as a non-null value, so the null check after the refused class proves that the server
    // cleared it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject_(kDriverClass, IID_IClassFactory, nullptr), E_INVALIDARG);
    // An interface id serves here as a class id the server does not know.
    EXPECT_EQ(getClassObject_(IID_IUnknown, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(getClassObject_(kDriverClass, IID_IStiUSD, &object), E_NOINTERFACE);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(getClassObject_(kDriverClass, IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(canUnloadNow_(), S_FALSE) << "a factory is alive";
    // Zero means the request handed over exactly one reference, with none kept elsewhere.
    EXPECT_EQ(unknown->Release(), 0u);
}

TEST_F(ServerTest, FactoryQueriesAndCounts)
{
    void* object = nullptr;
    EXPECT_EQ(factory_->QueryInterface(IID_IClassFactory, nullptr), E_INVALIDARG);
    EXPECT_EQ(factory_->QueryInterface(IID_IStiUSD, &object), E_NOINTERFACE);
    ASSERT_EQ(factory_->QueryInterface(IID_IUnknown, &object), S_OK);
    // IUnknown comes back as the factory's own pointer, so the added reference can be given back
    // through factory_. The count falls from 2 to 1, which is the fixture's reference.
    EXPECT_EQ(object, static_cast<void*>(factory_));
    EXPECT_EQ(factory_->Release(), 1u);
    // Each lock is paired with an unlock, so the test leaves no lock on the server.
    EXPECT_EQ(factory_->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory_->LockServer(FALSE), S_OK);
}

TEST_F(ServerTest, CreateInstanceByInterfaceAndOuter)
{
    Outer outer;
    struct Case {
        const char* what;
        bool aggregated;
        const IID* iid;
        HRESULT expected;
    };
    // COM lets an aggregating caller ask only for IUnknown at creation. The same two device
    // interfaces that succeed alone must therefore fail with an outer object, and IUnknown must
    // succeed both ways.
    const Case cases[] = {
        {"IStiUSD", false, &IID_IStiUSD, S_OK},
        {"IWiaMiniDrv", false, &IID_IWiaMiniDrv, S_OK},
        {"IUnknown", false, &IID_IUnknown, S_OK},
        {"IClassFactory", false, &IID_IClassFactory, E_NOINTERFACE},
        {"aggregated IStiUSD", true, &IID_IStiUSD, CLASS_E_NOAGGREGATION},
        {"aggregated IWiaMiniDrv", true, &IID_IWiaMiniDrv, CLASS_E_NOAGGREGATION},
        {"aggregated IUnknown", true, &IID_IUnknown, S_OK},
    };
    for (const Case& c : cases) {
        // A non-null start value makes the null check of the failing cases meaningful: the factory
        // has to write the pointer even when it refuses.
        IUnknown* object = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(factory_->CreateInstance(c.aggregated ? &outer : nullptr, *c.iid, reinterpret_cast<void**>(&object)),
                  c.expected)
            << c.what;
        if (c.expected == S_OK) {
            ASSERT_NE(object, nullptr);
            // In the aggregated case this Release reaches the driver's own count, not the outer
            // object's. That is why it ends at 0 while outer.references is still 1 after the loop.
            EXPECT_EQ(object->Release(), 0u) << c.what << ": the caller's is the only reference";
        } else {
            EXPECT_EQ(object, nullptr) << c.what;
        }
    }
    // A null result pointer is E_POINTER here, while the QueryInterface calls and the class object
    // answer E_INVALIDARG.
    EXPECT_EQ(factory_->CreateInstance(nullptr, IID_IStiUSD, nullptr), E_POINTER);
    EXPECT_EQ(outer.references, 1);
}

TEST_F(ServerTest, AggregatedFacesCountOnTheOuterObject)
{
    Outer outer;
    // With an outer object, the IUnknown handed out is the inner, non-delegating one. It is held
    // under its own type so that the calls below name which count they use.
    INonDelegatingUnknown* inner = nullptr;
    ASSERT_EQ(factory_->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    IStiUSD* usd = nullptr;
    ASSERT_EQ(inner->NonDelegatingQueryInterface(IID_IStiUSD, reinterpret_cast<void**>(&usd)), S_OK);
    EXPECT_EQ(outer.references, 2) << "the face's reference is the outer object's";
    // The outer count runs 1, 2 after the query for the face, 3 after this AddRef, and back to 1
    // after the two releases.
    usd->AddRef();
    EXPECT_EQ(outer.references, 3);
    void* other = nullptr;
    // The driver does implement IWiaMiniDrv, so E_NOINTERFACE can only be the outer object's
    // answer.
    EXPECT_EQ(usd->QueryInterface(IID_IWiaMiniDrv, &other), E_NOINTERFACE) << "asked of the outer object";
    EXPECT_EQ(outer.queries, 1);
    usd->Release();
    usd->Release();
    EXPECT_EQ(outer.references, 1);
    EXPECT_EQ(inner->NonDelegatingQueryInterface(IID_IStiUSD, nullptr), E_INVALIDARG);
    // Comes last because it destroys the driver object. The face's references never touched this
    // count, so the creator's single one is left to drop.
    EXPECT_EQ(inner->NonDelegatingRelease(), 0u);
}

TEST_F(ServerTest, FacesOfOneObjectReachEachOther)
{
    IStiUSD* usd = NewDevice();
    ASSERT_NE(usd, nullptr);
    IWiaMiniDrv* minidrv = nullptr;
    ASSERT_EQ(usd->QueryInterface(IID_IWiaMiniDrv, reinterpret_cast<void**>(&minidrv)), S_OK);
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    ASSERT_EQ(usd->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a)), S_OK);
    ASSERT_EQ(minidrv->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b)), S_OK);
    // COM requires the same IUnknown pointer from every interface of an object, which is how
    // callers tell whether two interfaces belong together.
    EXPECT_EQ(a, b) << "one identity";
    void* none = nullptr;
    EXPECT_EQ(minidrv->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    // Four references are out by now: usd, minidrv, a and b. They share one count, so the releases
    // answer 3, 2, 1 and finally 0, whichever face is used.
    EXPECT_EQ(a->Release(), 3u);
    EXPECT_EQ(b->Release(), 2u);
    EXPECT_EQ(minidrv->Release(), 1u);
    EXPECT_EQ(canUnloadNow_(), S_FALSE) << "a device object is alive";
    EXPECT_EQ(usd->Release(), 0u);
}

// A device object that never opened its port or library: every call answers, none crashes.
TEST_F(ServerTest, UninitialisedDeviceAnswersEveryCall)
{
    IStiUSD* usd = NewDevice();
    ASSERT_NE(usd, nullptr);
    // The refused call leaves the object uninitialised, which is the state the table below needs.
    EXPECT_EQ(usd->Initialize(nullptr, 2, nullptr), E_INVALIDARG);
    BYTE buffer[8] = {};
    DWORD count = sizeof buffer;
    DWORD returned = 0;
    STI_DEVICE_STATUS status = {};
    // The caller states the structure's size before passing it in.
    status.dwSize = sizeof status;
    STINOTIFY notify = {};
    STI_ERROR_INFO info = {};
    STI_USD_CAPS caps = {};
    IO_BLOCK block = {};
    struct Case {
        const char* what;
        // Holds the result itself, not a call to make later. The calls run in table order while
        // the array is being built, before the loop compares anything.
        HRESULT got;
        HRESULT expected;
    };
    // Bad arguments are reported ahead of the missing device: Escape 0x1002 gives E_INVALIDARG for
    // an out size of 0, and kNotReady once it has a byte of room and a count.
    const Case cases[] = {
        {"GetCapabilities(null)", usd->GetCapabilities(nullptr), E_INVALIDARG},
        {"GetCapabilities", usd->GetCapabilities(&caps), S_OK},
        {"GetStatus(null)", usd->GetStatus(nullptr), E_INVALIDARG},
        {"Diagnostic(null)", usd->Diagnostic(nullptr), E_INVALIDARG},
        {"DeviceReset", usd->DeviceReset(), kNotReady},
        {"Escape calibrate", usd->Escape(0x1001, nullptr, 0, nullptr, 0, nullptr), kNotReady},
        {"Escape paper, no out buffer", usd->Escape(0x1002, nullptr, 0, nullptr, 1, &returned), E_INVALIDARG},
        {"Escape paper, out size 0", usd->Escape(0x1002, nullptr, 0, buffer, 0, &returned), E_INVALIDARG},
        {"Escape paper, no count", usd->Escape(0x1002, nullptr, 0, buffer, 1, nullptr), E_INVALIDARG},
        {"Escape paper", usd->Escape(0x1002, nullptr, 0, buffer, 1, &returned), kNotReady},
        {"Escape pass-through", usd->Escape(IOCTL_RESET_PIPE, buffer, 4, nullptr, 0, &returned), kNotReady},
        {"GetLastError(null)", usd->GetLastError(nullptr), E_INVALIDARG},
        {"GetLastErrorInfo(null)", usd->GetLastErrorInfo(nullptr), E_INVALIDARG},
        {"GetLastErrorInfo", usd->GetLastErrorInfo(&info), S_OK},
        {"LockDevice", usd->LockDevice(), kNotReady},
        {"UnLockDevice", usd->UnLockDevice(), kNotReady},
        {"RawReadData", usd->RawReadData(buffer, &count, nullptr), kNotReady},
        {"RawWriteData", usd->RawWriteData(buffer, 1, nullptr), kNotReady},
        {"RawReadCommand", usd->RawReadCommand(&block, &count, nullptr), kNotReady},
        {"RawWriteCommand", usd->RawWriteCommand(&block, 0, nullptr), kNotReady},
        {"SetNotificationHandle", usd->SetNotificationHandle(INVALID_HANDLE_VALUE), S_OK},
        {"GetNotificationData(null)", usd->GetNotificationData(nullptr), E_INVALIDARG},
        {"GetNotificationData", usd->GetNotificationData(&notify), kNoMoreItems},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
    // Filled by the GetCapabilities call in the table, so it can be checked only after the array
    // is built.
    EXPECT_EQ(caps.dwVersion, 2u);
    EXPECT_EQ(caps.dwGenericCaps, 1u) << "notifications, no polling";
    EXPECT_EQ(info.dwVendorError, 0u);
    EXPECT_EQ(info.szExtendedErrorText[0], L'\0');

    // The event state alone needs no library: no event pending, no handle.
    status.StatusMask = STI_DEVSTATUS_EVENTS_STATE;
    // A non-zero start value shows that GetStatus writes the field and does not just leave it
    // alone.
    status.dwEventHandlingState = 0x1234;
    EXPECT_EQ(usd->GetStatus(&status), S_OK);
    EXPECT_EQ(status.dwEventHandlingState, 0u);
    EXPECT_EQ(usd->Release(), 0u);
}

TEST_F(ServerTest, InitializeWithoutDeviceControlTakesNothing)
{
    IStiUSD* usd = NewDevice();
    ASSERT_NE(usd, nullptr);
    // The version matches the other test's and the key is a real one, so the null device control
    // is the argument left to refuse.
    EXPECT_EQ(usd->Initialize(nullptr, 2, HKEY_CURRENT_USER), E_INVALIDARG);
    // OpenMutexA opens an existing mutex and never makes one, so the probe cannot create what it
    // looks for. Names are shared between processes, so another holder of this mutex would fail
    // the check too.
    HANDLE lock = OpenMutexA(SYNCHRONIZE, FALSE, "TARVIKSTIU_MUTEX");
    EXPECT_EQ(lock, nullptr) << "no named object made before the argument is checked";
    // EXPECT_EQ lets the test go on after a failure, so a handle that was opened still has to be
    // closed.
    if (lock)
        CloseHandle(lock);
    EXPECT_EQ(usd->Release(), 0u);
}

}  // namespace
