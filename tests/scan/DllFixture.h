// QUARNLLD.DLL loaded by name and bound as a front end binds it (every SI_ and IO_ function
// through the client layer's binder), over the simulated scanner: the device is put back before and after
// each case, every case starts with no calibration file in the data folder (a case that wants
// one calibrates) and leaves the folder as it found it, and a case fails when the simulator is
// not running.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "client/binding/SIFunctions.h"
#include "core/api/PropertyRecord.h"
#include "core/api/QuarnIO.h"
#include "core/api/QuarnLLD.h"
#include "sim/control/SimControl.h"
#include "tests/helpers/IOFunctions.h"
#include "tests/scan/CalibrationFileKeeper.h"

namespace scantest {

// The bound entry points are the fixture's own members (SI_OpenInterface, IO_StartScanPage, ...).
class QuarnDll : public ::testing::Test, protected quarn::client::SIFunctions, protected testio::IOFunctions {
protected:
    void SetUp() override
    {
        std::string reply;
        ASSERT_NE(quarnsim::SimRun("status", &reply), quarnsim::SimStatus::NotRunning)
            << "the simulated scanner is not running (scripts/sim start): " << reply;
        calibration_ = std::make_unique<CalibrationFileKeeper>();
        ASSERT_TRUE(calibration_->Clear()) << "the calibration file stays in place: " << calibration_->Path();
        Sim("reset");
        ASSERT_EQ(quarn::client::BindSIFunctions(si_, "QUARNLLD.DLL", SI()), Bound)
            << "error " << si_.LoadError() << ", missing " << si_.MissingExport();
        ASSERT_EQ(testio::BindIOFunctions(io_, "QUARNLLD.DLL", IO()), Bound)
            << "error " << io_.LoadError() << ", missing " << io_.MissingExport();
    }
    void TearDown() override
    {
        if (si_.IsLoaded() && io_.IsLoaded())
            CloseScanner();
        io_.Free();
        si_.Free();
        calibration_.reset();
        Sim("reset");
    }
    // What a case's front end does before the library goes.
    virtual void CloseScanner() { SI_CloseInterface(); }
    // The base set-up failed the case.
    bool NotReady() const { return HasFatalFailure(); }

    void Sim(const std::string& line) { SimReply(line); }
    std::string SimReply(const std::string& line)
    {
        std::string reply;
        EXPECT_TRUE(quarnsim::SimCommand(line, &reply)) << line << ": " << reply;
        return reply;
    }
    std::string SimStatusField(const std::string& name) { return quarnsim::SimField(SimReply("status"), name); }

    // The current value of an integer property, whatever its container.
    int32_t GetInt(uint16_t id)
    {
        SIProperty p = {};
        p.id = int16_t(id);
        EXPECT_EQ(SI_GetProperty(&p), SI_OK) << id;
        return sirecord::SlotInt(p, sirecord::CurrentSlot(p));
    }
    void SetInt(uint16_t id, int32_t value)
    {
        SIProperty p = {};
        p.id = int16_t(id);
        ASSERT_EQ(SI_GetProperty(&p), SI_OK) << id;
        p.container = SI_CONTAINER_SINGLE;
        std::memset(p.slots, 0, sizeof p.slots);
        std::memcpy(&p.slots[0], &value, sizeof value);
        ASSERT_EQ(SI_SetProperty(&p), SI_OK) << id << " := " << value;
    }

    // The tables the library was bound into.
    quarn::client::SIFunctions& SI() { return *this; }
    testio::IOFunctions& IO() { return *this; }

private:
    static constexpr quarn::client::BoundLibrary::Result Bound = quarn::client::BoundLibrary::Result::Bound;
    // One load for each table; the module goes with the last.
    quarn::client::BoundLibrary si_, io_;
    std::unique_ptr<CalibrationFileKeeper> calibration_;
};

// Runs the second-process program beside this one with the arguments given; its exit code, or
// DWORD(-1) when it did not start or did not end within a minute (it is ended then).
inline DWORD RunSecondProcess(const std::string& arguments)
{
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string line(path, n);
    line = "\"" + line.substr(0, line.find_last_of("\\/") + 1) + "open_second_process.exe\"";
    if (!arguments.empty())
        line += " " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return DWORD(-1);
    CloseHandle(info.hThread);
    DWORD code = DWORD(-1);
    if (WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(info.hProcess, &code);
    else
        TerminateProcess(info.hProcess, 99);
    CloseHandle(info.hProcess);
    return code;
}

}  // namespace scantest
