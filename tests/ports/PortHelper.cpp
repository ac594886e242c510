// A second process on the simulated scanner, started by the shared-port tests:
//   ports_helper hold MS READY      opens the port, takes its lock, signals the event READY,
//                                   holds the lock MS ms (0: until killed), gives it back
//   ports_helper groups N MARK GO   waits for the event GO, then N times under the lock: writes
//                                   MARK to register 0x2e, selects 0x2e, reads it back;
//                                   the exit code is the number of reads that were not MARK
// Exit codes 1000 and up: the port did not open (1000), the lock was not taken (1001), bad use
// (1002), a transfer failed (1003).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/port/DevicePortUsbscan.h"
#include "core/port/PortLocker.h"
#include "tests/ports/SimDevice.h"

namespace {

int Hold(DevicePortUsbscan& port, DWORD ms, const char* ready)
{
    if (!port.Lock())
        return 1001;
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, ready);
    if (event) {
        SetEvent(event);
        CloseHandle(event);
    }
    Sleep(ms == 0 ? INFINITE : ms);
    port.Unlock();
    return 0;
}

int Groups(DevicePortUsbscan& port, int n, uint8_t mark, const char* go)
{
    HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, go);
    if (event) {
        WaitForSingleObject(event, 10000);
        CloseHandle(event);
    }
    int mismatches = 0;
    for (int i = 0; i < n; ++i) {
        PortLocker locker(&port);
        if (!locker.Lock())
            return 1001;
        const uint8_t pair[2] = {portstest::kScratchRegister, mark};
        const uint8_t select = portstest::kScratchRegister;
        uint8_t value = 0;
        uint32_t got = 0;
        port.WriteRegisters(0x83, 0, pair, 2);
        port.WriteRegisters(0x83, 0, &select, 1);
        port.ReadRegisters(0x84, 0, &value, 1, &got);
        mismatches += value != mark;
        locker.Unlock();
    }
    return mismatches;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 1002;
    DevicePortUsbscan port;
    int32_t index = 0;
    if (!port.Open(portstest::QuarnTable(), &index))
        return 1000;
    try {
        if (std::strcmp(argv[1], "hold") == 0)
            return Hold(port, static_cast<DWORD>(std::strtoul(argv[2], nullptr, 0)), argv[3]);
        if (std::strcmp(argv[1], "groups") == 0 && argc >= 5)
            return Groups(port, std::atoi(argv[2]), static_cast<uint8_t>(std::strtoul(argv[3], nullptr, 0)), argv[4]);
    } catch (const DeviceIOException& e) {
        std::fprintf(stderr, "ports_helper: transfer failed: %s (%d)\n", e.GetMessage().c_str(), e.GetCode());
        return 1003;
    }
    return 1002;
}
