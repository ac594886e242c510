// The factory list and OpenScanner: which port a name selects, which name the factories are
// asked for, and what happens to a scanner already held.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "core/api/QuarnLLD.h"
#include "core/port/DevicePort.h"
#include "core/scanner/ScannerFactory.h"
#include "tests/core/ScannerFake.h"

namespace {

TEST(ScannerFactory, TheRootIsLastAndNeverAnswersForItself)
{
    int32_t members = 0;
    ScannerFactory* last = nullptr;
    // The bound of 100 turns a list that loops back on itself into a failed check below instead of
    // a hang.
    for (ScannerFactory* f = ScannerFactory::Head(); f != nullptr && members < 100; f = f->next, ++members)
        last = f;
    EXPECT_LT(members, 100);
    EXPECT_GE(members, 2);  // the test factory and the root
    EXPECT_EQ(last, &ScannerFactory::Root());
    EXPECT_EQ(ScannerFactory::Root().Create("Nothing"), nullptr);
}

TEST(ScannerFactory, ALaterFactoryIsAskedFirst)
{
    // Registered here, after every static factory; it stays in the list for the program's life.
    class Probe : public ScannerFactory {
    public:
        // Returning null passes the question on, so the fake factory is asked next and logs the
        // plain name as the second entry.
        Scanner* Create(const std::string& name) override
        {
            Fakes().asked.push_back("probe:" + name);
            return nullptr;
        }
    };
    // Static, so a repeated run in the same process registers no second probe.
    static Probe* probe = new Probe;
    EXPECT_EQ(ScannerFactory::Head(), probe);

    Fakes().asked.clear();
    EXPECT_EQ(ScannerFactory::Root().Create("Order"), nullptr);
    ASSERT_GE(Fakes().asked.size(), 2u);
    EXPECT_EQ(Fakes().asked[0], "probe:Order");
    EXPECT_EQ(Fakes().asked[1], "Order");
}

// One row of the table: "FakeX___" loses exactly its last two underscores, so the factories see
// "FakeX_" and port kind 1 is chosen.
struct NameCase {
    const char* name;
    const char* asked;  // the name the factories are asked for
    int32_t port;       // kind the name selects
    bool made;
};

// GoogleTest finds this overload through the namespace of the argument and prints the name instead
// of raw bytes.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << '"' << c.name << '"';
}

class OpenScannerNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(OpenScannerNames, TheSuffixPicksThePortAndIsNotPartOfTheName)
{
    const NameCase c = GetParam();
    Fakes().asked.clear();
    Scanner* scanner = nullptr;
    const int32_t result = OpenScanner(c.name, scanner);
    ASSERT_FALSE(Fakes().asked.empty());
    // The last entry is the fake factory's own; a probe left registered by an earlier test logs
    // ahead of it.
    EXPECT_EQ(Fakes().asked.back(), c.asked);
    if (!c.made) {
        EXPECT_EQ(result, SI_ERR_UNKNOWN_SCANNER);
        EXPECT_EQ(scanner, nullptr);
        return;
    }
    ASSERT_NE(scanner, nullptr);
    EXPECT_EQ(result, SI_OK);
    EXPECT_EQ(static_cast<FakeScanner*>(scanner)->portKind, c.port);
    delete scanner;
}

TEST(OpenScanner, WithoutAPortOfTheKindThereIsNoHardwareAndTheScannerIsNotAsked)
{
    // The port maker now returns null for the kind a plain name selects, while "Fake__" selects
    // the other kind and still opens.
    Fakes().missingPortKind = DevicePort::kStillImage;
    Scanner* scanner = nullptr;
    EXPECT_EQ(OpenScanner("Fake", scanner), SI_ERR_NO_HARDWARE);
    ASSERT_NE(scanner, nullptr);
    // Open counts itself in calls, so zero shows it was never entered.
    EXPECT_EQ(static_cast<FakeScanner*>(scanner)->calls, 0);
    EXPECT_EQ(OpenScanner("Fake__", scanner), SI_OK);
    // Fakes() is shared by the whole process; left set, this would deny later tests their port.
    Fakes().missingPortKind = -1;
    delete scanner;
}

// Edge rows: "__" is all suffix and leaves an empty name, while a lone "_" is too short for a
// suffix and stays whole.
INSTANTIATE_TEST_SUITE_P(Names, OpenScannerNames,
                         ::testing::Values(NameCase{"Fake__", "Fake", 1, true}, NameCase{"Fake", "Fake", 0, true},
                                           NameCase{"FakeX___", "FakeX_", 1, true}, NameCase{"__", "", 1, false},
                                           NameCase{"", "", 0, false}, NameCase{"_", "_", 0, false},
                                           NameCase{"Nothing__", "Nothing", 1, false}));

TEST(OpenScanner, AHeldScannerIsReplacedByWhatTheListReturns)
{
    Scanner* scanner = nullptr;
    ASSERT_EQ(OpenScanner("Fake__", scanner), SI_OK);
    FakeScanner* first = static_cast<FakeScanner*>(scanner);
    // The counter runs across tests, so only the difference from here means anything.
    const int32_t destroyed = Fakes().destroyed;

    ASSERT_EQ(OpenScanner("Fake__", scanner), SI_OK);
    EXPECT_NE(scanner, first);
    EXPECT_EQ(Fakes().destroyed, destroyed + 1);

    // A name no factory knows still lets go of the held scanner.
    EXPECT_EQ(OpenScanner("Unknown", scanner), SI_ERR_UNKNOWN_SCANNER);
    EXPECT_EQ(scanner, nullptr);
    EXPECT_EQ(Fakes().destroyed, destroyed + 2);
}

TEST(OpenScanner, HardwareNotFoundKeepsTheScannerAndOpenFailuresPass)
{
    // A fake copies the script when it is made, so each change has to come before the OpenScanner
    // call it is meant for.
    Fakes().next = FakeScript();
    Fakes().next.openResult = false;
    Scanner* scanner = nullptr;
    EXPECT_EQ(OpenScanner("Fake__", scanner), SI_ERR_NO_HARDWARE);
    EXPECT_NE(scanner, nullptr);  // left for the next open or the unload

    Fakes().next.openResult = true;
    Fakes().next.openThrows = SI_ERR_BUSY;
    EXPECT_THROW(OpenScanner("Fake__", scanner), DeviceIOException);
    delete scanner;
    Fakes().next = FakeScript();
}

}  // namespace
