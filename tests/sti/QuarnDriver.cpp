// Which user-mode driver "Quarn" reaches in these cases. With the minidriver built, the
// installation's own: QUARNWIA. Without it, the installed device "0000" is given the
// pass-through fake as its driver for the length of the program (its descriptions, port and
// device values stay the installation's), and gets its own class back at the end.
#include <gtest/gtest.h>

#include <string>

#include "tests/sti/StiTestSupport.h"

namespace stitest {
namespace {

#ifndef QUARN_TEST_WITH_QUARNWIA
class PassThroughQuarn : public ::testing::Environment {
public:
    void SetUp() override
    {
        RigDevice::RegisterFakeClass();
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kClassKey) + L"\\0000").c_str(), 0, KEY_ALL_ACCESS,
                                &key_),
                  ERROR_SUCCESS)
            << "no installed device (scripts/sti-device install)";
        wchar_t text[64] = {};
        DWORD size = sizeof(text) - sizeof(wchar_t);
        if (RegQueryValueExW(key_, L"USDClass", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS)
            installedClass_ = text;
        SetText(key_, L"USDClass", kFakeUsdClassText);
    }
    void TearDown() override
    {
        if (key_ == nullptr)
            return;
        SetText(key_, L"USDClass", installedClass_);
        RegCloseKey(key_);
        key_ = nullptr;
    }

private:
    HKEY key_ = nullptr;
    std::wstring installedClass_;
};

::testing::Environment* const gPassThrough = ::testing::AddGlobalTestEnvironment(new PassThroughQuarn);
#endif

}  // namespace
}  // namespace stitest
