#include "wia/UserServices.h"

#include <cstring>
#include <new>

namespace quarnwia {

namespace {

constexpr UINT kServiceNotification = 0x00200000;  // MB_SERVICE_NOTIFICATION
constexpr DWORD kNoConsoleSession = 0xFFFFFFFF;

}  // namespace

UserServices::~UserServices()
{
    ReleaseImplementation();
}

int32_t UserServices::ShowMessage(const char* text, const char* caption, uint32_t style)
{
    return implementation_ != nullptr ? implementation_->ShowMessage(text, caption, style) : 0;
}

bool UserServices::Initialize()
{
    return false;
}

UserServices* UserServices::MakeImplementationFor(DWORD major, DWORD minor)
{
    if (major >= 6 || (major == 5 && minor >= 1))
        return new (std::nothrow) MultiUserServices();
    if (major == 5)
        return new (std::nothrow) SingleUserServices2000();
    return new (std::nothrow) SingleUserServices();
}

void UserServices::CreateImplementation()
{
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExA(&info);
#pragma GCC diagnostic pop
    AdoptImplementation(MakeImplementationFor(info.dwMajorVersion, info.dwMinorVersion));
}

void UserServices::AdoptImplementation(UserServices* implementation)
{
    ReleaseImplementation();
    implementation_ = implementation;
    if (implementation_ != nullptr)
        implementation_->Initialize();  // a failed preparation shows nothing later, answering 0
}

void UserServices::ReleaseImplementation()
{
    delete implementation_;
    implementation_ = nullptr;
}

int32_t SingleUserServices::ShowMessage(const char* text, const char* caption, uint32_t style)
{
    if (messageBox_ == nullptr)
        return 0;
    return messageBox_(nullptr, text, caption, style | kServiceNotification);
}

MultiUserServices::MultiUserServices(const char* wtsLibrary, const char* kernelLibrary)
    : wtsLibrary_(wtsLibrary), kernelLibrary_(kernelLibrary)
{
}

bool MultiUserServices::Initialize()
{
    if (Bound())
        return true;
    // Each library with its entry point, or not at all (a library just loaded is freed again).
    const char* const sendName[1] = {"WTSSendMessageA"};
    FARPROC send[1] = {};
    if (wts_.Bind(wtsLibrary_, sendName, send) != quarn::client::BoundLibrary::Result::Bound)
        return false;
    const char* const sessionName[1] = {"WTSGetActiveConsoleSessionId"};
    FARPROC session[1] = {};
    if (kernel_.Bind(kernelLibrary_, sessionName, session) != quarn::client::BoundLibrary::Result::Bound)
        return false;
    sendMessage_ = reinterpret_cast<SendMessageFn>(reinterpret_cast<void*>(send[0]));
    activeSession_ = reinterpret_cast<ActiveSessionFn>(reinterpret_cast<void*>(session[0]));
    return true;
}

int32_t MultiUserServices::ShowMessage(const char* text, const char* caption, uint32_t style)
{
    if (!Bound() || text == nullptr || caption == nullptr)
        return 0;
    const DWORD session = activeSession_();
    if (session == kNoConsoleSession)
        return 0;
    DWORD response = 0;
    // The terminal-services call takes writable buffers; it does not change them.
    if (!sendMessage_(nullptr /* WTS_CURRENT_SERVER_HANDLE */, session, const_cast<char*>(caption),
                      DWORD(std::strlen(caption)), const_cast<char*>(text), DWORD(std::strlen(text)), style,
                      0, &response, TRUE))
        return 0;
    return int32_t(response);
}

}  // namespace quarnwia
