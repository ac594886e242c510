// Prints, for SI_OpenInterface("Quarn__") through QUARNLLD.DLL against the simulated scanner
// (unpaced, reset before each cold round):
//   the time of the open, cold (chip just powered up) and warm (chip kept its registers),
//   best and median of the rounds;
//   the control transfers it made (the simulator's log), against the least number the open
//   sequence needs, derived below, and their ratio (target: at most 1.5).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "client/binding/SIFunctions.h"
#include "core/api/QuarnLLD.h"
#include "sim/control/SimControl.h"

namespace {

// --- The least number of control transfers an open needs ---------------------------------
// Registers are written three pairs per transfer; a register read is a select and a read.
constexpr int kPairsPerTransfer = 3;
constexpr int kRead = 2;
constexpr int Writes(int pairs) { return (pairs + kPairsPerTransfer - 1) / kPairsPerTransfer; }

// Bring-up of a cold chip: the clock code, then the 46 default registers.
constexpr int kClock = 1;
constexpr int kDefaultRegisters = 46;
// The GPIO pins' final state lives in five registers (0x6b-0x6f).
constexpr int kGpioRegisters = 5;
// What the open must find out: the power bit (is the chip cold?), the USB mode byte (one
// request), the paper sensor and the button (seeding the event decoder).
constexpr int kDecidingReads = kRead + 1 + kRead + kRead;

// One EEPROM word as the identity cycle drives it, one pin operation per transfer: chip select,
// 3 + 6 command and address bits of three pin writes each, 16 data bits of clock up, pin read,
// clock down, chip select down.
constexpr int kWordCycle = 1 + (3 + 6) * 3 + 16 * (1 + kRead + 1) + 1;
// Pin set-up (three directions and the clock) and release (data low, three directions).
constexpr int kPinSetUp = 4;
constexpr int kPinRelease = 4;
// The open reads the date code (words 6 and 7) and word 4 (for property 230).
constexpr int kEepromCycles = (kPinSetUp + 2 * kWordCycle + kPinRelease) + (kPinSetUp + kWordCycle + kPinRelease);

constexpr int kColdMinimum = kClock + Writes(kDefaultRegisters) + Writes(kGpioRegisters) + kDecidingReads + kEepromCycles;
// A warm chip keeps its registers and pins: only the power pin is switched on.
constexpr int kWarmMinimum = Writes(1) + kDecidingReads + kEepromCycles;

// The floor of the EEPROM cycle if pin writes could be grouped three to a transfer wherever
// no pin read falls between them (shown for scale; the cycle's pin timing rules it out).
constexpr int kGroupedWordCycle = Writes(1 + (3 + 6) * 3) + 16 * (Writes(2) + kRead) + Writes(2);

// The library's functions, bound by name as a front end binds them.
quarn::client::SIFunctions si;

bool Sim(const std::string& line, std::string* reply = nullptr)
{
    std::string r;
    if (!quarnsim::SimCommand(line, &r)) {
        std::fprintf(stderr, "open_bench: `%s` failed: %s\n", line.c_str(), r.c_str());
        return false;
    }
    if (reply != nullptr)
        *reply = r;
    return true;
}

uint64_t Field(const std::string& reply, const char* name)
{
    return std::strtoull(quarnsim::SimField(reply, name).c_str(), nullptr, 0);
}

struct Round {
    double ms;
    uint64_t writes;
    uint64_t reads;
};

bool TimedOpen(Round* round)
{
    if (!Sim("log reset"))
        return false;
    const double start = bench::Seconds();
    const int32_t result = si.SI_OpenInterface("Quarn__");
    round->ms = (bench::Seconds() - start) * 1000.0;
    std::string log;
    if (!Sim("log", &log))
        return false;
    if (result != SI_OK) {
        std::fprintf(stderr, "open_bench: SI_OpenInterface answered %d\n", result);
        return false;
    }
    round->writes = Field(log, "register-writes");
    round->reads = Field(log, "register-reads");
    return true;
}

void Print(const char* kind, std::vector<Round>& rounds, int minimum)
{
    std::sort(rounds.begin(), rounds.end(), [](const Round& a, const Round& b) { return a.ms < b.ms; });
    const Round& median = rounds[rounds.size() / 2];
    const uint64_t transfers = median.writes + median.reads;
    std::printf("%-5s open: best %7.2f ms, median %7.2f ms; control transfers %llu (%llu out, %llu in), "
                "least needed %d, ratio %.2f (target <= 1.5)\n",
                kind, rounds.front().ms, median.ms, (unsigned long long)transfers, (unsigned long long)median.writes,
                (unsigned long long)median.reads, minimum, double(transfers) / minimum);
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    quarn::client::BoundLibrary lib;
    switch (quarn::client::BindSIFunctions(lib, "QUARNLLD.DLL", si)) {
    case quarn::client::BoundLibrary::Result::LibraryNotLoaded:
        std::fprintf(stderr, "open_bench: QUARNLLD.DLL does not load (%lu)\n", lib.LoadError());
        return 1;
    case quarn::client::BoundLibrary::Result::ExportMissing:
        std::fprintf(stderr, "open_bench: QUARNLLD.DLL does not export %s\n", lib.MissingExport().c_str());
        return 1;
    case quarn::client::BoundLibrary::Result::Bound:
        break;
    }
    if (quarnsim::SimRun("status") == quarnsim::SimStatus::NotRunning) {
        std::fprintf(stderr, "open_bench: the simulated scanner is not running (scripts/sim start)\n");
        return 1;
    }

    std::printf("least control transfers, derived: cold %d = clock %d + defaults %d (46 registers) + GPIO %d "
                "(5 registers) + deciding reads %d + EEPROM %d (words 6, 7 and 4, %d a word, pin set-up %d, "
                "release %d); warm %d\n",
                kColdMinimum, kClock, Writes(kDefaultRegisters), Writes(kGpioRegisters), kDecidingReads,
                kEepromCycles, kWordCycle, kPinSetUp, kPinRelease, kWarmMinimum);
    std::printf("for scale: an EEPROM word with pin writes grouped three to a transfer would take %d\n",
                kGroupedWordCycle);

    std::vector<Round> cold;
    std::vector<Round> warm;
    for (int i = 0; i < rounds; ++i) {
        Round r{};
        if (!Sim("reset") || !TimedOpen(&r))
            return 1;
        cold.push_back(r);
        si.SI_CloseInterface();
        if (!TimedOpen(&r))
            return 1;
        warm.push_back(r);
        si.SI_CloseInterface();
    }
    Sim("reset");
    Print("cold", cold, kColdMinimum);
    Print("warm", warm, kWarmMinimum);
    lib.Free();
    return 0;
}
