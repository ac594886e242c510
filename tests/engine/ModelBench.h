// The bench the model's tests share: an in-process simulated scanner behind a ModelSimPort,
// the shipped model opened on it, and peeks at the GPIO pins as the chip holds them.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/model/Quarn.h"
#include "sim/model/SimScanner.h"
#include "tests/engine/ModelSimPort.h"

namespace modeltest {

// GPIO pin bits as the chip holds them: data in 0x6d (pins 1-8), 0x6c (9-16), 0x6b (17-18);
// output enables in 0x6f (1-8) and 0x6e (9-16).
inline bool PinLevel(quarnsim::SimScanner& sim, int pin)
{
    if (pin <= 8)
        return (sim.PeekRegister(0x6d) >> (pin - 1)) & 1;
    if (pin <= 16)
        return (sim.PeekRegister(0x6c) >> (pin - 9)) & 1;
    return (sim.PeekRegister(0x6b) >> (pin - 17)) & 1;
}

inline bool PinIsOutput(quarnsim::SimScanner& sim, int pin)
{
    if (pin <= 8)
        return (sim.PeekRegister(0x6f) >> (pin - 1)) & 1;
    return (sim.PeekRegister(0x6e) >> (pin - 9)) & 1;
}

inline void SetEeprom(quarnsim::SimScanner& sim, const std::string& key, uint32_t value)
{
    std::string error;
    ASSERT_TRUE(sim.SetEeprom(key, value, &error)) << key << ": " << error;
}

// The shipped model with its data folder in this process's own temporary folder, which holds no
// calibration file: what the model does at open and scan does not depend on whether this
// machine's data folder holds one (a calibration saved by a scan tool, say).
class BenchQuarn : public Quarn {
public:
    void GetDataDirectory(std::string& folder) override
    {
        folder = Folder();
        CreateDirectoryA(folder.c_str(), nullptr);
    }
    static std::string Folder()
    {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        return std::string(temp) + "QuarnModelBench" + std::to_string(GetCurrentProcessId()) + "\\";
    }
    // Whatever a case left there goes, so the next case finds the folder empty.
    static void Clear()
    {
        const std::string folder = Folder();
        for (const char* name : {"Calibration.dat", "Calibration.dat.new"})
            DeleteFileA((folder + name).c_str());
        RemoveDirectoryA(folder.c_str());
    }
};

class ModelBench : public ::testing::Test {
protected:
    void SetUp() override { BenchQuarn::Clear(); }
    void TearDown() override { BenchQuarn::Clear(); }

    // Opens a model of type T on a new port; the port's pointer is kept for counting.
    template <typename T = BenchQuarn>
    std::unique_ptr<T> OpenModel(bool expectOpen = true)
    {
        auto model = std::make_unique<T>();
        port_ = new ModelSimPort(sim_);
        DevicePort* handed = port_;
        const bool opened = model->Open(handed);
        EXPECT_EQ(opened, expectOpen);
        EXPECT_EQ(handed, nullptr) << "the model neither took nor destroyed the port";
        if (!opened)
            port_ = nullptr;
        return model;
    }

    quarnsim::SimScanner sim_;
    ModelSimPort* port_ = nullptr;  // owned by the open model
};

}  // namespace modeltest
