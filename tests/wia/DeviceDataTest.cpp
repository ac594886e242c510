// What the minidriver reads from the device's registry data: the events the installation
// registered, the prefeed values in each form a writer may leave, the library's file name;
// and the Windows version classes.
#include <gtest/gtest.h>

#include <objbase.h>

#include "tests/wia/RegistryKey.h"
#include "wia/Binding.h"
#include "wia/DeviceEvents.h"
#include "wia/Prefeed.h"

namespace {

using namespace quarnwia;
using wiatest::TestDeviceKey;

const char kButtonGuid[] = "{A6C5A715-8C6E-11D2-977A-0000F87A926F}";
const char kPaperGuid[] = "{1B6FA9F4-5DB6-4F7E-9E24-1B7B76AB5A11}";

// Turns the registry's text form into a GUID to compare with. The cast is there because
// CLSIDFromString is declared with a non-const string in some headers; it only reads the text.
GUID Parse(const char* text)
{
    GUID g = {};
    std::wstring wide = AnsiToWide(text);
    EXPECT_EQ(CLSIDFromString(const_cast<LPOLESTR>(wide.c_str()), &g), S_OK) << text;
    return g;
}

TEST(DeviceEvents, EachSubkeyGivesNameDescriptionAndGuid)
{
    TestDeviceKey key("Events");
    key.AddEvent("ScanButton", "Scan button pressed", kButtonGuid);
    key.AddEvent("PaperIn", "Paper inserted", kPaperGuid);
    key.AddEvent("NoGuid", "An event without its GUID", "");
    key.AddEvent("BadGuid", "", "not a guid");
    std::vector<DeviceEventInfo> table;
    ASSERT_EQ(LoadDeviceEvents(key.Get(), &table), 0);
    // Events without a usable GUID are counted too: they stay in the table and are not dropped.
    ASSERT_EQ(table.size(), 4u);
    // Looks entries up by name, so the case does not depend on the order in which the subkeys are
    // listed.
    auto find = [&](const char* name) -> const DeviceEventInfo* {
        for (const DeviceEventInfo& e : table)
            if (e.name == name)
                return &e;
        return nullptr;
    };
    // Stops here if a name is missing, since the lines below dereference what find returns.
    ASSERT_TRUE(find("ScanButton") && find("PaperIn") && find("NoGuid") && find("BadGuid"));
    EXPECT_EQ(find("ScanButton")->description, "Scan button pressed");
    EXPECT_TRUE(IsEqualGUID(find("ScanButton")->guid, Parse(kButtonGuid)));
    EXPECT_TRUE(IsEqualGUID(find("PaperIn")->guid, Parse(kPaperGuid)));
    // An empty GUID text and one that does not parse both end as the all-zero GUID.
    EXPECT_TRUE(IsEqualGUID(find("NoGuid")->guid, GUID()));
    EXPECT_TRUE(IsEqualGUID(find("BadGuid")->guid, GUID()));
    EXPECT_EQ(find("BadGuid")->description, "");
}

TEST(DeviceEvents, NoEventsKeyLeavesTheTableEmpty)
{
    TestDeviceKey key("NoEvents");
    std::vector<DeviceEventInfo> table;
    // The missing key is reported as an error code, but the table is still usable as an empty one.
    EXPECT_EQ(LoadDeviceEvents(key.Get(), &table), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(table.empty());
}

TEST(DeviceEvents, InterruptBitsPickTheFirstRegisteredEventByExactName)
{
    // Bit 0x01 stands for ScanButton and 0x10 for PaperIn. Entries 0 and 3 are near misses, by
    // case and by a longer name, and must not match.
    std::vector<DeviceEventInfo> table(4);
    table[0].name = "scanbutton";  // case matters
    table[1].name = "PaperIn";
    table[1].guid = Parse(kPaperGuid);
    table[2].name = "ScanButton";
    table[2].guid = Parse(kButtonGuid);
    table[3].name = "ScanButtonX";
    struct Case {
        uint32_t bits;
        const GUID* expected;
    };
    // The expected values are addresses inside table, so the check is on which entry was picked
    // and not just on an equal GUID. The table must not be resized after this. With 0x11 both bits
    // match, and PaperIn wins because index 1 comes before index 2.
    const Case cases[] = {
        {0x01, &table[2].guid}, {0x10, &table[1].guid}, {0x11, &table[1].guid} /* first in the table */,
        {0x00, nullptr},        {0x02, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchDeviceEvent(table, c.bits), c.expected) << "bits 0x" << std::hex << c.bits;
    EXPECT_EQ(MatchDeviceEvent({}, 0x11), nullptr);
}

TEST(OsVersion, ClassesBySystemVersion)
{
    struct Case {
        DWORD major, minor;
        OsVersionClass expected;
    };
    // The minor version counts only under majors 4 and 5. 5.2 falls in with 5.1, while 6.0, 6.1
    // and 10.0 share one class.
    const Case cases[] = {{3, 51, kOsOther}, {4, 0, kOsOther}, {4, 10, kOs410}, {4, 90, kOs490},
                          {5, 0, kOs50},     {5, 1, kOs51},    {5, 2, kOs51},   {6, 0, kOs6},
                          {6, 1, kOs6},      {10, 0, kOs6}};
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyOsVersion(c.major, c.minor), c.expected) << c.major << "." << c.minor;
}

// A prefeed value as the UI extension or an installer may leave it.
struct ValueForm {
    enum Kind { Missing, Number, Text, Binary } kind;
    DWORD number;
    const char* text;
};

ValueForm Num(DWORD n) { return {ValueForm::Number, n, nullptr}; }
ValueForm Text(const char* t) { return {ValueForm::Text, 0, t}; }
// Holds the same four bytes as Num would, so only the registry type differs.
ValueForm Bin(DWORD n) { return {ValueForm::Binary, n, nullptr}; }

// Writes one value in the given form. DeviceData itself has to be dealt with by the caller, as
// Missing only deletes the value.
void Put(TestDeviceKey& key, const char* name, const ValueForm& form)
{
    switch (form.kind) {
    case ValueForm::Missing:
        key.Delete("DeviceData", name);
        break;
    case ValueForm::Number:
        key.SetNumber("DeviceData", name, form.number);
        break;
    case ValueForm::Text:
        key.SetText("DeviceData", name, form.text);
        break;
    case ValueForm::Binary:
        key.SetBinary("DeviceData", name, &form.number, sizeof form.number);
        break;
    }
}

TEST(PrefeedSettings, EachFormOfTheDeviceValues)
{
    const ValueForm missing{ValueForm::Missing, 0, nullptr};
    struct Case {
        const char* what;
        ValueForm enable, delay, distance;
        bool enabled;
        uint32_t delayMs, hundredths;
    };
    // Delay is held to 200..2500 and distance to 1..40; a missing value gives 1000 and 13 instead.
    // Text is read as a leading number: " +1x" is 1, and "-5" becomes 4294967291 as unsigned, so
    // it is clamped to 2500 and not to 200. Text without digits counts as 0 and goes to the lower
    // limit, not to the default.
    const Case cases[] = {
        {"all missing: defaults, off", missing, missing, missing, false, 1000, 13},
        {"numbers", Num(1), Num(700), Num(20), true, 700, 20},
        {"texts", Text("1"), Text("100"), Text("0"), true, 200, 1},
        {"clamped high", Num(5), Num(5000), Num(100), true, 2500, 40},
        {"negative text compares unsigned", Text(" +1x"), Text("-5"),
         Text("  -1"), true, 2500, 40},
        {"text without digits is 0", Text("yes"), Text("soon"),
         Text(""), false, 200, 1},
        {"enable 0", Num(0), missing, missing, false, 1000, 13},
        {"other types are absent", Bin(1), Bin(300), Bin(30), false,
         1000, 13},
    };
    for (const Case& c : cases) {
        TestDeviceKey key("Prefeed");
        // With all three values missing nothing else would create the subkey, and the read would
        // fail as it does for the bare key below.
        key.MakeKey("DeviceData");
        Put(key, "PrefeedEnable", c.enable);
        Put(key, "PrefeedDelayInMs", c.delay);
        Put(key, "PrefeedDistance", c.distance);
        PrefeedSettings s;
        ASSERT_TRUE(ReadPrefeedSettings(key.Get(), &s)) << c.what;
        EXPECT_EQ(s.enabled, c.enabled) << c.what;
        EXPECT_EQ(s.delayMs, c.delayMs) << c.what;
        // In hundredths of an inch: 13 is a feed of 0.13 inch.
        EXPECT_EQ(s.distance, c.hundredths) << c.what;
    }
    TestDeviceKey bare("PrefeedBare");
    PrefeedSettings s;
    // A missing subkey makes the read itself fail, unlike missing values, which succeed with
    // defaults. The settings must still say disabled for a caller that looks at them anyway.
    EXPECT_FALSE(ReadPrefeedSettings(bare.Get(), &s)) << "no DeviceData: no prefeed";
    EXPECT_FALSE(s.enabled);
}

TEST(LibraryName, FromDeviceDataOrTheDefault)
{
    // One buffer serves all four reads, so each must overwrite what the last one left; the final
    // check would otherwise still see OTHER.DLL.
    char name[MAX_PATH + 1];
    TestDeviceKey key("LibName");
    ScannerLibraryName(key.Get(), name);
    EXPECT_STREQ(name, "QUARNLLD.DLL") << "no DeviceData";
    key.MakeKey("DeviceData");
    ScannerLibraryName(key.Get(), name);
    EXPECT_STREQ(name, "QUARNLLD.DLL") << "no DLLName";
    key.SetText("DeviceData", "DLLName", "OTHER.DLL");
    ScannerLibraryName(key.Get(), name);
    EXPECT_STREQ(name, "OTHER.DLL");
    // 400 characters do not fit the MAX_PATH + 1 (261) bytes of name. The default is used then,
    // not the first part of the long name.
    const std::string longName(400, 'x');
    key.SetText("DeviceData", "DLLName", longName);
    ScannerLibraryName(key.Get(), name);
    EXPECT_STREQ(name, "QUARNLLD.DLL") << "a name longer than the buffer does not read";
}

}  // namespace
