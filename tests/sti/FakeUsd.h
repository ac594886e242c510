// A user-mode driver for the Still Image tests: it passes every transfer and escape to the
// device control it was initialised with, and takes from its device's "DeviceData" what it
// is told to answer instead (so a test can make the lock or the transfers fail).
#pragma once

#include <windows.h>

namespace stitest {

// {8D2F6A31-0C4B-4E7A-9F15-3B6E2D7C1A90}
constexpr GUID kFakeUsdClass = {0x8D2F6A31, 0x0C4B, 0x4E7A, {0x9F, 0x15, 0x3B, 0x6E, 0x2D, 0x7C, 0x1A, 0x90}};
constexpr const wchar_t* kFakeUsdClassText = L"{8D2F6A31-0C4B-4E7A-9F15-3B6E2D7C1A90}";
constexpr const wchar_t* kFakeUsdFile = L"sti_fake_usd.dll";

// DeviceData values the fake reads at Initialize (REG_DWORD HRESULTs; absent or 0: pass through).
constexpr const wchar_t* kLockResultValue = L"FakeLockResult";
constexpr const wchar_t* kRawResultValue = L"FakeRawResult";
constexpr const wchar_t* kEscapeResultValue = L"FakeEscapeResult";

}  // namespace stitest
