// Prints the wall time of one page scanned through QUARNLLD.DLL from the unpaced simulated
// scanner as "Quarn" (the Still Image port: the stand-in sti.dll and the device's user-mode
// driver, one call more per transfer) against the same frame as "Quarn__" (the usbscan port),
// in rounds of pairs within one run, with the device requests of each (target: within 1.1 x).
//
//   sti_bench [ROUNDS] [--pass-through | --also-pass-through]
// --pass-through gives the installed device the tests' pass-through driver for the run (for a
// tree without the minidriver); --also-pass-through adds to each round a third page through
// "Quarn" with that driver, which tells the stand-in's share from the device driver's. The
// device gets its own driver class back at the end.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "sim/control/SimControl.h"
#include "tools/scan/ScanSession.h"

namespace {

constexpr const wchar_t* kInstalledDevice =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";
constexpr const wchar_t* kPassThroughClass = L"{8D2F6A31-0C4B-4E7A-9F15-3B6E2D7C1A90}";

std::wstring ExeFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring s(path, n);
    return s.substr(0, s.find_last_of(L"\\/") + 1);
}

void SetText(HKEY key, const wchar_t* name, const std::wstring& value)
{
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * sizeof(wchar_t)));
}

// The installed device's driver class swapped for the pass-through one while it lives.
class PassThrough {
public:
    bool Install()
    {
        HKEY server = nullptr;
        const std::wstring classKey = std::wstring(L"CLSID\\") + kPassThroughClass + L"\\InprocServer32";
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, classKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &server,
                            nullptr) != ERROR_SUCCESS)
            return false;
        SetText(server, nullptr, ExeFolder() + L"sti_fake_usd.dll");
        RegCloseKey(server);
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kInstalledDevice, 0, KEY_ALL_ACCESS, &key_) != ERROR_SUCCESS)
            return false;
        wchar_t text[64] = {};
        DWORD size = sizeof(text) - sizeof(wchar_t);
        RegQueryValueExW(key_, L"USDClass", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
        saved_ = text;
        SetText(key_, L"USDClass", kPassThroughClass);
        return true;
    }
    void Restore()
    {
        if (key_ != nullptr) {
            SetText(key_, L"USDClass", saved_);
            RegCloseKey(key_);
            key_ = nullptr;
        }
    }
    ~PassThrough() { Restore(); }

private:
    HKEY key_ = nullptr;
    std::wstring saved_;
};

struct Requests {
    long writes = 0, reads = 0, bulk = 0;
    long Total() const { return writes + reads + bulk; }
};

Requests TakeLog()
{
    std::string reply;
    Requests r;
    if (quarnsim::SimCommand("log", &reply)) {
        r.writes = std::atol(quarnsim::SimField(reply, "register-writes").c_str());
        r.reads = std::atol(quarnsim::SimField(reply, "register-reads").c_str());
        r.bulk = std::atol(quarnsim::SimField(reply, "bulk-reads").c_str());
    }
    quarnsim::SimCommand("log reset");
    return r;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One page under the name: open, scan the frame (settings, start, reads, end, eject), close.
// The page's seconds (the scan alone), or a negative number with the reason printed.
double Page(ScanSession& session, const char* name, const ScanRequest& request, Requests* requests, uint64_t* bytes,
            std::string* driver = nullptr)
{
    std::string reply;
    if (!quarnsim::SimCommand("insert chart", &reply)) {
        std::printf("sti_bench: inserting the sheet: %s\n", reply.c_str());
        return -1;
    }
    if (!session.Open(name)) {
        std::printf("sti_bench: %s: %s\n", name, session.Error().c_str());
        return -1;
    }
    ScanImage image;
    TakeLog();
    const double start = bench::Seconds();
    const bool ok = session.Scan(request, &image);
    const double seconds = bench::Seconds() - start;
    *requests = TakeLog();
    if (driver != nullptr)
        *driver = GetModuleHandleA("QUARNWIA.DLL")       ? "QUARNWIA.DLL"
                  : GetModuleHandleA("sti_fake_usd.dll") ? "the pass-through test driver"
                                                         : "no user-mode driver (the usbscan port)";
    session.Close();
    if (!ok) {
        std::printf("sti_bench: %s: %s\n", name, session.Error().c_str());
        return -1;
    }
    *bytes = uint64_t(image.height) * image.stride;
    return seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 3;
    bool passThrough = false, alsoPassThrough = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pass-through") == 0)
            passThrough = true;
        else if (std::strcmp(argv[i], "--also-pass-through") == 0)
            alsoPassThrough = true;
        else
            rounds = std::max(1, std::atoi(argv[i]));
    }
    std::string reply;
    if (!quarnsim::SimCommand("reset", &reply)) {
        std::printf("sti_bench: the simulated scanner is not running (scripts/sim start): %s\n", reply.c_str());
        return 1;
    }
    PassThrough swap;
    if (passThrough && !swap.Install()) {
        std::printf("sti_bench: no installed device to give the pass-through driver (scripts/sti-device install)\n");
        return 1;
    }
    ScanSession session;
    if (!session.Load()) {
        std::printf("sti_bench: %s\n", session.Error().c_str());
        return 1;
    }
    // A 300 dpi colour letter page: long enough that the per-page steps do not hide the transfers.
    ScanRequest request;
    request.dpi = 300;
    request.mode = ScanMode::Color;
    request.left = (8.64 - 8.5) / 2;
    request.width = 8.5;
    request.length = 11.0;

    std::vector<double> usbscan, sti, ratios, fakeRatios;
    Requests viaUsbscan, viaSti, viaFake;
    uint64_t bytes = 0;
    std::string driver;
    for (int round = 0; round < rounds; ++round) {
        const double a = Page(session, "Quarn__", request, &viaUsbscan, &bytes);
        if (a < 0)
            return 1;
        const double b = Page(session, "Quarn", request, &viaSti, &bytes, &driver);
        if (b < 0)
            return 1;
        usbscan.push_back(a);
        sti.push_back(b);
        ratios.push_back(b / a);
        std::printf("round %d: \"Quarn__\" %.3f s, \"Quarn\" %.3f s, ratio %.3f", round + 1, a, b, b / a);
        if (alsoPassThrough) {
            PassThrough third;
            std::string fake;
            const double c = third.Install() ? Page(session, "Quarn", request, &viaFake, &bytes, &fake) : -1;
            third.Restore();
            if (c < 0) {
                std::printf("\nsti_bench: the pass-through page failed\n");
                return 1;
            }
            fakeRatios.push_back(c / a);
            std::printf("; \"Quarn\" through %s %.3f s, ratio %.3f", fake.c_str(), c, c / a);
        }
        std::printf("\n");
    }
    quarnsim::SimCommand("reset");
    std::printf("page: %.1f MiB, 300 dpi colour letter; \"Quarn\" through the stand-in sti.dll and %s\n",
                double(bytes) / (1024.0 * 1024.0), driver.c_str());
    std::printf("wall time, median of %d rounds: \"Quarn__\" %.3f s, \"Quarn\" %.3f s; ratio %.3f (pairs %.3f to %.3f; "
                "target <= 1.10)\n",
                rounds, Median(usbscan), Median(sti), Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    if (!fakeRatios.empty())
        std::printf("the stand-in's share: \"Quarn\" through the pass-through driver, ratio %.3f (median; pairs %.3f to "
                    "%.3f); the rest is the device driver's own per-call work\n",
                    Median(fakeRatios), *std::min_element(fakeRatios.begin(), fakeRatios.end()),
                    *std::max_element(fakeRatios.begin(), fakeRatios.end()));
    std::printf("requests per page: \"Quarn__\" %ld (%ld register writes, %ld reads, %ld bulk), \"Quarn\" %ld (%ld, %ld, "
                "%ld)\n",
                viaUsbscan.Total(), viaUsbscan.writes, viaUsbscan.reads, viaUsbscan.bulk, viaSti.Total(), viaSti.writes,
                viaSti.reads, viaSti.bulk);
    return 0;
}
