// Shared pieces of the tests that drive the exported functions over the test scanner.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/api/PropertyRecord.h"
#include "core/api/QuarnLLD.h"
#include "core/api/QuarnProps.h"
#include "tests/core/ScannerFake.h"

inline SIProperty Record(uint16_t id, int16_t container = SI_CONTAINER_SINGLE, int16_t type = SI_TYPE_INT)
{
    SIProperty p;
    std::memset(&p, 0, sizeof(p));
    p.id = static_cast<int16_t>(id);
    p.container = container;
    p.type = type;
    return p;
}

inline SIProperty IntRecord(uint16_t id, int32_t value)
{
    SIProperty p = Record(id);
    std::memcpy(&p.slots[0], &value, sizeof(value));
    return p;
}

// These tests are about the exports' own rules: reads come straight from the test scanner,
// without the spooler's thread between (its own tests read through it).
inline void ReadStraightFromTheScanner()
{
    SIProperty spool = Record(SI_PROP_SPOOLER_ENABLE, SI_CONTAINER_SINGLE, SI_TYPE_BOOL);
    EXPECT_EQ(SI_SetProperty(&spool), SI_OK);
}

// Every test starts closed and leaves the interface closed, whatever it did.
class ExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SI_CloseInterface();
        Fakes().next = FakeScript();
    }
    void TearDown() override { SI_CloseInterface(); }

    FakeScanner& Open(const FakeScript& script = FakeScript(), const std::string& suffix = "")
    {
        Fakes().next = script;
        EXPECT_EQ(SI_OpenInterface((Fakes().Name() + suffix).c_str()), SI_OK);
        EXPECT_NE(Fakes().live, nullptr);
        ReadStraightFromTheScanner();
        return *Fakes().live;
    }

    // Leaves the sticky communication failure stored: a button query that times out.
    void MakeSticky(FakeScanner& fake)
    {
        fake.script.buttonThrows = SI_ERR_COMMUNICATION;
        int32_t pressed = 0;
        ASSERT_EQ(SI_GetButtonStatus(0, &pressed), SI_ERR_COMMUNICATION);
        fake.script.buttonThrows = 0;
        ASSERT_EQ(SI_GetLastError(), SI_ERR_COMMUNICATION);
    }
};

using sirecord::SlotFloat;
using sirecord::SlotInt;

struct NamedCall {
    const char* name;
    std::function<int32_t()> call;
};

// The 17 functions that need an open interface, each with harmless valid arguments.
inline std::vector<NamedCall> CallsNeedingAnOpenInterface()
{
    static uint8_t buffer[1 << 16];
    static int32_t value;
    static SIProperty property;
    static SIDiagnosticData diagnostic;
    static SIEvent event;
    property = Record(SI_PROP_COLOR_MODE);
    event = SIEvent();
    event.count = 1;
    return {
        {"SI_CloseInterface", [] { return SI_CloseInterface(); }},
        {"SI_GetProperty", [] { return SI_GetProperty(&property); }},
        {"SI_SetProperty", [] { return SI_SetProperty(&property); }},
        {"SI_StartScan", [] { return SI_StartScan(); }},
        {"SI_ReadImageData", [] { return SI_ReadImageData(buffer, 1, 0, &value); }},
        {"SI_EndScan", [] { return SI_EndScan(); }},
        {"SI_GetScannerStatus", [] { return SI_GetScannerStatus(&value); }},
        {"SI_GetPaperStatus", [] { return SI_GetPaperStatus(&value); }},
        {"SI_GetButtonStatus", [] { return SI_GetButtonStatus(0, &value); }},
        {"SI_Reset", [] { return SI_Reset(); }},
        {"SI_Diagnostic", [] { return SI_Diagnostic(1, &diagnostic); }},
        {"SI_GetEvent", [] { return SI_GetEvent(&event); }},
        {"SI_IsCalibrated", [] { return SI_IsCalibrated(&value); }},
        {"SI_Calibrate", [] { return SI_Calibrate(0, nullptr); }},
        {"SI_Feed", [] { return SI_Feed(); }},
        {"SI_FeedPaperOut", [] { return SI_FeedPaperOut(); }},
        {"SI_Clean", [] { return SI_Clean(nullptr); }},
    };
}
