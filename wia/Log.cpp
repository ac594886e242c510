/*
 * Creates, counts and deletes the process's single log under one mutex. CreateLogFor picks the
 * writer from the Windows version on the first reference, later calls only raise the count, and
 * ReleaseLog deletes the writer when the count is back at zero. LogErrorText holds the same mutex
 * while it refills the common stream and writes, so two such calls cannot mix their text and the
 * writer cannot be deleted in between. SetModuleInstance has to run before the first CreateLog,
 * because the handle is passed on when the WiaLog is built.
 */
#include "wia/Log.h"

#include <mutex>
#include <new>
#include <string>

#include "wia/DeviceEvents.h"

namespace quarnwia {

namespace {

struct SharedLog {
    std::mutex lock;
    LogBase* log = nullptr;
    int count = 0;
};

SharedLog& Shared()
{
    static SharedLog shared;
    return shared;
}

HINSTANCE g_module = nullptr;

// The service's formatter hands back a BSTR the caller frees.
void LogFormatted(IWiaLog* log, LONG flags, LONG detail, const std::string& text)
{
    // The message goes in as an argument, so a percent sign in it is not read as a format.
    BSTR line = wiasFormatArgs("%s", text.c_str());
    if (line == nullptr)
        return;
    log->Log(flags, 0, detail, line);
    SysFreeString(line);
}

}  // namespace

std::ostringstream& LogStream()
{
    static std::ostringstream stream;
    return stream;
}

HINSTANCE ModuleInstance()
{
    return g_module;
}

void SetModuleInstance(HINSTANCE module)
{
    g_module = module;
}

StiLog::StiLog(IStiDeviceControl* control) : control_(control)
{
    // Takes a reference of its own, paired with the destructor's Release; WiaLog instead takes
    // over the one its factory returned.
    if (control_ != nullptr)
        control_->AddRef();
}

StiLog::~StiLog()
{
    if (control_ != nullptr)
        control_->Release();
}

void StiLog::Write(DWORD type)
{
    if (control_ == nullptr)
        return;
    const std::wstring text = AnsiToWide(LogStream().str());
    control_->WriteToErrorLog(type, text.c_str(), 0);
}

WiaLog::WiaLog(IWiaLog* log, HINSTANCE module) : log_(log)
{
    if (log_ == nullptr)
        return;
    log_->InitializeLog(LONG(reinterpret_cast<LONG_PTR>(module)));
    LogFormatted(log_, 1, 1, "Logging COM object created successfully");
}

WiaLog::~WiaLog()
{
    if (log_ != nullptr)
        log_->Release();
}

void WiaLog::Write(LONG flags)
{
    if (log_ == nullptr)
        return;
    LogFormatted(log_, flags, 0, "{" + std::to_string(GetCurrentProcessId()) + "} " + LogStream().str());
}

HRESULT CreateServiceLogObject(IWiaLog** log)
{
    return CoCreateInstance(CLSID_WiaLog, nullptr, CLSCTX_INPROC_SERVER, IID_IWiaLog, reinterpret_cast<void**>(log));
}

bool CreateLog(IStiDeviceControl* control)
{
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExA(&info);
#pragma GCC diagnostic pop
    return CreateLogFor(control, info.dwMajorVersion, info.dwMinorVersion, &CreateServiceLogObject);
}

bool CreateLogFor(IStiDeviceControl* control, DWORD major, DWORD minor, WiaLogFactory factory)
{
    SharedLog& shared = Shared();
    std::lock_guard<std::mutex> hold(shared.lock);
    // The count is tested as well because a failed allocation leaves a count of 1 with a null log;
    // later callers then just add to the count.
    if (shared.log != nullptr || shared.count > 0) {
        ++shared.count;
        return true;
    }
    const OsVersionClass version = ClassifyOsVersion(major, minor);
    if (version == kOs490 || version == kOs51 || version == kOs6) {
        IWiaLog* object = nullptr;
        if (factory == nullptr || FAILED(factory(&object)))
            object = nullptr;
        shared.log = new (std::nothrow) WiaLog(object, g_module);
        // No WiaLog exists to take over the factory's reference, so it is given up here.
        if (shared.log == nullptr && object != nullptr)
            object->Release();
    } else {
        shared.log = new (std::nothrow) StiLog(control);
    }
    shared.count = 1;
    return true;
}

void ReleaseLog()
{
    SharedLog& shared = Shared();
    std::lock_guard<std::mutex> hold(shared.lock);
    if (shared.count <= 0)
        return;
    if (--shared.count == 0) {
        delete shared.log;
        shared.log = nullptr;
    }
}

int SharedLogCount()
{
    SharedLog& shared = Shared();
    std::lock_guard<std::mutex> hold(shared.lock);
    return shared.count;
}

LogBase* SharedLogObject()
{
    SharedLog& shared = Shared();
    std::lock_guard<std::mutex> hold(shared.lock);
    // The pointer outlives the lock, so a caller may use it only while it holds a reference from
    // CreateLog.
    return shared.log;
}

void LogErrorText(const char* text)
{
    SharedLog& shared = Shared();
    std::lock_guard<std::mutex> hold(shared.lock);
    if (shared.log == nullptr || text == nullptr)
        return;
    // Empties the stream first; the previous message would otherwise be written again in front of
    // this one.
    LogStream().str(std::string());
    LogStream() << text;
    shared.log->LogError();
}

}  // namespace quarnwia
