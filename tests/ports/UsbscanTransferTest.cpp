// Every kind of usbscan transfer against the simulated scanner: success, immediate failure,
// time-out and wrong count, the failures coming from the simulator's fault injection.
#include <windows.h>

#include <functional>
#include <thread>
#include <vector>

#include "core/api/QuarnLLD.h"
#include "engine/gl841/GL841Registers.h"
#include "tests/ports/SimPortFixture.h"

namespace portstest {
namespace {

using UsbscanTransfer = SimPortTest;

// Runs a table of transfers on an opened port and compares the outcome of each with an Expect
// value. Ok is the full count and Short a smaller, nonzero count, both without an exception; Fails
// is an exception with an empty message and TimesOut one saying "Timeout.". For each row the
// simulator is reset, the port opened and prepared, the fault injected and the transfer run, in
// that order. Two more cases check that a timed-out read lets go of its buffer and that a short
// image read raises and gives the lock back.
enum class Expect { Ok, Fails, TimesOut, Short };

struct TransferCase {
    const char* name;
    const char* command;  // to the simulator after the preparation (a fault), null for none
    // Puts the device in the state the transfer needs (a buffer header before bulk data).
    std::function<void(DevicePortUsbscan&)> prepare;
    // The transfer; returns the byte count it reports (or 0 where there is none).
    std::function<uint32_t(DevicePortUsbscan&, std::vector<uint8_t>&)> transfer;
    // Both the size of the buffer handed to the transfer and the count an Ok row must report.
    uint32_t length;
    Expect expect;
};

void Header(DevicePortUsbscan& port, uint8_t direction, uint32_t length)
{
    // The length goes low byte first into bytes 4 to 6: 0x1000 becomes 00 10 00. Three bytes carry
    // at most 0xFFFFFF.
    const uint8_t h[8] = {direction, 0, 0x82, 0, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), 0};
    port.WriteRegisters(0x82, 0, h, 8);
}

uint32_t WritePair(DevicePortUsbscan& port, std::vector<uint8_t>&)
{
    const uint8_t pair[2] = {kScratchRegister, 0x5a};
    port.WriteRegisters(0x83, 0, pair, 2);
    // The write reports no count, so the row's length is returned as a constant; a failure reaches
    // the case as an exception.
    return 2;
}

// Reads whichever register was selected last, so SelectScratch has to run first.
uint32_t ReadScratch(DevicePortUsbscan& port, std::vector<uint8_t>& buffer)
{
    uint32_t n = 0;
    port.ReadRegisters(0x84, 0, buffer.data(), 1, &n);
    return n;
}

uint32_t BulkRead(DevicePortUsbscan& port, std::vector<uint8_t>& buffer)
{
    uint32_t n = 0;
    port.ReadData(buffer.data(), static_cast<uint32_t>(buffer.size()), &n);
    // May be less than the buffer size: a short bulk read returns normally and shows only in this
    // count.
    return n;
}

uint32_t BulkWrite(DevicePortUsbscan& port, std::vector<uint8_t>& buffer)
{
    port.WriteData(buffer.data(), static_cast<uint32_t>(buffer.size()));
    return static_cast<uint32_t>(buffer.size());
}

uint32_t Descriptor(DevicePortUsbscan& port, std::vector<uint8_t>&)
{
    uint16_t v = 0, p = 0, b = 0;
    // Wrong ids give 0 instead of 8, so an Ok row fails on the count even though the call itself
    // succeeded.
    return port.GetDeviceDescriptor(&v, &p, &b) && v == kVendor && p == kProduct ? 8 : 0;
}

uint32_t Channel(DevicePortUsbscan& port, std::vector<uint8_t>&)
{
    // 99 marks a value that was not filled in; a call that succeeds but leaves it there counts as
    // 0 bytes.
    uint32_t e = 99, r = 99, w = 99;
    return port.GetChannelInfo(&e, &r, &w) && e != 99 ? 12 : 0;
}

void Nothing(DevicePortUsbscan&) {}
void SelectScratch(DevicePortUsbscan& port)
{
    // A single byte only selects the register, whereas the pair in WritePair selects and writes.
    const uint8_t reg = kScratchRegister;
    port.WriteRegisters(0x83, 0, &reg, 1);
}
// A bulk transfer needs its data port selected and the chunk announced.
void Arm(DevicePortUsbscan& port, uint8_t dataPort, uint8_t direction)
{
    port.WriteRegisters(0x83, 0, &dataPort, 1);
    Header(port, direction, 0x1000);
}
// Direction 0 announces a read and 1 a write; the 0x1000 bytes announced by Arm match the length
// of the bulk rows.
void ArmRead(DevicePortUsbscan& port) { Arm(port, 0x45, 0); }
void ArmWrite(DevicePortUsbscan& port) { Arm(port, 0x3c, 1); }

// A row with Nothing as its preparation either needs no device state or, as in the unannounced
// bulk write, tests that the state is missing.
const TransferCase kCases[] = {
    {"register write", nullptr, Nothing, WritePair, 2, Expect::Ok},
    {"register write stalls", "fault register-fail", Nothing, WritePair, 2, Expect::Fails},
    {"register write never completes", "fault register-timeout", Nothing, WritePair, 2, Expect::TimesOut},
    {"register read", nullptr, SelectScratch, ReadScratch, 1, Expect::Ok},
    {"register read stalls", "fault register-fail", SelectScratch, ReadScratch, 1, Expect::Fails},
    {"register read never completes", "fault register-timeout", SelectScratch, ReadScratch, 1, Expect::TimesOut},
    {"bulk read", nullptr, ArmRead, BulkRead, 0x1000, Expect::Ok},
    {"bulk read never completes", "fault bulk-hang", ArmRead, BulkRead, 0x1000, Expect::TimesOut},
    {"bulk read comes short", "fault bulk-short", ArmRead, BulkRead, 0x1000, Expect::Short},
    {"bulk read of a vanished device", "fault vanish", ArmRead, BulkRead, 0x1000, Expect::Fails},
    {"bulk write", nullptr, ArmWrite, BulkWrite, 0x1000, Expect::Ok},
    {"bulk write with nothing announced", nullptr, Nothing, BulkWrite, 0x1000, Expect::Fails},
    {"descriptor", nullptr, Nothing, Descriptor, 8, Expect::Ok},
    {"descriptor answered short", "fault descriptor-short", Nothing, Descriptor, 8, Expect::Fails},
    {"descriptor of an unplugged device", "unplug", Nothing, Descriptor, 8, Expect::Fails},
    {"channel information", nullptr, Nothing, Channel, 12, Expect::Ok},
    {"register write to a vanished device", "fault vanish", Nothing, WritePair, 2, Expect::Fails},
};

TEST_F(UsbscanTransfer, EachKindSucceedsFailsTimesOutOrComesShortAsTheDeviceDoes)
{
    for (const TransferCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // The fixture resets only around the whole test, so each row has to clear the previous
        // row's fault and register state itself.
        ResetSimulator();
        DevicePortUsbscan& port = OpenPort();
        ASSERT_TRUE(port.IsOpen());
        c.prepare(port);
        // Injected after the preparation, which uses register writes itself: "fault register-fail"
        // set earlier would hit SelectScratch instead of the read under test.
        if (c.command)
            Sim(c.command);

        std::vector<uint8_t> buffer(c.length, 0xEE);
        const DWORD start = GetTickCount();
        try {
            const uint32_t n = c.transfer(port, buffer);
            EXPECT_TRUE(c.expect == Expect::Ok || c.expect == Expect::Short) << "completed, expected a failure";
            if (c.expect == Expect::Ok) {
                EXPECT_EQ(n, c.length);
            }
            if (c.expect == Expect::Short) {
                EXPECT_GT(n, 0u);
                EXPECT_LT(n, c.length) << "a short bulk read reports what came";
            }
        } catch (const DeviceIOException& e) {
            // Stalls, vanished devices and time-outs share this code, so only the message tells a
            // time-out from the rest.
            EXPECT_EQ(e.GetCode(), SI_ERR_COMMUNICATION);
            if (c.expect == Expect::TimesOut) {
                EXPECT_EQ(e.GetMessage(), "Timeout.");
                const DWORD ms = GetTickCount() - start;
                // The lower bound keeps an immediate failure from passing as a time-out; the upper
                // one catches a wait or a cancellation that hangs.
                EXPECT_GE(ms, 3400u);
                EXPECT_LT(ms, 8000u);
            } else {
                EXPECT_EQ(c.expect, Expect::Fails) << "raised: " << e.GetMessage();
                EXPECT_EQ(e.GetMessage(), "");
            }
        }
        // A timed-out request was cancelled and finished before the raise: nothing left in the
        // driver that could still complete into the buffer.
        EXPECT_EQ(SimValue("status", "pending-stuck"), 0u);

        const std::string command = c.command ? c.command : "";
        // The device is gone after these commands, so the write below could not succeed; it is
        // plugged in again for the next row.
        if (command == "fault vanish" || command == "unplug") {
            Sim("plug");
            continue;
        }
        // The port stays usable.
        const uint8_t pair[2] = {kScratchRegister, 0x33};
        // Nothing clears the fault before this write, so the register rows also rely on a fault
        // hitting just one transfer.
        EXPECT_TRUE(port.WriteRegisters(0x83, 0, pair, 2));
    }
}

TEST_F(UsbscanTransfer, ATimedOutReadLeavesTheBufferAloneAfterTheRaise)
{
    DevicePortUsbscan& port = OpenPort();
    ArmRead(port);
    Sim("fault bulk-hang");
    std::vector<uint8_t> buffer(0x1000, 0xEE);
    // The count pointer may be null when the caller does not want the count.
    EXPECT_THROW(port.ReadData(buffer.data(), 0x1000, nullptr), DeviceIOException);
    // Whatever the device does now cannot reach the buffer: the request is gone.
    EXPECT_EQ(SimValue("status", "pending-stuck"), 0u);
    // The next bulk read needs its own announcement. It goes into a second buffer, so that data
    // arriving for the old request would show up as a changed byte in the first.
    ArmRead(port);
    std::vector<uint8_t> other(0x1000);
    uint32_t n = 0;
    EXPECT_TRUE(port.ReadData(other.data(), 0x1000, &n));
    EXPECT_EQ(n, 0x1000u);
    for (uint8_t b : buffer)
        ASSERT_EQ(b, 0xEE);
}

TEST_F(UsbscanTransfer, AShortImageReadIsATransferError)
{
    DevicePortUsbscan& port = OpenPort();
    GL841Registers chip(port);
    Sim("fault bulk-short");
    std::vector<uint8_t> image(0x4000);
    try {
        // The port returns a short bulk read as a smaller count, but the register layer must turn
        // it into an exception, since an image with a gap is of no use.
        chip.BulkReadData(image.data(), 0x4000, true);
        ADD_FAILURE() << "the missing half must not pass as image";
    } catch (const DeviceIOException& e) {
        EXPECT_EQ(e.GetCode(), SI_ERR_COMMUNICATION);
    }
    // The lock went back with the raise.
    HANDLE mutex = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kPortMutexName);
    ASSERT_NE(mutex, nullptr);
    DWORD r = WAIT_FAILED;
    // A Windows mutex belongs to a thread and can be taken again by its owner, so a wait on this
    // thread would succeed even if the lock were still held. Another thread gets WAIT_TIMEOUT in
    // that case.
    std::thread([&] {
        r = WaitForSingleObject(mutex, 0);
        // Released before the thread ends, because a thread that exits as owner leaves the mutex
        // abandoned.
        if (r == WAIT_OBJECT_0)
            ReleaseMutex(mutex);
    }).join();
    CloseHandle(mutex);
    EXPECT_EQ(r, static_cast<DWORD>(WAIT_OBJECT_0));
}

}  // namespace
}  // namespace portstest
