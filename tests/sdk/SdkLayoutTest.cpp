// The service calls the driver, and the driver calls the service, through these declarations
// alone: a record field or a method in the wrong place compiles everywhere and breaks only on
// Windows. The figures are the platform's on each architecture.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/platform/StillImage.h"
#include "sdk/sti/StiUsd.h"
#include "sdk/wia/WiaMiniDrv.h"
#include "sdk/wia/WiaServices.h"

namespace {

// Pointer size stands for the architecture. Records that hold pointers or handles choose their
// figure by it; a record with a single figure has to match on both.
constexpr bool k64 = sizeof(void*) == 8;

static_assert(sizeof(STI_USD_CAPS) == 8, "STI_USD_CAPS");
static_assert(sizeof(STI_DEVICE_STATUS) == 24, "STI_DEVICE_STATUS");
static_assert(offsetof(STI_DEVICE_STATUS, dwOnlineState) == 8, "STI_DEVICE_STATUS online state");
static_assert(offsetof(STI_DEVICE_STATUS, dwEventHandlingState) == 16, "STI_DEVICE_STATUS event state");
// A 4-byte size, a 16-byte GUID at 4 and 64 bytes of data from 20 make 84, with no padding on
// either architecture.
static_assert(sizeof(STINOTIFY) == 84, "STINOTIFY");
static_assert(offsetof(STINOTIFY, guidNotificationCode) == 4, "STINOTIFY guid");
static_assert(offsetof(STINOTIFY, abNotificationData) == 20, "STINOTIFY data");
// Three DWORDs and 255 wide characters take 12 + 510 = 522 bytes, rounded up to 524 for DWORD
// alignment. Narrow characters would give 268.
static_assert(sizeof(STI_ERROR_INFO) == 524, "STI_ERROR_INFO (wide)");
static_assert(offsetof(STI_DIAG, sErrorInfo) == 16, "STI_DIAG error info");

static_assert(sizeof(WIA_FORMAT_INFO) == 20, "WIA_FORMAT_INFO");
static_assert(offsetof(WIA_FORMAT_INFO, lTymed) == 16, "WIA_FORMAT_INFO tymed");
// On 64-bit the GUID pointer takes 8 bytes and the 4-byte flags are padded up to 16, so the three
// string pointers end at 40. On 32-bit nothing is padded: 4 + 4 + 3 * 4 = 20.
static_assert(sizeof(WIA_DEV_CAP_DRV) == (k64 ? 40 : 20), "WIA_DEV_CAP_DRV");
static_assert(offsetof(WIA_DEV_CAP_DRV, wszName) == (k64 ? 16 : 8), "WIA_DEV_CAP_DRV name");
static_assert(offsetof(WIA_DEV_CAP_DRV, wszIcon) == (k64 ? 32 : 16), "WIA_DEV_CAP_DRV icon");
// The union holds doubles, so it starts at 8 on both architectures.
static_assert(sizeof(WIA_PROPERTY_INFO) == 40, "WIA_PROPERTY_INFO");
static_assert(offsetof(WIA_PROPERTY_INFO, vt) == 4, "WIA_PROPERTY_INFO vt");
static_assert(offsetof(WIA_PROPERTY_INFO, ValidVal) == 8, "WIA_PROPERTY_INFO valid values");
// The union's alternatives overlay one another from 8, so the nominal, which follows one 4-byte
// minimum, lands at 12.
static_assert(offsetof(WIA_PROPERTY_INFO, ValidVal.Range.Nom) == 12, "WIA_PROPERTY_INFO range nominal");
static_assert(offsetof(WIA_PROPERTY_INFO, ValidVal.List.pList) == 16, "WIA_PROPERTY_INFO list");
// The GUID list has a 4-byte count at 8 and a 16-byte nominal at 12, ending at 28. A 32-bit
// pointer fits right there; a 64-bit one needs 8-byte alignment and moves to 32.
static_assert(offsetof(WIA_PROPERTY_INFO, ValidVal.ListGuid.pList) == (k64 ? 32 : 28), "WIA_PROPERTY_INFO guid list");
static_assert(offsetof(WIA_PROPERTY_INFO, ValidVal.Flag.ValidBits) == 12, "WIA_PROPERTY_INFO flag bits");
static_assert(sizeof(WIAS_CHANGED_VALUE_INFO) == 40, "WIAS_CHANGED_VALUE_INFO");
// Two 4-byte fields, then the old and the current value in unions as large as a GUID: 8 + 16 = 24,
// and 24 + 16 = 40 on both architectures.
static_assert(offsetof(WIAS_CHANGED_VALUE_INFO, Current) == 24, "WIAS_CHANGED_VALUE_INFO current");
// A 4-byte count and two pointers: 4 + 2 * 4 = 12, or 8 + 2 * 8 = 24 once the count is padded to
// pointer alignment.
static_assert(sizeof(WIA_PROPERTY_CONTEXT) == (k64 ? 24 : 12), "WIA_PROPERTY_CONTEXT");

// The service checks lSize against 144 in a 64-bit process.
static_assert(sizeof(MINIDRV_TRANSFER_CONTEXT) == (k64 ? 144 : 120), "MINIDRV_TRANSFER_CONTEXT");
// Seven 4-byte fields come first, so the GUID starts at 28 and ends at 44.
static_assert(offsetof(MINIDRV_TRANSFER_CONTEXT, guidFormatID) == 28, "transfer format");
static_assert(offsetof(MINIDRV_TRANSFER_CONTEXT, tymed) == 44, "transfer tymed");
static_assert(offsetof(MINIDRV_TRANSFER_CONTEXT, hFile) == 48, "transfer file");
// The file handle is pointer-sized, so the two layouts part here: 48 + 8 = 56 against 48 + 4 = 52.
// Each later pointer-sized member widens the gap by another 4.
static_assert(offsetof(MINIDRV_TRANSFER_CONTEXT, cbOffset) == (k64 ? 56 : 52), "transfer offset");
static_assert(offsetof(MINIDRV_TRANSFER_CONTEXT, lBufferSize) == (k64 ? 60 : 56), "transfer buffer size");
static_assert(offsetof(MINIDRV_TRANSFER_CONTEXT, pTransferBuffer) == (k64 ? 80 : 72), "transfer buffer");
static_assert(offsetof(MINIDRV_TRANSFER_CONTEXT, bTransferDataCB) == (k64 ? 88 : 76), "transfer callback flag");
static_assert(offsetof(MINIDRV_TRANSFER_CONTEXT, bClassDrvAllocBuf) == (k64 ? 92 : 80), "transfer buffer owner");
static_assert(offsetof(MINIDRV_TRANSFER_CONTEXT, pIWiaMiniDrvCallBack) == (k64 ? 104 : 88), "transfer callback");
// Five pointer-sized members have put the layouts 20 bytes apart by now, 112 against 92. Only
// 4-byte fields follow, so the gap holds until the end, where alignment pads the 64-bit record
// from 140 to 144.
static_assert(offsetof(MINIDRV_TRANSFER_CONTEXT, lImageSize) == (k64 ? 112 : 92), "transfer image size");
static_assert(offsetof(MINIDRV_TRANSFER_CONTEXT, lHeaderSize) == (k64 ? 116 : 96), "transfer header size");
static_assert(offsetof(MINIDRV_TRANSFER_CONTEXT, lItemSize) == (k64 ? 120 : 100), "transfer item size");

// A pointer to a virtual member holds 1 + the method's byte offset in the vtable in its first word.
template <typename Method>
size_t SlotOf(Method method)
{
    // The copy below takes a whole word out of the pointer, so a narrower representation would be
    // read past its end. The encoding relied on is that of the Itanium C++ ABI, used by GCC and by
    // Clang for MinGW targets.
    static_assert(sizeof(Method) >= sizeof(uintptr_t), "pointer to member too small");
    uintptr_t word = 0;
    memcpy(&word, &method, sizeof(word));
    // Slot 3 is stored as 1 + 3 * 8 = 25 on 64-bit and as 13 on 32-bit; both come back as 3. A
    // method that is not virtual stores its address instead, which yields a number far from a real
    // slot.
    return (word - 1) / sizeof(void*);
}

// One row of a slot table: the first figure comes from the declaration as compiled, the second is
// written by hand, and the name labels a failure.
struct SlotCase {
    const char* method;
    size_t actual;
    // Counted from 0, with inherited methods included: an interface derived from IUnknown has its
    // own first method in slot 3.
    size_t expected;
};

void ExpectSlots(const SlotCase* cases, size_t count)
{
    // The check does not stop at a mismatch. A missing or extra declaration shifts the methods
    // after it, and the rows that fail show where the shift begins.
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(cases[i].actual, cases[i].expected) << cases[i].method;
    }
}

// Builds one row, with a label such as "IStiUSD::GetStatus". Taking the address this way needs a
// name that is not overloaded in the interface.
#define SLOT(type, name, slot) {#type "::" #name, SlotOf(&type::name), slot}

// Slots not listed are still counted, since a method dropped between two rows moves the later one;
// two unlisted neighbours of the same kind could swap unseen. The same name may have different
// slots: GetLastErrorInfo is 18 in IStiUSD but 19 in IStiDevice.
TEST(SdkLayout, StillImageMethodsSitInTheServicesSlots)
{
    const SlotCase cases[] = {
        SLOT(IStiUSD, Initialize, 3),         SLOT(IStiUSD, GetStatus, 5),
        SLOT(IStiUSD, Escape, 8),             SLOT(IStiUSD, LockDevice, 10),
        SLOT(IStiUSD, UnLockDevice, 11),      SLOT(IStiUSD, RawReadData, 12),
        SLOT(IStiUSD, RawWriteCommand, 15),   SLOT(IStiUSD, SetNotificationHandle, 16),
        SLOT(IStiUSD, GetNotificationData, 17), SLOT(IStiUSD, GetLastErrorInfo, 18),
        SLOT(IStiDeviceControl, Initialize, 3), SLOT(IStiDeviceControl, RawDeviceControl, 8),
        SLOT(IStiDeviceControl, GetMyDevicePortName, 10), SLOT(IStiDeviceControl, GetMyDeviceOpenMode, 12),
        SLOT(IStiDeviceControl, WriteToErrorLog, 13),
        SLOT(IStiDevice, Escape, 8),          SLOT(IStiDevice, LockDevice, 10),
        SLOT(IStiDevice, UnLockDevice, 11),   SLOT(IStiDevice, RawReadCommand, 14),
        SLOT(IStiDevice, RawWriteCommand, 15), SLOT(IStiDevice, GetLastErrorInfo, 19),
        SLOT(IStillImage, GetDeviceList, 4),  SLOT(IStillImage, CreateDevice, 6),
        SLOT(IStillImage, GetDeviceValue, 7), SLOT(IStillImage, SetDeviceValue, 8),
        SLOT(IStillImage, WriteToErrorLog, 17),
    };
    ExpectSlots(cases, sizeof(cases) / sizeof(cases[0]));
}

// INonDelegatingUnknown does not derive from IUnknown, so its own three methods fill slots 0 to 2,
// while the other interfaces here start their own at 3.
TEST(SdkLayout, WiaMethodsSitInTheServicesSlots)
{
    const SlotCase cases[] = {
        SLOT(IWiaMiniDrv, drvInitializeWia, 3),      SLOT(IWiaMiniDrv, drvAcquireItemData, 4),
        SLOT(IWiaMiniDrv, drvInitItemProperties, 5), SLOT(IWiaMiniDrv, drvValidateItemProperties, 6),
        SLOT(IWiaMiniDrv, drvWriteItemProperties, 7), SLOT(IWiaMiniDrv, drvLockWiaDevice, 9),
        SLOT(IWiaMiniDrv, drvGetDeviceErrorStr, 12), SLOT(IWiaMiniDrv, drvDeviceCommand, 13),
        SLOT(IWiaMiniDrv, drvGetCapabilities, 14),   SLOT(IWiaMiniDrv, drvGetWiaFormatInfo, 17),
        SLOT(IWiaMiniDrv, drvNotifyPnpEvent, 18),    SLOT(IWiaMiniDrv, drvUnInitializeWia, 19),
        SLOT(IWiaDrvItem, GetItemFlags, 3),          SLOT(IWiaDrvItem, GetDeviceSpecContext, 4),
        SLOT(IWiaDrvItem, AddItemToFolder, 7),       SLOT(IWiaDrvItem, UnlinkItemTree, 8),
        SLOT(IWiaDrvItem, DumpItemData, 15),
        SLOT(IWiaMiniDrvCallBack, MiniDrvCallback, 3),
        SLOT(IWiaLog, InitializeLog, 3),             SLOT(IWiaLog, Log, 5),
        SLOT(INonDelegatingUnknown, NonDelegatingQueryInterface, 0),
        SLOT(INonDelegatingUnknown, NonDelegatingRelease, 2),
    };
    ExpectSlots(cases, sizeof(cases) / sizeof(cases[0]));
}

// A minidriver that records which method the service reached.
class RecordingDriver : public IStiUSD, public IWiaMiniDrv {
public:
    // Id of the last method reached, 0 before the first call. For IStiUSD the id is the slot minus
    // 2, for IWiaMiniDrv the slot plus 18, so the two ranges do not overlap and a call into the
    // wrong vtable shows.
    int called = 0;
    // The LONG argument of drvGetCapabilities, kept to show that arguments arrive in their places
    // as well as the call.
    LONG flags = 0;
    // Borrowed from the caller and only compared, not read or freed.
    STINOTIFY* notify = nullptr;

    // One override serves the IUnknown part of both bases. The test gets its interface pointers by
    // conversion, so refusing each query costs nothing.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override { *object = nullptr; return E_NOINTERFACE; }
    // Fixed counts, because the object lives on the test's stack and must not delete itself.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE Initialize(PSTIDEVICECONTROL, DWORD, HKEY) override { return Mark(1); }
    HRESULT STDMETHODCALLTYPE GetCapabilities(PSTI_USD_CAPS) override { return Mark(2); }
    HRESULT STDMETHODCALLTYPE GetStatus(PSTI_DEVICE_STATUS) override { return Mark(3); }
    HRESULT STDMETHODCALLTYPE DeviceReset() override { return Mark(4); }
    HRESULT STDMETHODCALLTYPE Diagnostic(LPSTI_DIAG) override { return Mark(5); }
    HRESULT STDMETHODCALLTYPE Escape(STI_RAW_CONTROL_CODE, LPVOID, DWORD, LPVOID, DWORD, LPDWORD) override { return Mark(6); }
    HRESULT STDMETHODCALLTYPE GetLastError(LPDWORD) override { return Mark(7); }
    HRESULT STDMETHODCALLTYPE LockDevice() override { return Mark(8); }
    HRESULT STDMETHODCALLTYPE UnLockDevice() override { return Mark(9); }
    HRESULT STDMETHODCALLTYPE RawReadData(LPVOID, LPDWORD, LPOVERLAPPED) override { return Mark(10); }
    HRESULT STDMETHODCALLTYPE RawWriteData(LPVOID, DWORD, LPOVERLAPPED) override { return Mark(11); }
    HRESULT STDMETHODCALLTYPE RawReadCommand(LPVOID, LPDWORD, LPOVERLAPPED) override { return Mark(12); }
    HRESULT STDMETHODCALLTYPE RawWriteCommand(LPVOID, DWORD, LPOVERLAPPED) override { return Mark(13); }
    HRESULT STDMETHODCALLTYPE SetNotificationHandle(HANDLE) override { return Mark(14); }
    HRESULT STDMETHODCALLTYPE GetNotificationData(LPSTINOTIFY value) override { notify = value; return Mark(15); }
    HRESULT STDMETHODCALLTYPE GetLastErrorInfo(STI_ERROR_INFO*) override { return Mark(16); }

    // The ids jump from 16 to 21 where the second interface begins.
    HRESULT STDMETHODCALLTYPE drvInitializeWia(BYTE*, LONG, BSTR, BSTR, IUnknown*, IUnknown*, IWiaDrvItem**,
                                               IUnknown**, LONG*) override { return Mark(21); }
    HRESULT STDMETHODCALLTYPE drvAcquireItemData(BYTE*, LONG, PMINIDRV_TRANSFER_CONTEXT, LONG*) override { return Mark(22); }
    HRESULT STDMETHODCALLTYPE drvInitItemProperties(BYTE*, LONG, LONG*) override { return Mark(23); }
    HRESULT STDMETHODCALLTYPE drvValidateItemProperties(BYTE*, LONG, ULONG, const PROPSPEC*, LONG*) override { return Mark(24); }
    HRESULT STDMETHODCALLTYPE drvWriteItemProperties(BYTE*, LONG, PMINIDRV_TRANSFER_CONTEXT, LONG*) override { return Mark(25); }
    HRESULT STDMETHODCALLTYPE drvReadItemProperties(BYTE*, LONG, ULONG, const PROPSPEC*, LONG*) override { return Mark(26); }
    HRESULT STDMETHODCALLTYPE drvLockWiaDevice(BYTE*, LONG, LONG*) override { return Mark(27); }
    HRESULT STDMETHODCALLTYPE drvUnLockWiaDevice(BYTE*, LONG, LONG*) override { return Mark(28); }
    HRESULT STDMETHODCALLTYPE drvAnalyzeItem(BYTE*, LONG, LONG*) override { return Mark(29); }
    HRESULT STDMETHODCALLTYPE drvGetDeviceErrorStr(LONG, LONG, LPOLESTR*, LONG*) override { return Mark(30); }
    HRESULT STDMETHODCALLTYPE drvDeviceCommand(BYTE*, LONG, const GUID*, IWiaDrvItem**, LONG*) override { return Mark(31); }
    HRESULT STDMETHODCALLTYPE drvGetCapabilities(BYTE*, LONG value, LONG*, WIA_DEV_CAP_DRV**, LONG*) override
    {
        flags = value;
        return Mark(32);
    }
    HRESULT STDMETHODCALLTYPE drvDeleteItem(BYTE*, LONG, LONG*) override { return Mark(33); }
    HRESULT STDMETHODCALLTYPE drvFreeDrvItemContext(LONG, BYTE*, LONG*) override { return Mark(34); }
    HRESULT STDMETHODCALLTYPE drvGetWiaFormatInfo(BYTE*, LONG, LONG*, WIA_FORMAT_INFO**, LONG*) override { return Mark(35); }
    HRESULT STDMETHODCALLTYPE drvNotifyPnpEvent(const GUID*, BSTR, ULONG) override { return Mark(36); }
    HRESULT STDMETHODCALLTYPE drvUnInitializeWia(BYTE*) override { return Mark(37); }

private:
    HRESULT Mark(int id)
    {
        called = id;
        return S_OK;
    }
};

// Calls slot `slot` of `object` as a C caller (the service) would: the object pointer is the
// first argument of a stdcall function taken from the vtable.
template <typename Fn>
Fn SlotFunction(void* object, size_t slot)
{
    // An interface pointer's first word is its vtable pointer. The caller must pass the pointer
    // already converted to the wanted interface: as a void pointer it can no longer be adjusted,
    // and the driver's own address would select the vtable of its first base.
    void** vtable = *static_cast<void***>(object);
    Fn fn;
    // Copying the bytes avoids a cast from a data pointer to a function pointer.
    memcpy(&fn, &vtable[slot], sizeof(fn));
    return fn;
}

TEST(SdkLayout, ServiceCallsThroughRawVtableReachTheDriversMethods)
{
    RecordingDriver driver;
    // The object has a separate vtable for each base. These conversions give two different
    // addresses, and a call through the second has to be adjusted back to the whole object before
    // the members are reached.
    IStiUSD* usd = &driver;
    IWiaMiniDrv* miniDrv = &driver;

    STINOTIFY notify{};
    using GetNotificationDataFn = HRESULT(STDMETHODCALLTYPE*)(void*, LPSTINOTIFY);
    // Slot 17 gives id 15. The returned S_OK and the identical pointer show that the result and
    // the argument both pass through the raw call.
    EXPECT_EQ(SlotFunction<GetNotificationDataFn>(usd, 17)(usd, &notify), S_OK);
    EXPECT_EQ(driver.called, 15);
    EXPECT_EQ(driver.notify, &notify);

    using LockDeviceFn = HRESULT(STDMETHODCALLTYPE*)(void*);
    SlotFunction<LockDeviceFn>(usd, 10)(usd);
    EXPECT_EQ(driver.called, 8);

    LONG count = 0;
    WIA_DEV_CAP_DRV* caps = nullptr;
    LONG devErr = 0;
    using GetCapabilitiesFn = HRESULT(STDMETHODCALLTYPE*)(void*, BYTE*, LONG, LONG*, WIA_DEV_CAP_DRV**, LONG*);
    // The recording method ignores the null context and leaves the three outputs untouched. The
    // flags start at 0, so finding WIA_DEVICE_EVENTS there means the third argument was received.
    SlotFunction<GetCapabilitiesFn>(miniDrv, 14)(miniDrv, nullptr, WIA_DEVICE_EVENTS, &count, &caps, &devErr);
    EXPECT_EQ(driver.called, 32);
    EXPECT_EQ(driver.flags, WIA_DEVICE_EVENTS);

    using UnInitializeFn = HRESULT(STDMETHODCALLTYPE*)(void*, BYTE*);
    // Slot 19 is the last of IWiaMiniDrv, so id 37 also confirms the number of methods declared
    // before it.
    SlotFunction<UnInitializeFn>(miniDrv, 19)(miniDrv, nullptr);
    EXPECT_EQ(driver.called, 37);
}

TEST(SdkLayout, IdsAndConstantsHaveTheirPlatformValues)
{
    // Ids the headers define themselves, checked by a distinctive part of each.
    EXPECT_EQ(IID_IStiUSD.Data1, 0x0C9BB460u);
    EXPECT_EQ(IID_IStiDeviceControl.Data1, 0x128A9860u);
    EXPECT_EQ(IID_IStiDevice.Data1, 0x6CFA5A80u);
    EXPECT_EQ(IID_IStillImageW.Data1, 0x641BD880u);
    EXPECT_EQ(IID_IWiaMiniDrv.Data1, 0xd8cdee14u);
    EXPECT_EQ(IID_IWiaMiniDrvCallBack.Data1, 0x33a57d5au);
    EXPECT_EQ(IID_IWiaDrvItem.Data1, 0x1f02b5c5u);
    // Ids from the toolchain's uuid library, as the minidriver's logging and formats use them.
    EXPECT_EQ(CLSID_WiaLog.Data1, 0xA1E75357u);
    EXPECT_EQ(IID_IWiaLog.Data1, 0xA00C10B6u);
    // The two bitmap formats differ in the last digit of this part, so a mix-up would be easy to
    // miss by eye.
    EXPECT_EQ(WiaImgFmt_MEMORYBMP.Data1, 0xb96b3caau);
    EXPECT_EQ(WiaImgFmt_BMP.Data1, 0xb96b3cabu);
    EXPECT_FALSE(IsEqualGUID(WIA_EVENT_DEVICE_CONNECTED, WIA_EVENT_DEVICE_DISCONNECTED));
    EXPECT_FALSE(IsEqualGUID(WIA_EVENT_POWER_SUSPEND, WIA_EVENT_POWER_RESUME));
    EXPECT_FALSE(IsEqualGUID(WIA_CMD_SYNCHRONIZE, GUID_NULL));

    EXPECT_EQ(kStiDeviceBusy, WIA_ERROR_BUSY);
    // The code is a negative HRESULT; the cast lets it be compared with the unsigned literal. The
    // high bit marks failure, which the end-of-media status below lacks: that one is a success
    // code.
    EXPECT_EQ(static_cast<uint32_t>(WIA_ERROR_PAPER_EMPTY), 0x80210003u);
    EXPECT_EQ(WIA_STATUS_END_OF_MEDIA, 0x00210001);
    EXPECT_EQ(STI_DEVICE_CREATE_FOR_MONITOR, 0x01000000);
    EXPECT_EQ(WIA_IPS_XRES, 6147);
    EXPECT_EQ(WIA_IPA_MIN_BUFFER_SIZE, 4118);
    EXPECT_EQ(WIA_DPS_DOCUMENT_HANDLING_SELECT, 3088);
    EXPECT_EQ(WIA_DPA_FIRMWARE_VERSION, 1026);
    EXPECT_EQ(TYMED_CALLBACK, 128);
    // Folder 0x04, root 0x08 and device 0x40 are separate bits, together 0x4C.
    EXPECT_EQ(WiaItemTypeRoot | WiaItemTypeFolder | WiaItemTypeDevice, 0x4C);
}

}  // namespace
