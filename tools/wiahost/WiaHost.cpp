// wiahost: drives the WIA minidriver as the image acquisition service does and prints each step.
//
//   wiahost session [--data]             load, Initialize, capabilities, status, drvInitializeWia,
//                                        the items with their properties, the WIA capabilities, teardown
//   wiahost status                       load, Initialize, GetStatus, teardown
//   wiahost events [--seconds N]         a monitoring session that prints every device event the
//                                        minidriver signals for N seconds (default 10)
//   wiahost escape calibrate|paper|reset-pipe
//                                        IStiUSD::Escape 0x1001, 0x1002 or the usbscan pipe reset
//   wiahost set [--item root|feeder] ID=VALUE...    item properties as an application writes them
//   wiahost scan [--format bmp|memory] [--dpi N] [--mode color|gray|lineart] [--area L,T,W,H]
//                [--out FILE] [--expect chart|FILE] [--calibrate]   the feeder's page (WiaClient.h)
// Options for all: --key SUBKEY (of HKLM; the installation's device key by default), --port NAME
// (the key's CreateFileName by default), --module FILE (QUARNWIA.DLL beside the host).
// Exit codes: 0 done, 1 a step failed, 2 usage.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/wiahost/HostSession.h"
#include "tools/wiahost/WiaClient.h"

using namespace wiahost;

namespace {

constexpr DWORD kEscapeCalibrate = 0x1001;
constexpr DWORD kEscapePaperStatus = 0x1002;
constexpr DWORD kIoctlResetPipe = 0x8000201C;

int Usage() {
    std::fprintf(stderr,
                 "usage: wiahost session [--data] | status | events [--seconds N] | escape calibrate|paper|reset-pipe\n"
                 "       options: --key SUBKEY  --port NAME  --module FILE\n");
    return 2;
}

std::wstring Wide(const char* s) {
    const int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
    std::wstring out(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1)
        MultiByteToWideChar(CP_ACP, 0, s, -1, &out[0], n);
    return out;
}

int Session(HostSession& host, bool wia) {
    HRESULT hr = host.Initialize();
    if (FAILED(hr))
        return 1;
    bool ok = SUCCEEDED(host.PrintCapabilities());
    ok = SUCCEEDED(host.PrintStatus()) && ok;
    if (wia) {
        if (FAILED(host.InitializeWia()))
            return 1;
        ok = SUCCEEDED(host.PrintItems()) && ok;
        ok = SUCCEEDED(host.PrintWiaCapabilities()) && ok;
    }
    return ok ? 0 : 1;
}

int Events(HostSession& host, int seconds) {
    if (FAILED(host.Initialize()))
        return 1;
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HRESULT hr = host.Usd()->SetNotificationHandle(event);
    host.Line("SetNotificationHandle: %s", Hr(hr).c_str());
    if (FAILED(hr)) {
        CloseHandle(event);
        return 1;
    }
    host.PrintStatus();
    host.Line("waiting %d s for device events", seconds);
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    int seen = 0;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= end)
            break;
        if (WaitForSingleObject(event, static_cast<DWORD>(end - now)) != WAIT_OBJECT_0)
            break;
        STINOTIFY notify = {};
        notify.dwSize = sizeof notify;
        hr = host.Usd()->GetNotificationData(&notify);
        if (hr == S_OK) {
            ++seen;
            host.Line("event %s %s", GuidText(notify.guidNotificationCode).c_str(),
                      host.EventName(notify.guidNotificationCode).c_str());
        } else {
            host.Line("signalled, GetNotificationData: %s", Hr(hr).c_str());
        }
    }
    host.Usd()->SetNotificationHandle(nullptr);
    CloseHandle(event);
    host.Line("%d event(s)", seen);
    return 0;
}

int Escape(HostSession& host, const std::string& what) {
    if (FAILED(host.Initialize()))
        return 1;
    HRESULT hr;
    if (what == "calibrate") {
        hr = host.Usd()->Escape(kEscapeCalibrate, nullptr, 0, nullptr, 0, nullptr);
        host.Line("Escape calibrate: %s", Hr(hr).c_str());
    } else if (what == "paper") {
        BYTE paper = 0xFF;
        DWORD returned = 0;
        hr = host.Usd()->Escape(kEscapePaperStatus, nullptr, 0, &paper, 1, &returned);
        host.Line("Escape paper: %s, %lu byte(s), paper %s", Hr(hr).c_str(), static_cast<unsigned long>(returned),
                  SUCCEEDED(hr) ? (paper ? "present" : "absent") : "unknown");
    } else {
        DWORD pipes = 3;  // all pipes
        DWORD returned = 0;
        hr = host.Usd()->Escape(kIoctlResetPipe, &pipes, sizeof pipes, nullptr, 0, &returned);
        host.Line("Escape reset-pipe: %s", Hr(hr).c_str());
    }
    return SUCCEEDED(hr) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
#ifdef QUARN_WIAHOST_CLIENT
    if (command == "set" || command == "scan")
        return ClientMain(std::vector<std::string>(argv + 1, argv + argc));
#endif
    std::string escape;
    int seconds = 10;
    bool data = false;
    DeviceSetup setup;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--data" && command == "session") {
            data = true;
        } else if (a == "--seconds" && more && command == "events") {
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (*end || v < 0 || v > 86400)
                return Usage();
            seconds = static_cast<int>(v);
        } else if (a == "--key" && more) {
            setup.keyPath = Wide(argv[++i]);
        } else if (a == "--port" && more) {
            setup.port = Wide(argv[++i]);
        } else if (a == "--module" && more) {
            setup.module = Wide(argv[++i]);
        } else if (command == "escape" && escape.empty() && (a == "calibrate" || a == "paper" || a == "reset-pipe")) {
            escape = a;
        } else {
            return Usage();
        }
    }
    if (command != "session" && command != "status" && command != "events" && command != "escape")
        return Usage();
    if (command == "escape" && escape.empty())
        return Usage();
    if (data)
        setup.openMode = STI_DEVICE_CREATE_BOTH;

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int result;
    {
        HostSession host;
        if (FAILED(host.Load(setup)))
            result = 1;
        else if (command == "session")
            result = Session(host, true);
        else if (command == "status")
            result = Session(host, false);
        else if (command == "events")
            result = Events(host, seconds);
        else
            result = Escape(host, escape);
        host.Teardown();
    }
    CoUninitialize();
    return result;
}
