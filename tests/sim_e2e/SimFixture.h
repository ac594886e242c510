// Every end-to-end case starts from a reset simulator with unit 0 open, and leaves it reset.
#pragma once

#include "sim/control/SimControl.h"
#include "tests/sim_e2e/UsbscanClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace sime2e {

// ASSERT_TRUE returns from the function it stands in, so this helper has to return void.
inline void ResetSimulator() {
    std::string reply;
    ASSERT_TRUE(quarnsim::SimCommand("units 1", &reply)) << reply;
    ASSERT_TRUE(quarnsim::SimCommand("reset", &reply)) << reply;
}

class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSimulator();
        device_ = std::make_unique<UsbscanDevice>(0);
        ASSERT_TRUE(device_->IsOpen()) << "\\\\.\\usbscan0 does not open, error " << device_->OpenError();
    }
    // The handle is closed before the reset. EXPECT is used so that the reset is still sent when
    // the command before it fails.
    void TearDown() override {
        device_.reset();
        std::string reply;
        EXPECT_TRUE(quarnsim::SimCommand("units 1", &reply)) << reply;
        EXPECT_TRUE(quarnsim::SimCommand("reset", &reply)) << reply;
    }

    UsbscanDevice& Device() { return *device_; }

    // A failed command marks the test as failed but does not stop it, and the reply is returned
    // either way.
    std::string Run(const std::string& line) {
        std::string reply;
        EXPECT_TRUE(quarnsim::SimCommand(line, &reply)) << line << ": " << reply;
        return reply;
    }
    // Base 0 accepts decimal and 0x notation, so "0x10" gives 16. A missing field fails the test
    // and yields 0.
    uint64_t Field(const std::string& line, const std::string& name) {
        std::string value = quarnsim::SimField(Run(line), name);
        EXPECT_FALSE(value.empty()) << "no `" << name << "` in the reply of `" << line << "`";
        return std::strtoull(value.c_str(), nullptr, 0);
    }

    std::unique_ptr<UsbscanDevice> device_;
};

}  // namespace sime2e
