// Every case against the simulated scanner starts from a reset simulator (one unit, plugged,
// no faults, empty log) and leaves it so. Without a running simulator the case fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/port/DevicePortUsbscan.h"
#include "sim/control/SimControl.h"
#include "tests/ports/SimDevice.h"

namespace portstest {

class SimPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string reply;
        ASSERT_NE(quarnsim::SimRun("status", &reply), quarnsim::SimStatus::NotRunning)
            << "the simulated scanner is not running (scripts/sim start): " << reply;
        ResetSimulator();
    }
    void TearDown() override
    {
        port_.reset();
        ResetSimulator();
    }

    // Both units back to their start state (the second keeps its state while disabled).
    static void ResetSimulator()
    {
        for (const char* line : {"units 2", "unit 1 reset", "units 1", "reset"}) {
            std::string reply;
            EXPECT_TRUE(quarnsim::SimCommand(line, &reply)) << line << ": " << reply;
        }
    }

    std::string Sim(const std::string& line)
    {
        std::string reply;
        EXPECT_TRUE(quarnsim::SimCommand(line, &reply)) << line << ": " << reply;
        return reply;
    }
    uint64_t SimValue(const std::string& line, const std::string& name)
    {
        const std::string value = quarnsim::SimField(Sim(line), name);
        EXPECT_FALSE(value.empty()) << "no `" << name << "` in the reply of `" << line << "`";
        return std::strtoull(value.c_str(), nullptr, 0);
    }
    uint64_t Log(const std::string& name) { return SimValue("log", name); }

    // The port opened on the Quarn table; fails the case when it does not open.
    DevicePortUsbscan& OpenPort()
    {
        port_ = std::make_unique<DevicePortUsbscan>();
        int32_t index = -1;
        EXPECT_TRUE(port_->Open(QuarnTable(), &index)) << "no simulated Quarn on any \\\\.\\usbscanN";
        return *port_;
    }

    std::unique_ptr<DevicePortUsbscan> port_;
};

}  // namespace portstest
