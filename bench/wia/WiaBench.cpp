// Prints, against the simulated scanner (unpaced, reset before each round so the chip starts
// cold each time):
//   the time from DllGetClassObject to a finished IStiUSD::Initialize (monitor mode) and the
//   control transfers it makes, against SI_OpenInterface("Quarn__") alone in the same round,
//   with their ratios (target: within 1.1); the driver library is held loaded by this program
//   for both, so neither pays for the library's first load;
//   the event latency from a button press sent to the simulator to the notification handle
//   being signalled, and the round trip of one simulator command for scale (target < 100 ms).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "core/api/QuarnLLD.h"
#include "sdk/sti/StiUsd.h"
#include "sim/control/SimControl.h"
#include "tests/wia/ControlDouble.h"
#include "tests/wia/RegistryKey.h"

namespace {

// {5B8E1C47-2A9D-4F63-B0E5-7C1D94A26F38}
const CLSID kDriverClass = {0x5B8E1C47, 0x2A9D, 0x4F63, {0xB0, 0xE5, 0x7C, 0x1D, 0x94, 0xA2, 0x6F, 0x38}};
using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, LPVOID*);

// Prints the simulator's reply to stderr when a command fails, so callers only have to stop. The
// caller's reply string is written on success alone and keeps its old value after a failure.
bool Sim(const std::string& line, std::string* reply = nullptr)
{
    std::string r;
    if (!quarnsim::SimCommand(line, &r)) {
        std::fprintf(stderr, "wia_bench: `%s` failed: %s\n", line.c_str(), r.c_str());
        return false;
    }
    if (reply != nullptr)
        *reply = r;
    return true;
}

// Register writes plus register reads counted in the simulator's log since the last "log reset",
// so each measured half clears the log first. A failed log command yields 0, the same as no
// transfers. Base 0 lets strtoull take decimal or 0x-prefixed text.
uint64_t Transfers()
{
    std::string log;
    if (!Sim("log", &log))
        return 0;
    return std::strtoull(quarnsim::SimField(log, "register-writes").c_str(), nullptr, 0) +
           std::strtoull(quarnsim::SimField(log, "register-reads").c_str(), nullptr, 0);
}

// Sorts its own copy, so the caller's samples stay in round order. An even count gives the upper
// of the two middle values: for 1, 2, 3, 4 it returns v[2], which is 3. The list must not be
// empty.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Both halves of one round, kept together so that the ratio compares times taken next to each
// other.
struct Pair {
    double openMs, initMs;
    uint64_t openTransfers, initTransfers;
};

}  // namespace

int main(int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to 1, so at least one round runs and the
    // statistics below have a sample.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    const int presses = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
    if (quarnsim::SimRun("status") == quarnsim::SimStatus::NotRunning) {
        std::fprintf(stderr, "wia_bench: the simulated scanner is not running (scripts/sim start)\n");
        return 1;
    }
    HMODULE lib = LoadLibraryA("QUARNLLD.DLL");
    HMODULE wia = LoadLibraryA("QUARNWIA.DLL");
    if (lib == nullptr || wia == nullptr) {
        std::fprintf(stderr, "wia_bench: QUARNLLD.DLL or QUARNWIA.DLL does not load (%lu)\n", GetLastError());
        return 1;
    }
    auto open = reinterpret_cast<SI_OpenInterface_fn>(reinterpret_cast<void*>(GetProcAddress(lib, "SI_OpenInterface")));
    auto close =
        reinterpret_cast<SI_CloseInterface_fn>(reinterpret_cast<void*>(GetProcAddress(lib, "SI_CloseInterface")));
    auto getClassObject =
        reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(wia, "DllGetClassObject")));
    if (open == nullptr || close == nullptr || getClassObject == nullptr)
        return 1;

    // The device key as installed, with prefeed off.
    wiatest::TestDeviceKey key("WiaBench");
    key.SetText("DeviceData", "DLLName", "QUARNLLD.DLL");
    key.SetNumber("DeviceData", "PrefeedEnable", 0);
    key.AddEvent("ScanButton", "Scan button", "{A6C5A715-8C6E-11D2-977A-0000F87A926F}");
    key.AddEvent("PaperIn", "Paper inserted", "{3C0E52B7-94A1-4D6F-8E2B-6A1F0D7C5B93}");

    std::vector<Pair> pairs;
    for (int i = 0; i < rounds; ++i) {
        Pair p{};
        // The library's own open, cold.
        if (!Sim("reset") || !Sim("log reset"))
            return 1;
        double start = bench::Seconds();
        const int32_t opened = open("Quarn__");
        p.openMs = (bench::Seconds() - start) * 1000.0;
        // Read after the clock has stopped, so the log command's own round trip is not in openMs.
        p.openTransfers = Transfers();
        if (opened != SI_OK) {
            std::fprintf(stderr, "wia_bench: SI_OpenInterface answered %d\n", opened);
            return 1;
        }
        // The interface is given back before the minidriver's half begins, so the second half does
        // not start with this one still open.
        close();

        // The minidriver from its class object to a finished Initialize, cold.
        if (!Sim("reset") || !Sim("log reset"))
            return 1;
        wiatest::ControlDouble control;
        start = bench::Seconds();
        IClassFactory* factory = nullptr;
        IStiUSD* usd = nullptr;
        HRESULT r = getClassObject(kDriverClass, IID_IClassFactory, reinterpret_cast<void**>(&factory));
        // Each step runs only if the one before succeeded, and r keeps the first failure. The time
        // and count are taken either way but reach the statistics only when all three steps
        // worked.
        if (SUCCEEDED(r))
            r = factory->CreateInstance(nullptr, IID_IStiUSD, reinterpret_cast<void**>(&usd));
        if (SUCCEEDED(r))
            r = usd->Initialize(&control, 2, key.Get());
        p.initMs = (bench::Seconds() - start) * 1000.0;
        p.initTransfers = Transfers();
        // Released after the clock has stopped and before r is checked, so the failure return
        // leaves no reference behind either. The control object is declared earlier in the round
        // and outlives the driver that was given it.
        if (factory != nullptr)
            factory->Release();
        if (usd != nullptr)
            usd->Release();
        if (FAILED(r)) {
            std::fprintf(stderr, "wia_bench: Initialize answered 0x%08lx\n", static_cast<unsigned long>(r));
            return 1;
        }
        pairs.push_back(p);
    }
    std::vector<double> open_ms, init_ms, ratios;
    for (const Pair& p : pairs) {
        open_ms.push_back(p.openMs);
        init_ms.push_back(p.initMs);
        // Dividing within the round keeps drift between rounds out of the result. With opens of
        // 10, 20, 30 ms and initializes of 11, 30, 30 ms, the ratios 1.1, 1.5, 1.0 have median
        // 1.1, while the medians alone give 30 / 20 = 1.5.
        ratios.push_back(p.initMs / p.openMs);
    }
    // The transfer counts printed below are those of the first round; the times come from every
    // round.
    const Pair& first = pairs.front();
    std::printf("rounds %d, cold chip each time\n", rounds);
    std::printf("SI_OpenInterface(\"Quarn__\") alone:              best %7.2f ms, median %7.2f ms, control transfers %llu\n",
                *std::min_element(open_ms.begin(), open_ms.end()), Median(open_ms),
                (unsigned long long)first.openTransfers);
    std::printf("DllGetClassObject .. Initialize (monitor mode): best %7.2f ms, median %7.2f ms, control transfers %llu\n",
                *std::min_element(init_ms.begin(), init_ms.end()), Median(init_ms),
                (unsigned long long)first.initTransfers);
    std::printf("ratio Initialize / open: time, median of the rounds' ratios %.3f (of medians %.3f); control "
                "transfers %.3f (target <= 1.1)\n",
                Median(ratios), Median(init_ms) / Median(open_ms),
                double(first.initTransfers) / double(first.openTransfers));

    // Event latency: a press to the notification handle, through the listener's own wait.
    if (!Sim("reset"))
        return 1;
    wiatest::ControlDouble control;
    IClassFactory* factory = nullptr;
    IStiUSD* usd = nullptr;
    // The || chain stops at the first failure, so factory and usd are used only after the call
    // that fills them has succeeded.
    if (FAILED(getClassObject(kDriverClass, IID_IClassFactory, reinterpret_cast<void**>(&factory))) ||
        FAILED(factory->CreateInstance(nullptr, IID_IStiUSD, reinterpret_cast<void**>(&usd))) ||
        FAILED(usd->Initialize(&control, 2, key.Get())))
        return 1;
    factory->Release();
    // Auto-reset and unsignalled at first: a wait that succeeds also clears the event for the next
    // press.
    HANDLE notify = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    usd->SetNotificationHandle(notify);
    Sleep(200);
    std::vector<double> latency, command;
    int lost = 0, missed = 0;
    for (int i = 0; i < presses; ++i) {
        double start = bench::Seconds();
        Sim("status");
        command.push_back((bench::Seconds() - start) * 1000.0);
        // The clock starts before the command is sent, so a latency sample includes the time the
        // simulator takes to receive the press. The status round trip above gives the scale of
        // that share.
        start = bench::Seconds();
        if (!Sim("press"))
            return 1;
        // A press with no signal within 2 s counts as missed and adds no latency sample, so
        // samples and missed presses add up to the presses: 50 with 2 missed leaves 48.
        if (WaitForSingleObject(notify, 2000) != WAIT_OBJECT_0) {
            ++missed;
            continue;
        }
        latency.push_back((bench::Seconds() - start) * 1000.0);
        STINOTIFY n = {};
        // Such a press keeps its latency sample, because the handle was signalled; lost is a part
        // of the samples, not an addition to them.
        if (usd->GetNotificationData(&n) != S_OK)
            ++lost;  // the release's interrupt came first and cleared it
        Sleep(20);
    }
    // The driver holds the notification handle, so it is released before the handle is closed.
    usd->Release();
    CloseHandle(notify);
    // The minimum, maximum and median below all need at least one sample.
    if (latency.empty()) {
        std::printf("event latency: no notification in %d presses\n", presses);
        return 1;
    }
    std::printf("event latency, press to notification: best %.2f ms, median %.2f ms, worst %.2f ms over %zu presses "
                "(target < 100 ms); one simulator command alone: median %.2f ms; not signalled %d, signalled but "
                "cleared before the fetch %d\n",
                *std::min_element(latency.begin(), latency.end()), Median(latency),
                *std::max_element(latency.begin(), latency.end()), latency.size(), Median(command), missed, lost);
    // Unloaded only after the last driver object is released, since its Release runs code inside
    // this library.
    FreeLibrary(wia);
    FreeLibrary(lib);
    return 0;
}
