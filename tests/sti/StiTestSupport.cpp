/*
 * Replaces the access list of a key under HKEY_LOCAL_MACHINE and restores it by path, since no
 * handle is kept between constructor and destructor. If the old list could not be saved, the
 * destructor grants everyone full access instead, so the key does not stay read-only.
 */
#include "tests/sti/StiTestSupport.h"

#include <sddl.h>

namespace stitest {

ReadOnlyKey::ReadOnlyKey(const std::wstring& path) : path_(path)
{
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, READ_CONTROL | WRITE_DAC, &key);
    EXPECT_EQ(opened, ERROR_SUCCESS);
    if (opened != ERROR_SUCCESS)
        return;
    DWORD size = 0;
    // The first call only asks for the size; the second fills the buffer.
    RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size);
    saved_.resize(size);
    if (size == 0 || RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, saved_.data(), &size) != ERROR_SUCCESS)
        saved_.clear();
    PSECURITY_DESCRIPTOR readOnly = nullptr;
    // P blocks entries inherited from the parent key, which could still grant writing; the one
    // entry gives everyone (WD) key read (KR).
    const BOOL made =
        ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;KR;;;WD)", SDDL_REVISION_1, &readOnly, nullptr);
    EXPECT_TRUE(made);
    if (made) {
        EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, readOnly), ERROR_SUCCESS);
        LocalFree(readOnly);
    }
    RegCloseKey(key);
}

ReadOnlyKey::~ReadOnlyKey()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, WRITE_DAC, &key) != ERROR_SUCCESS)
        return;
    if (!saved_.empty()) {
        RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, saved_.data());
    } else {
        PSECURITY_DESCRIPTOR open = nullptr;
        if (ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;KA;;;WD)", SDDL_REVISION_1, &open, nullptr)) {
            RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, open);
            LocalFree(open);
        }
    }
    RegCloseKey(key);
}

}  // namespace stitest
