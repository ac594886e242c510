// Messages to the interactive user from inside the image acquisition service.
//
// The service runs outside the user's session: older systems reach the desktop with a
// service-notification message box, newer ones with a terminal-services message to the active
// console session. The device object embeds one UserServices; callers make the implementation
// just before their messages and release it after.
#pragma once

#include <windows.h>

#include <cstdint>

#include "client/binding/LibraryBinder.h"

namespace quarnwia {

class UserServices {
public:
    UserServices() = default;
    UserServices(const UserServices&) = delete;
    UserServices& operator=(const UserServices&) = delete;
    virtual ~UserServices();

    // The button id the user chose; 0 when nothing could be shown.
    virtual int32_t ShowMessage(const char* text, const char* caption, uint32_t style);
    // The implementation's preparation; the base has none to make.
    virtual bool Initialize();

    // Makes the implementation for the running system and prepares it.
    void CreateImplementation();
    // The implementation for a system version (what CreateImplementation picks).
    static UserServices* MakeImplementationFor(DWORD major, DWORD minor);
    // Takes ownership of an implementation made elsewhere (a test's) and prepares it.
    void AdoptImplementation(UserServices* implementation);
    void ReleaseImplementation();
    UserServices* Implementation() const { return implementation_; }

private:
    UserServices* implementation_ = nullptr;
};

// Before 5.0: a message box the service may show on the interactive desktop.
class SingleUserServices : public UserServices {
public:
    using MessageBoxFn = int(WINAPI*)(HWND, LPCSTR, LPCSTR, UINT);
    explicit SingleUserServices(MessageBoxFn messageBox = &MessageBoxA) : messageBox_(messageBox) {}
    int32_t ShowMessage(const char* text, const char* caption, uint32_t style) override;
    bool Initialize() override { return true; }

private:
    MessageBoxFn messageBox_;
};

// 5.0 shows its messages as the older systems do.
class SingleUserServices2000 : public SingleUserServices {
public:
    using SingleUserServices::SingleUserServices;
};

// 5.1 and later: the message goes to the console session through terminal services, bound at
// run time (the entry points are not there on older systems).
class MultiUserServices : public UserServices {
public:
    using SendMessageFn = BOOL(WINAPI*)(HANDLE server, DWORD session, LPSTR title, DWORD titleLength,
                                        LPSTR message, DWORD messageLength, DWORD style, DWORD timeout,
                                        DWORD* response, BOOL wait);
    using ActiveSessionFn = DWORD(WINAPI*)();

    // The libraries the two entry points come from (a test names its own).
    explicit MultiUserServices(const char* wtsLibrary = "wtsapi32.dll", const char* kernelLibrary = "Kernel32.dll");

    int32_t ShowMessage(const char* text, const char* caption, uint32_t style) override;
    bool Initialize() override;
    bool Bound() const { return sendMessage_ != nullptr && activeSession_ != nullptr; }

private:
    const char* wtsLibrary_;
    const char* kernelLibrary_;
    quarn::client::BoundLibrary wts_;
    quarn::client::BoundLibrary kernel_;
    SendMessageFn sendMessage_ = nullptr;
    ActiveSessionFn activeSession_ = nullptr;
};

}  // namespace quarnwia
