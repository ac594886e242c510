// The Still Image port over the stand-in, on a test device whose driver passes everything to
// the simulated scanner's device file: how it finds the device, its two locks and their
// failures, transfers and escapes and their failures, and device values.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/api/QuarnLLD.h"
#include "core/port/DevicePortSTI.h"
#include "core/port/PortLocker.h"
#include "sdk/sti/StiUsd.h"
#include "sim/control/SimControl.h"
#include "tests/sti/StiTestSupport.h"

namespace stitest {
namespace {

constexpr uint8_t kScratchRegister = 0x2e;  // stores what is written to it

// One row that fits the default test device. The match rests on the two descriptions; the numeric
// ids are not compared on this port.
std::vector<DeviceID> RigTable()
{
    return {{0x4F3D, 0x7C2A, kRigVendor, kRigDevice}};
}

int64_t MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The code Lock throws, or 0 when it returns.
int32_t LockCode(DevicePort& port)
{
    // A Lock that returns false also yields 0 here, as it does on a closed port, so the port must
    // be open for 0 to mean that the lock was taken.
    try {
        port.Lock();
        return 0;
    } catch (const DeviceIOException& e) {
        return e.GetCode();
    }
}

// The port belongs to the fixture and is destroyed after the locals of the test body, so it
// outlives a RigDevice declared there unless the test closes it first.
class StillImagePort : public ::testing::Test {
protected:
    // Opens the port on the rig's table; fails the case when it does not open.
    DevicePortSTI& OpenPort(const std::vector<DeviceID>& table = RigTable())
    {
        port_ = std::make_unique<DevicePortSTI>();
        int32_t index = -1;
        // The function returns a reference, so a fatal assertion cannot be used here. After a
        // failed open the test goes on with a closed port.
        EXPECT_TRUE(port_->Open(table, &index));
        return *port_;
    }
    bool SimRunning()
    {
        std::string reply;
        // Any answer other than NotRunning counts as running, even one that reports an error.
        return quarnsim::SimRun("status", &reply) != quarnsim::SimStatus::NotRunning;
    }
    std::unique_ptr<DevicePortSTI> port_;
};

TEST_F(StillImagePort, FindsTheDeviceByDescriptionsInAnyLetterCase)
{
    RigDevice rig(RigDevice::Options{});
    DevicePortSTI port;
    int32_t index = -1;
    // The first row has the right device description but the wrong vendor, so it must not match.
    // The second fits in both, apart from letter case, and its position gives the index 1.
    const std::vector<DeviceID> table = {{1, 2, L"Someone Else", L"Pass-through"},
                                         {3, 4, L"QUARN TEST RIG", L"pass-THROUGH"}};
    ASSERT_TRUE(port.Open(table, &index));
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.InternalName(), rig.InternalName());
    EXPECT_EQ(port.GetVendorID(), 0) << "the table's ids play no part on this port";
    EXPECT_EQ(port.GetProductID(), 0);

    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(port.InternalName().empty());
}

TEST_F(StillImagePort, WithoutAMatchingDeviceNothingOpens)
{
    RigDevice rig(RigDevice::Options{});
    DevicePortSTI port;
    int32_t index = -1;
    // Each row has one full description and one that is only the beginning of the real text, so a
    // match on a prefix would wrongly open the device.
    ASSERT_FALSE(port.Open({{0x4F3D, 0x7C2A, kRigVendor, L"Pass"}, {0x4F3D, 0x7C2A, L"Quarn", kRigDevice}}, &index));
    EXPECT_EQ(index, 0);
    uint8_t byte = 0;
    // The 7 and the 5 are marks. A refused read must set its count to 0, while a refused device
    // value must leave its output alone. On a closed port all these calls return false and do not
    // throw.
    uint32_t got = 7;
    int32_t value = 5;
    EXPECT_FALSE(port.Lock());
    EXPECT_FALSE(port.Unlock());
    EXPECT_FALSE(port.ReadData(&byte, 1, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(port.WriteData(&byte, 1));
    EXPECT_FALSE(port.ReadRegisters(0x84, 0, &byte, 1, &got));
    EXPECT_FALSE(port.WriteRegisters(0x83, 0, &byte, 1));
    EXPECT_FALSE(port.GetDeviceDescriptor(nullptr, nullptr, nullptr));
    EXPECT_FALSE(port.GetChannelInfo(nullptr, nullptr, nullptr));
    EXPECT_FALSE(port.ResetPipes());
    EXPECT_FALSE(port.GetDeviceValue("PrefeedEnable", &value));
    EXPECT_FALSE(port.SetDeviceValue("PrefeedEnable", 1));
    EXPECT_EQ(value, 5);
}

TEST_F(StillImagePort, ADeviceThatCannotBeMadeIsPassedOver)
{
    RigDevice::Options broken;
    // The class id names a driver object that cannot be created, though the device itself is still
    // listed. Both devices fit the same table row, so the port gets to the second one only by
    // moving past the first.
    broken.usdClass = L"{00000000-1111-2222-3333-444444444444}";
    RigDevice first(broken);
    RigDevice::Options good;
    good.instance = L"0101";
    RigDevice second(good);
    DevicePortSTI& port = OpenPort();
    EXPECT_EQ(port.InternalName(), second.InternalName());
}

// A device whose port mutex cannot be made (its name taken by another kind of object) is
// closed again, and the search goes on with the next one.
TEST_F(StillImagePort, ADeviceWithoutItsPortMutexIsClosedAndTheSearchGoesOn)
{
    RigDevice::Options first;
    RigDevice blocked(first);
    // Named events and mutexes share one namespace in Windows, so no mutex of this name can be
    // made while the event is open. The handle is therefore kept until after the second Open.
    HANDLE squatter = CreateEventA(nullptr, TRUE, FALSE, (std::string("Global\\") + kRigPortMutex).c_str());
    ASSERT_NE(squatter, nullptr);

    DevicePortSTI port;
    int32_t index = -1;
    EXPECT_FALSE(port.Open(RigTable(), &index));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(port.IsOpen());

    // The mutex name is built from the device description, so a device with another description
    // gets a name that is still free.
    RigDevice::Options second;
    second.instance = L"0101";
    second.device = L"Pass-through 2";
    RigDevice other(second);
    // The blocked device still fits row 0, so index 1 shows that the search went on to the next
    // row after closing it.
    const std::vector<DeviceID> table = {RigTable()[0], {0x4F3D, 0x7C2A, kRigVendor, L"Pass-through 2"}};
    ASSERT_TRUE(port.Open(table, &index));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(port.InternalName(), other.InternalName());
    CloseHandle(squatter);
}

TEST_F(StillImagePort, TransfersAndEscapesReachTheScanner)
{
    ASSERT_TRUE(SimRunning()) << "the simulated scanner is not running (scripts/sim start)";
    ASSERT_TRUE(quarnsim::SimCommand("reset"));
    RigDevice rig(RigDevice::Options{});
    DevicePortSTI& port = OpenPort();

    uint16_t vendor = 0, product = 0, bcd = 0;
    ASSERT_TRUE(port.GetDeviceDescriptor(&vendor, &product, &bcd));
    EXPECT_EQ(vendor, 0x4F3D);
    EXPECT_EQ(product, 0x7C2A);

    // The 99s are marks: a changed eventSize shows that the call filled its output.
    uint32_t eventSize = 99, readAlign = 99, writeAlign = 99;
    EXPECT_TRUE(port.GetChannelInfo(&eventSize, &readAlign, &writeAlign));
    EXPECT_NE(eventSize, 99u);
    EXPECT_TRUE(port.ResetPipes());

    // The register block of this process's width travels to the device and back.
    for (uint8_t mark : {uint8_t(0x5a), uint8_t(0xa5)}) {
        // The lock spans all three calls because selecting the register and reading it belong
        // together; another client in between could select a different one. The two marks are
        // bitwise opposites, so a value left from the previous round cannot pass.
        PortLocker locker(&port);
        ASSERT_TRUE(locker.Lock());
        const uint8_t pair[2] = {kScratchRegister, mark};
        const uint8_t select = kScratchRegister;
        uint8_t value = 0;
        uint32_t got = 0;
        ASSERT_TRUE(port.WriteRegisters(0x83, 0, pair, 2));
        ASSERT_TRUE(port.WriteRegisters(0x83, 0, &select, 1));
        ASSERT_TRUE(port.ReadRegisters(0x84, 0, &value, 1, &got));
        EXPECT_EQ(got, 1u);
        EXPECT_EQ(value, mark);
        EXPECT_TRUE(locker.Unlock());
    }
    ASSERT_TRUE(quarnsim::SimCommand("reset"));
}

// Whatever else the driver's lock answers is a communication failure; the service's own
// device-locked answer is "busy".
TEST_F(StillImagePort, ARefusedDeviceLockThrows)
{
    struct Case {
        DWORD answer;
        int32_t code;
    };
    // Only kStiDeviceBusy may become SI_ERR_BUSY. The middle row is a failure other than E_FAIL,
    // to show that the rest are not told apart.
    const Case cases[] = {{DWORD(E_FAIL), SI_ERR_COMMUNICATION},
                          {0x80070021, SI_ERR_COMMUNICATION},
                          {DWORD(kStiDeviceBusy), SI_ERR_BUSY}};
    for (const Case& c : cases) {
        RigDevice::Options options;
        // The fake driver reads this answer from the device data once, when it is initialised, so
        // each case needs a new device and a newly opened port.
        options.deviceData = {{kLockResultValue, c.answer}};
        RigDevice rig(options);
        DevicePortSTI& port = OpenPort();
        EXPECT_EQ(LockCode(port), c.code) << std::hex << c.answer;
        // Closed here because the device goes away at the end of each round, while the port would
        // stay open until the next OpenPort.
        port.Close();
    }
}

TEST_F(StillImagePort, TheStillImageLockHeldElsewhereIsBusyAfterItsTimeOut)
{
    RigDevice rig(RigDevice::Options{});
    DevicePortSTI& port = OpenPort();
    Event ready(L"QuarnStiPortTestReady");
    // The lock is taken by another process, which signals the event once it has it. Without
    // waiting for that signal, the port could get the lock first and the test would prove nothing.
    Process holder(L"sti_helper.exe", L"lock " + rig.InternalName() + L" 0 " + ready.Name());
    ASSERT_TRUE(holder.Started());
    ASSERT_TRUE(ready.Wait(10000)) << "exit " << holder.Wait(0);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(LockCode(port), SI_ERR_BUSY);
    // Only a lower bound: it shows that Lock waited for the holder instead of refusing at once,
    // and a slow machine cannot break it.
    EXPECT_GE(MsSince(start), 2400);

    // The holder dies without unlocking, and its lock must not outlive it.
    holder.Kill();
    EXPECT_EQ(LockCode(port), 0);
    EXPECT_TRUE(port.Unlock());
}

// The port mutex serialises this library's processes: held elsewhere past the time-out, the
// lock is refused as busy and the Still Image lock it had taken is given back.
TEST_F(StillImagePort, ThePortMutexHeldElsewhereGivesTheDeviceLockBack)
{
    RigDevice rig(RigDevice::Options{});
    DevicePortSTI& port = OpenPort();
    Event held(L"QuarnStiPortMutexHeld");
    Event release(L"QuarnStiPortMutexRelease");
    // The helper holds only the mutex, named after the device description with "_Lock" added. The
    // device lock stays free, so the wait measured below is spent on the second of the port's two
    // locks.
    Process mutexHolder(L"quarn_os_helper.exe", std::wstring(L"hold ") + L"Pass-through_Lock" + L" 1 " + held.Name() +
                                                    L" " + release.Name());
    ASSERT_TRUE(mutexHolder.Started());
    ASSERT_TRUE(held.Wait(10000)) << "exit " << mutexHolder.Wait(0);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(LockCode(port), SI_ERR_BUSY);
    EXPECT_GE(MsSince(start), 2400);

    // Another client gets the device lock at once.
    Event locked(L"QuarnStiPortTestLocked");
    // The mutex is still held at this point, so this client tests the device lock alone. Had the
    // refused Lock kept it, the event would not be signalled.
    Process other(L"sti_helper.exe", L"lock " + rig.InternalName() + L" 1 " + locked.Name());
    EXPECT_TRUE(locked.Wait(10000)) << "the device lock was kept; exit " << other.Wait(0);
    EXPECT_EQ(other.Wait(10000), 0);

    // With the mutex free again, the port can take both locks, which also shows that the earlier
    // failure left nothing behind in it.
    release.Set();
    EXPECT_EQ(mutexHolder.Wait(10000), 0);
    EXPECT_EQ(LockCode(port), 0);
    EXPECT_TRUE(port.Unlock());
}

TEST_F(StillImagePort, FailedTransfersThrowAndFailedEscapesAreFalse)
{
    RigDevice::Options options;
    // No lock result is set, so it defaults to success and locking works; the failures below come
    // from the transfers and escapes themselves.
    options.deviceData = {{kRawResultValue, DWORD(E_FAIL)}, {kEscapeResultValue, DWORD(E_FAIL)}};
    RigDevice rig(options);
    DevicePortSTI& port = OpenPort();
    uint8_t buffer[4] = {};
    uint32_t got = 0;
    // Turns a throw into its code and a normal return into 0. A transfer that merely returned
    // false would also give 0 and fail the checks, so these prove that it throws.
    auto code = [](auto&& transfer) {
        try {
            transfer();
            return 0;
        } catch (const DeviceIOException& e) {
            return int(e.GetCode());
        }
    };
    EXPECT_EQ(code([&] { port.ReadData(buffer, 4, &got); }), SI_ERR_COMMUNICATION);
    EXPECT_EQ(code([&] { port.WriteData(buffer, 4); }), SI_ERR_COMMUNICATION);
    EXPECT_EQ(code([&] { port.ReadRegisters(0x84, 0, buffer, 1, &got); }), SI_ERR_COMMUNICATION);
    EXPECT_EQ(code([&] { port.WriteRegisters(0x83, 0, buffer, 2); }), SI_ERR_COMMUNICATION);

    // A mark again: a failed descriptor request must not touch its output.
    uint16_t vendor = 0x1234;
    EXPECT_FALSE(port.GetDeviceDescriptor(&vendor, nullptr, nullptr));
    EXPECT_EQ(vendor, 0x1234);
    EXPECT_FALSE(port.GetChannelInfo(nullptr, nullptr, nullptr));
    EXPECT_FALSE(port.ResetPipes());
    // The escapes gave back every lock they took.
    EXPECT_EQ(LockCode(port), 0);
    EXPECT_TRUE(port.Unlock());
    EXPECT_FALSE(port.Unlock()) << "nothing more to give back";
}

TEST_F(StillImagePort, DeviceValuesOfTheOpenDevice)
{
    RigDevice::Options options;
    options.deviceData = {{L"PrefeedEnable", 1}, {L"PrefeedDistance", 12}};
    RigDevice rig(options);
    DevicePortSTI& port = OpenPort();

    int32_t value = -1;
    ASSERT_TRUE(port.GetDeviceValue("PrefeedDistance", &value));
    EXPECT_EQ(value, 12);
    value = 345;
    EXPECT_FALSE(port.GetDeviceValue("PrefeedDelayInMs", &value));
    EXPECT_EQ(value, 345) << "a missing value leaves the output untouched";

    // This value was reported missing just above, so setting it has to create it.
    ASSERT_TRUE(port.SetDeviceValue("PrefeedDelayInMs", 800));
    ASSERT_TRUE(port.GetDeviceValue("PrefeedDelayInMs", &value));
    EXPECT_EQ(value, 800);

    // The device and its values still exist after Close; it is the closed port that refuses.
    port.Close();
    EXPECT_FALSE(port.GetDeviceValue("PrefeedDistance", &value));
    EXPECT_FALSE(port.SetDeviceValue("PrefeedDistance", 3));
}

}  // namespace
}  // namespace stitest
