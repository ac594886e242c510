// The sensor module: the fixed facts the controller builds its line layout on.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/sensor/XR600C5.h"

namespace {

TEST(SensorModule, XR600C5Facts)
{
    XR600C5 sensor;
    CISModule& module = sensor;
    EXPECT_EQ(module.GetDummyPixels(), 22);
    EXPECT_EQ(module.GetOpticalResolution(), 600);
    EXPECT_EQ(module.GetPixelsPerLine(), 5184);
    EXPECT_EQ(module.GetSensorTiming(), 2);
    EXPECT_EQ(module.GetReserved1(), 1);
    EXPECT_EQ(module.GetReserved2(), 0);
}

// The timing follows the optical resolution for any sensor that does not say otherwise.
TEST(SensorModule, TimingByOpticalResolution)
{
    class Sized : public CISModule {
    public:
        explicit Sized(uint16_t dpi) : dpi_(dpi) {}
        uint8_t GetDummyPixels() override { return 0; }
        uint16_t GetOpticalResolution() override { return dpi_; }
        uint16_t GetPixelsPerLine() override { return 2592; }

    private:
        uint16_t dpi_;
    };
    struct Case {
        uint16_t dpi;
        int timing;
    } cases[] = {{300, 1}, {600, 2}, {1200, 2}, {200, 2}};
    for (const Case& c : cases) {
        Sized module(c.dpi);
        EXPECT_EQ(module.GetSensorTiming(), c.timing) << c.dpi;
    }
}

}  // namespace
