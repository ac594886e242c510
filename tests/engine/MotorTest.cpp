// The motor drivers: the fixed facts the controller builds its speeds and feeds on.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "engine/motor/FAN8200D.h"
#include "engine/motor/L6219.h"
#include "engine/motor/L6219TS.h"

namespace {

TEST(MotorDrivers, FactsAndAFourteenInchFeed)
{
    struct Case {
        const char* name;
        std::unique_ptr<Motor> motor;
        float stepsPerInch, maxSpeed;
        uint32_t steps;  // a feed of 1400 lines at 100 dpi: 14 inches, truncated
    } cases[] = {
        {"FAN8200D", std::make_unique<FAN8200D>(), 609.4f, 2.75f, 8531},
        {"L6219", std::make_unique<L6219>(), 600.0f, 2.8205128f, 8400},
        {"L6219TS", std::make_unique<L6219TS>(), 1476.9231f, 1.0f, 20676},
    };
    // Bound by reference because each Case owns its motor through a unique_ptr and cannot be
    // copied.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These two comparisons allow a few units in the last place; the reserved value below must
        // be exactly zero.
        EXPECT_FLOAT_EQ(c.motor->GetStepsPerInch(), c.stepsPerInch);
        EXPECT_FLOAT_EQ(c.motor->GetMaxSpeed(), c.maxSpeed);
        EXPECT_EQ(c.motor->GetReserved(), 0.0f);
        const float inches = 1400.0f / 100.0f;
        // The cast drops the fraction: 609.4 * 14 is 8531.6 and gives 8531, and 1476.9231 * 14 is
        // about 20676.92 and gives 20676. Rounding to nearest would give 8532 and 20677.
        EXPECT_EQ(uint32_t(c.motor->GetStepsPerInch() * inches), c.steps);
    }
}

TEST(MotorDrivers, FactsTableNamesEachDriver)
{
    EXPECT_STREQ(GetMotorDriverFacts(MotorDriverKind::kFAN8200D).name, "FAN8200D");
    EXPECT_STREQ(GetMotorDriverFacts(MotorDriverKind::kL6219).name, "L6219");
    EXPECT_STREQ(GetMotorDriverFacts(MotorDriverKind::kL6219TS).name, "L6219TS");
}

}  // namespace
