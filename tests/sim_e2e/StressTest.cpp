// Several clients at once while the device is unplugged, plugged and faulted under them: every
// request ends within its time-out and the host keeps answering.
#include "tests/sim_e2e/SimFixture.h"

#include <atomic>
#include <thread>
#include <vector>

namespace sime2e {
namespace {

using StressTest = SimTest;

// Each thread has its own device handle and shares only the two atomics. The stop flag is read
// between requests, so a request that never ended would block the join.
void Client(int which, std::atomic<bool>* stop, std::atomic<int>* requests) {
    UsbscanDevice d(0);
    std::vector<uint8_t> data(0x4000);
    while (!*stop) {
        if (!d.IsOpen() && !d.Open(0)) {
            // Keeps the loop from spinning while the device is unplugged.
            Sleep(1);
            continue;
        }
        bool alive = true;
        // The counter is shared by the clients, so the mix depends on timing: client 1 at count 6
        // gives 7 % 4 = 3, the event wait.
        switch ((which + *requests) % 4) {
        case 0: alive = d.SetRegister(0x2e, static_cast<uint8_t>(which)); break;
        case 1: {
            uint8_t v = 0;
            alive = d.GetRegister(0x2e, &v);
            break;
        }
        case 2:
            // A short read still counts as alive, because only its error is looked at.
            alive = d.Select(0x45) && d.BufferHeader(0, 0x4000) && d.Read(data.data(), 0x4000, 500).error == 0;
            break;
        default: {
            PendingEventWait wait(d.Handle());
            // With no event in 20 ms the handle is treated as dead and reopened. The wait's
            // destructor runs at the end of this block, before d.Close(), so its cancel still has
            // an open handle.
            alive = wait.Issued() && wait.Signalled(20);
            break;
        }
        }
        ++*requests;
        if (!alive) d.Close();   // a gone device's handle stays dead: open afresh
    }
}

TEST_F(StressTest, ClientsSurviveUnplugPlugAndFaultsUnderThem) {
    std::atomic<bool> stop{false};
    std::atomic<int> requests{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i) clients.emplace_back(Client, i, &stop, &requests);
    const char* storm[] = {"unplug", "plug", "pace on", "fault register-fail 3", "press", "fault bulk-hang",
                           "fault register-timeout", "fault vanish", "plug", "pace off", "fault bulk-short 2", "press"};
    DWORD t0 = GetTickCount();
    for (int round = 0; round < 3; ++round) {
        // Twelve commands at 30 ms each over three rounds give about 1.1 seconds of disturbance.
        for (const char* line : storm) {
            std::string reply;
            EXPECT_TRUE(quarnsim::SimCommand(line, &reply)) << line << ": " << reply;
            Sleep(30);
        }
    }
    // Faults are cleared and the device plugged in before the stop, so the clients end on a
    // working device.
    Run("fault clear");
    Run("plug");
    stop = true;
    for (auto& t : clients) t.join();
    // The unsigned subtraction stays right even if the tick count wraps in between.
    EXPECT_LT(GetTickCount() - t0, 30000u) << "the clients ended late";
    EXPECT_GT(requests.load(), 20);
    // The device is whole again.
    UsbscanDevice d(0);
    ASSERT_TRUE(d.IsOpen());
    DEVICE_DESCRIPTOR desc;
    DWORD bytes = 0;
    EXPECT_TRUE(d.Descriptor(&desc, &bytes));
    // The clients have been joined and their handles closed, so any request still counted was left
    // behind.
    EXPECT_EQ(0u, Field("status", "pending-stuck"));
    EXPECT_EQ(0u, Field("status", "pending-waits"));
}

}  // namespace
}  // namespace sime2e
