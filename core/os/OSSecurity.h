// Security attributes for the library's named objects, built when the library is loaded.
//
// Named mutexes are shared between the WIA service (SYSTEM) and applications of any user or
// session, so the descriptor gives SYSTEM and Administrators full access and authenticated
// users only what sharing needs: wait (SYNCHRONIZE) and release or signal (MODIFY_STATE).
// Nobody else may change the DACL or the owner. Handles are never inherited.
#pragma once

#include <windows.h>

class NamedObjectSecurity {
public:
    // sddl is converted with ConvertStringSecurityDescriptorToSecurityDescriptorA from
    // AdvApi32.dll, loaded for the conversion and released right after.
    explicit NamedObjectSecurity(const char* sddl);
    ~NamedObjectSecurity();

    NamedObjectSecurity(const NamedObjectSecurity&) = delete;
    NamedObjectSecurity& operator=(const NamedObjectSecurity&) = delete;

    bool IsValid() const { return valid_; }
    // The attributes, or null (default security) when the descriptor could not be built.
    SECURITY_ATTRIBUTES* Attributes() { return valid_ ? &attributes_ : nullptr; }

private:
    bool valid_;
    SECURITY_ATTRIBUTES attributes_;
};

// The rights another process asks for when it opens a named mutex or event it shares.
constexpr DWORD kSharedMutexAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE;
constexpr DWORD kSharedEventAccess = SYNCHRONIZE | EVENT_MODIFY_STATE;

NamedObjectSecurity& NamedMutexSecurity();
NamedObjectSecurity& NamedEventSecurity();
