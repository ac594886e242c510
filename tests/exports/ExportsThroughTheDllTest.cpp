// The interface as a front end reaches it: QUARNLLD.DLL loaded by name and every function bound
// by name. The shipped library knows no test scanner, so only the closed interface is reachable.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "client/binding/SIFunctions.h"
#include "core/api/QuarnLLD.h"

namespace {

// Loads a fresh copy of the module for each test, so every test starts from the load state.
// The bound entry points are the fixture's own members.
class Dll : public ::testing::Test, protected quarn::client::SIFunctions {
protected:
    // Binding writes straight into the fixture's inherited function pointers. A failed bind is a
    // fatal failure here, so GoogleTest skips the test body and no test calls through a null
    // pointer.
    void SetUp() override
    {
        ASSERT_EQ(quarn::client::BindSIFunctions(lib_, "QUARNLLD.DLL", *this),
                  quarn::client::BoundLibrary::Result::Bound)
            << "error " << lib_.LoadError() << ", missing " << lib_.MissingExport();
    }
    // GoogleTest runs this even after a fatal failure in SetUp. Releasing the library here is what
    // lets the next test's bind load the module again instead of inheriting the last result this
    // test left.
    void TearDown() override { lib_.Free(); }

    // The lookup leaves the stored result alone, so this may be called between other checks of the
    // last error. A null text becomes "(null)", because building a std::string from a null pointer
    // is undefined.
    std::string LastText()
    {
        const char* text = nullptr;
        EXPECT_EQ(SI_GetLastErrorText(&text), SI_OK);
        return text != nullptr ? text : "(null)";
    }

private:
    quarn::client::BoundLibrary lib_;
};

TEST_F(Dll, AfterLoadTheLastResultIsSuccess)
{
    EXPECT_EQ(SI_GetLastError(), SI_OK);
    EXPECT_EQ(LastText(), "Operation completed successfully.");
}

TEST_F(Dll, EveryFunctionButTheThreeAnswers17WhileClosed)
{
    uint8_t buffer[256];
    int32_t value = 0;
    SIProperty property = {};
    property.id = 8;
    SIDiagnosticData diagnostic = {};
    SIEvent event = {};
    event.count = 1;
    // The functions left out are SI_OpenInterface and the two last-error lookups, which give other
    // answers while the interface is closed. Each entry is a lambda, so nothing is called until
    // the loop below has prepared the stored result.
    const std::vector<std::pair<const char*, std::function<int32_t()>>> calls = {
        {"SI_CloseInterface", [&] { return SI_CloseInterface(); }},
        {"SI_GetProperty", [&] { return SI_GetProperty(&property); }},
        {"SI_SetProperty", [&] { return SI_SetProperty(&property); }},
        {"SI_StartScan", [&] { return SI_StartScan(); }},
        {"SI_ReadImageData", [&] { return SI_ReadImageData(buffer, 1, 0, &value); }},
        {"SI_EndScan", [&] { return SI_EndScan(); }},
        {"SI_GetScannerStatus", [&] { return SI_GetScannerStatus(&value); }},
        {"SI_GetPaperStatus", [&] { return SI_GetPaperStatus(&value); }},
        {"SI_GetButtonStatus", [&] { return SI_GetButtonStatus(0, &value); }},
        {"SI_Reset", [&] { return SI_Reset(); }},
        {"SI_Diagnostic", [&] { return SI_Diagnostic(0, &diagnostic); }},
        {"SI_GetEvent", [&] { return SI_GetEvent(&event); }},
        {"SI_IsCalibrated", [&] { return SI_IsCalibrated(&value); }},
        {"SI_Calibrate", [&] { return SI_Calibrate(0, nullptr); }},
        {"SI_Feed", [&] { return SI_Feed(); }},
        {"SI_FeedPaperOut", [&] { return SI_FeedPaperOut(); }},
        {"SI_Clean", [&] { return SI_Clean(nullptr); }},
    };
    // Guards the table itself: an entry dropped by accident would otherwise go unnoticed, since
    // the loop checks just what is listed.
    ASSERT_EQ(calls.size(), 17u);
    for (const auto& c : calls) {
        SI_OpenInterface(nullptr);  // 14, so each 17 is stored afresh
        EXPECT_EQ(c.second(), SI_ERR_NOT_OPEN) << c.first;
        EXPECT_EQ(SI_GetLastError(), SI_ERR_NOT_OPEN) << c.first;
        EXPECT_EQ(LastText(), "The scanner interface is not open.") << c.first;
    }
    // Null pointers make no difference while closed.
    EXPECT_EQ(SI_ReadImageData(nullptr, 1, 0, nullptr), SI_ERR_NOT_OPEN);
    EXPECT_EQ(SI_GetProperty(nullptr), SI_ERR_NOT_OPEN);
}

TEST_F(Dll, NamesNoFactoryMakesGive10)
{
    for (const char* name : {"", "_", "__", "Nothing", "Nothing__", "Fake"}) {
        // A failed open must leave its code and text behind and no half-open state. The close at
        // the end of each round answers 17 and so also replaces the stored 10 before the next name
        // is tried.
        EXPECT_EQ(SI_OpenInterface(name), SI_ERR_UNKNOWN_SCANNER) << '"' << name << '"';
        EXPECT_EQ(SI_GetLastError(), SI_ERR_UNKNOWN_SCANNER);
        EXPECT_EQ(LastText(), "The scanner name specified is not recognized.");
        // The interface stays closed and another open may be tried.
        EXPECT_EQ(SI_CloseInterface(), SI_ERR_NOT_OPEN);
    }
}

TEST_F(Dll, NullNameGives14AndTheTextLookupStoresNothing)
{
    EXPECT_EQ(SI_OpenInterface(nullptr), SI_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SI_GetLastError(), SI_ERR_INVALID_PARAMETER);
    EXPECT_EQ(LastText(), "A parameter was invalid.");
    // Changes the stored result from 14 to 17. The lookup below returns 14 itself, so if it stored
    // its own failure the last check would read 14 instead of 17.
    SI_CloseInterface();
    EXPECT_EQ(SI_GetLastErrorText(nullptr), SI_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SI_GetLastError(), SI_ERR_NOT_OPEN);
}

TEST_F(Dll, TextPointersStayValidAcrossCalls)
{
    // Two different errors are raised and both texts are compared after the second lookup. If the
    // library filled one shared buffer, first would by then show the second message.
    SI_OpenInterface(nullptr);
    const char* first = nullptr;
    ASSERT_EQ(SI_GetLastErrorText(&first), SI_OK);
    SI_CloseInterface();
    const char* second = nullptr;
    ASSERT_EQ(SI_GetLastErrorText(&second), SI_OK);
    EXPECT_STREQ(first, "A parameter was invalid.");
    EXPECT_STREQ(second, "The scanner interface is not open.");
}

// Uses no fixture, because these are facts of the compiled headers and need no loaded library.
TEST(RecordLayout, FieldsSitWhereFrontEndsExpectThem)
{
    const size_t slot = sizeof(void*);
    EXPECT_EQ(offsetof(SIProperty, id), 0u);
    EXPECT_EQ(offsetof(SIProperty, container), 2u);
    EXPECT_EQ(offsetof(SIProperty, type), 4u);
    EXPECT_EQ(offsetof(SIProperty, access), 6u);
    EXPECT_EQ(offsetof(SIProperty, slots), 8u);
    // An 8-byte head is followed by five pointer-sized slots: 8 + 5 * 8 = 48 with 8-byte pointers,
    // 8 + 5 * 4 = 28 with 4-byte ones.
    EXPECT_EQ(sizeof(SIProperty), slot == 8 ? 48u : 28u);
    EXPECT_EQ(sizeof(((SIProperty*)nullptr)->slots[0]), slot);
    EXPECT_EQ(offsetof(SIEvent, count), 0u);
    // The data bytes follow the one-byte count without padding and run up to offset 24, which
    // leaves 23 bytes between the count and the events field.
    EXPECT_EQ(offsetof(SIEvent, data), 1u);
    EXPECT_EQ(offsetof(SIEvent, events), 24u);
    EXPECT_EQ(offsetof(SIDiagnosticData, word1), 4u);
}

}  // namespace
