// The GPIO state table as it reaches the chip: each column, the date code's GPIO 9 levels and
// lamp pin, and the low-power rule of GPIO 10.
#include <gtest/gtest.h>

#include "tests/engine/ModelBench.h"

namespace modeltest {
namespace {

// The model with the low-power level switched off, as a variant of the line would have it.
class FullPowerQuarn : public BenchQuarn {
public:
    bool UseLowPowerLevel(bool) override { return false; }
};

struct Column {
    const char* name;
    GpioState state;
    uint32_t dateCode;
    bool lowPowerLevel;
    // Expected levels of the lamp pin and GPIO 10, 14, 9, 17, 16.
    int lamp, gpio10, gpio14, gpio9, gpio17, gpio16;
};

void PrintTo(const Column& c, std::ostream* os)
{
    *os << c.name;
}

class GpioColumns : public ModelBench, public ::testing::WithParamInterface<Column> {};

TEST_P(GpioColumns, DriveTheStatesPins)
{
    const Column c = GetParam();
    SetEeprom(sim_, "date", c.dateCode);
    std::unique_ptr<Quarn> quarn = c.lowPowerLevel ? OpenModel<BenchQuarn>() : std::unique_ptr<Quarn>(OpenModel<FullPowerQuarn>());
    // From another state first, so that every pin has to move.
    quarn->ApplyGpioState(c.state == GPIO_STATE_IDLE ? GPIO_STATE_SCANNING : GPIO_STATE_IDLE, false);
    quarn->ApplyGpioState(c.state, false);
    const int lampPin = quarn->GetLampPin();
    EXPECT_EQ(PinLevel(sim_, lampPin), c.lamp) << "lamp pin " << lampPin;
    EXPECT_EQ(PinLevel(sim_, 10), c.gpio10) << "GPIO 10";
    EXPECT_EQ(PinLevel(sim_, 14), c.gpio14) << "GPIO 14";
    EXPECT_EQ(PinLevel(sim_, 9), c.gpio9) << "GPIO 9";
    EXPECT_EQ(PinLevel(sim_, 17), c.gpio17) << "GPIO 17";
    EXPECT_EQ(PinLevel(sim_, 16), c.gpio16) << "GPIO 16";
    for (int pin : {lampPin, 9, 10, 14, 16})
        EXPECT_TRUE(PinIsOutput(sim_, pin)) << "pin " << pin;
    EXPECT_FALSE(PinIsOutput(sim_, 1)) << "paper sensor driven";
    EXPECT_FALSE(PinIsOutput(sim_, 2)) << "button driven";
    EXPECT_FALSE(PinIsOutput(sim_, 11)) << "external-power sense driven";
}

// 0x20050121 (after both turns): lamp pin 12, GPIO 9 high while moving; 0x20041020: lamp pin 8,
// GPIO 9 low while moving and high at rest.
INSTANTIATE_TEST_SUITE_P(
    States, GpioColumns,
    ::testing::Values(Column{"Idle2005", GPIO_STATE_IDLE, 0x20050121, true, 1, 0, 0, 0, 0, 0},
                      Column{"Scanning2005", GPIO_STATE_SCANNING, 0x20050121, true, 1, 1, 1, 1, 1, 0},
                      Column{"Feeding2005", GPIO_STATE_FEEDING, 0x20050121, true, 1, 1, 1, 1, 1, 0},
                      Column{"Idle2004", GPIO_STATE_IDLE, 0x20041020, true, 1, 0, 0, 1, 0, 0},
                      Column{"Scanning2004", GPIO_STATE_SCANNING, 0x20041020, true, 1, 1, 1, 0, 1, 0},
                      Column{"ScanningAtFullPower", GPIO_STATE_SCANNING, 0x20050121, false, 1, 0, 1, 1, 1, 0},
                      Column{"FeedingAtFullPower", GPIO_STATE_FEEDING, 0x20050121, false, 1, 0, 1, 1, 1, 0}),
    [](const ::testing::TestParamInfo<Column>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace modeltest
