// The library declares the Still Image interface itself (i686 has no import library). A real
// service is called through the system's layout, so each method and record field must sit where
// the toolchain's own declaration puts it: a wrong slot would call the wrong method on Windows.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/platform/StillImage.h"

// Taken before the system header, which turns the name IStillImage into a macro.
using LibraryStillImage = IStillImage;

#include <sti.h>

namespace {

// A pointer to a virtual member holds the method's vtable offset (plus one) in its first word.
template <typename Method>
uintptr_t SlotOf(Method method)
{
    static_assert(sizeof(Method) >= sizeof(uintptr_t), "pointer to member too small");
    uintptr_t word = 0;
    memcpy(&word, &method, sizeof(word));
    return word;
}

#define EXPECT_SAME_SLOT(name) EXPECT_EQ(SlotOf(&LibraryStillImage::name), SlotOf(&IStillImageW::name)) << #name

TEST(PlatformStillImageLayout, EveryMethodIsInTheSystemsSlot)
{
    // The IUnknown slots come from the one IUnknown both derive from.
    EXPECT_SAME_SLOT(Initialize);
    EXPECT_SAME_SLOT(GetDeviceList);
    EXPECT_SAME_SLOT(GetDeviceInfo);
    EXPECT_SAME_SLOT(CreateDevice);
    EXPECT_SAME_SLOT(GetDeviceValue);
    EXPECT_SAME_SLOT(SetDeviceValue);
    EXPECT_SAME_SLOT(GetSTILaunchInformation);
    EXPECT_SAME_SLOT(RegisterLaunchApplication);
    EXPECT_SAME_SLOT(UnregisterLaunchApplication);
    EXPECT_SAME_SLOT(EnableHwNotifications);
    EXPECT_SAME_SLOT(GetHwNotificationState);
    EXPECT_SAME_SLOT(RefreshDeviceBus);
    EXPECT_SAME_SLOT(LaunchApplicationForDevice);
    EXPECT_SAME_SLOT(SetupDeviceParameters);
    EXPECT_SAME_SLOT(WriteToErrorLog);
    EXPECT_NE(SlotOf(&LibraryStillImage::GetDeviceValue), SlotOf(&IStillImageW::SetDeviceValue));
}

TEST(PlatformStillImageLayout, DeviceRecordFieldsSitWhereTheServicePutsThem)
{
    EXPECT_EQ(sizeof(StiDeviceInformationW), sizeof(STI_DEVICE_INFORMATIONW));
    EXPECT_EQ(offsetof(StiDeviceInformationW, szDeviceInternalName),
              offsetof(STI_DEVICE_INFORMATIONW, szDeviceInternalName));
    EXPECT_EQ(sizeof(StiDeviceInformationW::szDeviceInternalName),
              sizeof(STI_DEVICE_INFORMATIONW::szDeviceInternalName));
    EXPECT_EQ(offsetof(StiDeviceInformationW, pszVendorDescription),
              offsetof(STI_DEVICE_INFORMATIONW, pszVendorDescription));
    EXPECT_EQ(offsetof(StiDeviceInformationW, pszDeviceDescription),
              offsetof(STI_DEVICE_INFORMATIONW, pszDeviceDescription));
    EXPECT_EQ(offsetof(StiDeviceInformationW, pszLocalName), offsetof(STI_DEVICE_INFORMATIONW, pszLocalName));
    EXPECT_EQ(kStiVersion, static_cast<DWORD>(STI_VERSION_REAL));
}

}  // namespace
