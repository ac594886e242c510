#include "wia/UserServices.h"

#include <cstring>
#include <new>

namespace quarnwia {

namespace {

constexpr UINT kServiceNotification = 0x00200000;  // MB_SERVICE_NOTIFICATION
constexpr DWORD kNoConsoleSession = 0xFFFFFFFF;

template <typename Fn>
Fn Bind(HMODULE module, const char* name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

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

MultiUserServices::~MultiUserServices()
{
    if (wts_ != nullptr)
        FreeLibrary(wts_);
    if (kernel_ != nullptr)
        FreeLibrary(kernel_);
}

bool MultiUserServices::Initialize()
{
    if (Bound())
        return true;
    wts_ = LoadLibraryA(wtsLibrary_);
    if (wts_ == nullptr)
        return false;
    sendMessage_ = Bind<SendMessageFn>(wts_, "WTSSendMessageA");
    if (sendMessage_ == nullptr) {
        FreeLibrary(wts_);
        wts_ = nullptr;
        return false;
    }
    kernel_ = LoadLibraryA(kernelLibrary_);
    if (kernel_ == nullptr)
        return false;
    activeSession_ = Bind<ActiveSessionFn>(kernel_, "WTSGetActiveConsoleSessionId");
    if (activeSession_ == nullptr) {
        FreeLibrary(kernel_);
        kernel_ = nullptr;
        return false;
    }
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
