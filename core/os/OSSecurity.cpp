#include "core/os/OSSecurity.h"

#include "core/os/OSWaitWin.h"

namespace {

using ConvertSddlFn = BOOL(WINAPI*)(LPCSTR, DWORD, PSECURITY_DESCRIPTOR*, PULONG);

// Full rights for SYSTEM and Administrators, wait and modify-state for authenticated users;
// the protected DACL inherits nothing.
const char kMutexSddl[] = "D:P(A;;0x001F0001;;;SY)(A;;0x001F0001;;;BA)(A;;0x00100001;;;AU)";
const char kEventSddl[] = "D:P(A;;0x001F0003;;;SY)(A;;0x001F0003;;;BA)(A;;0x00100002;;;AU)";

}  // namespace

NamedObjectSecurity::NamedObjectSecurity(const char* sddl) : valid_(false), attributes_{}
{
    attributes_.nLength = sizeof(attributes_);
    attributes_.lpSecurityDescriptor = nullptr;
    attributes_.bInheritHandle = FALSE;
    if (sddl == nullptr || !OSIsWindowsNT())
        return;
    HMODULE advapi = LoadLibraryA("AdvApi32.dll");
    if (advapi == nullptr)
        return;
    auto convert = reinterpret_cast<ConvertSddlFn>(
        GetProcAddress(advapi, "ConvertStringSecurityDescriptorToSecurityDescriptorA"));
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (convert != nullptr && convert(sddl, 1 /* SDDL_REVISION_1 */, &descriptor, nullptr) && descriptor) {
        attributes_.lpSecurityDescriptor = descriptor;
        valid_ = true;
    }
    FreeLibrary(advapi);
}

NamedObjectSecurity::~NamedObjectSecurity()
{
    if (attributes_.lpSecurityDescriptor != nullptr)
        LocalFree(attributes_.lpSecurityDescriptor);
}

// Built at load by the touch below, and on first use should another static object need one
// earlier; freed at unload.
NamedObjectSecurity& NamedMutexSecurity()
{
    static NamedObjectSecurity security(kMutexSddl);
    return security;
}

NamedObjectSecurity& NamedEventSecurity()
{
    static NamedObjectSecurity security(kEventSddl);
    return security;
}

namespace {
const bool g_securityBuilt = NamedMutexSecurity().IsValid() | NamedEventSecurity().IsValid();
}  // namespace
