// The model line's rate ranges: the scan-rate table against the controller's slowest speed,
// the bandwidth cap of a full-speed link, and the feed-rate range.
#include <gtest/gtest.h>

#include "core/api/QuarnProps.h"
#include "engine/Controller.h"
#include "tests/engine/ModelBench.h"

namespace modeltest {
namespace {

struct RateCase {
    int32_t mode;
    int32_t dpi;
    float tableRate;
};

class ModelRates : public ModelBench {
protected:
    void SetUpModel(bool fullSpeed)
    {
        sim_.SetFullSpeed(fullSpeed);
        quarn_ = OpenModel();
    }
    void Set(uint16_t id, int32_t value) { ASSERT_TRUE(quarn_->FindProperty(id)->SetInt(value)); }
    float MinSpeed(int32_t mode, int32_t dpi)
    {
        return quarn_->GetController()->GetMinSpeed(uint32_t(dpi) * (mode == SI_COLOR_MODE_COLOR ? 3 : 1));
    }
    float Rates(float* minimum, float* maximum, float* limited)
    {
        return static_cast<ScanRateCallback&>(*quarn_).GetRates(minimum, maximum, limited);
    }
    std::unique_ptr<Quarn> quarn_;
};

TEST_F(ModelRates, TheMaximumIsTheTableRateButNeverBelowTheControllersMinimum)
{
    SetUpModel(false);
    const RateCase cases[] = {
        {SI_COLOR_MODE_COLOR, 600, 0.1833333f}, {SI_COLOR_MODE_GRAY, 75, 1.0f},
        {SI_COLOR_MODE_COLOR, 150, 0.7333333f}, {SI_COLOR_MODE_LINEART, 500, 0.6470588f},
        {SI_COLOR_MODE_GRAY, 300, 0.9166667f},  {SI_COLOR_MODE_COLOR, 500, 0.2444444f},
        // A resolution the table does not list takes its first column.
        {SI_COLOR_MODE_COLOR, 250, 1.0f},
    };
    for (const RateCase& c : cases) {
        Set(SI_PROP_COLOR_MODE, c.mode);
        Set(SI_PROP_X_RESOLUTION, c.dpi);
        float minimum = 0, maximum = 0, limited = 0;
        const float returned = Rates(&minimum, &maximum, &limited);
        const float low = MinSpeed(c.mode, c.dpi);
        EXPECT_FLOAT_EQ(minimum, low) << c.mode << '/' << c.dpi;
        EXPECT_FLOAT_EQ(maximum, std::max(c.tableRate, low)) << c.mode << '/' << c.dpi;
        // A high-speed link on a current system: nothing caps the rate.
        EXPECT_FLOAT_EQ(limited, maximum) << c.mode << '/' << c.dpi;
        EXPECT_FLOAT_EQ(returned, limited);
    }
}

TEST_F(ModelRates, AFullSpeedLinkCapsTheRateAt750000BytesPerSecond)
{
    SetUpModel(true);
    // Gray at 300 dpi, full width: 2592 bytes a line, 750000 / (2592 x 300) = 0.9645 in/s,
    // above the table's 0.9166667; colour at 300 dpi: 7776 bytes, 0.3215 in/s, below 0.3666667.
    struct Case {
        int32_t mode;
        float limited;
    };
    for (const Case& c : {Case{SI_COLOR_MODE_GRAY, 0.9166667f}, Case{SI_COLOR_MODE_COLOR, 750000.0f / (7776.0f * 300.0f)}}) {
        Set(SI_PROP_COLOR_MODE, c.mode);
        Set(SI_PROP_X_RESOLUTION, 300);
        Set(SI_PROP_SCAN_WIDTH, 2592);
        float minimum = 0, maximum = 0, limited = 0;
        Rates(&minimum, &maximum, &limited);
        EXPECT_FLOAT_EQ(limited, std::max(c.limited, minimum)) << c.mode;
    }
}

TEST_F(ModelRates, FeedRangeRunsFromTheMinimumAt1800DpiToTheMotorsOneInchPerSecond)
{
    SetUpModel(false);
    float minimum = 0, maximum = 0;
    static_cast<FeedRateCallback&>(*quarn_).GetRates(&minimum, &maximum);
    EXPECT_FLOAT_EQ(minimum, quarn_->GetController()->GetMinSpeed(1800));
    EXPECT_FLOAT_EQ(maximum, 1.0f);
}

TEST_F(ModelRates, ModelConstantsOfTheLine)
{
    SetUpModel(false);
    // 500 dpi colour: 500 x 0.2444444 x 3 lines.
    EXPECT_NEAR(quarn_->GetMaxLineRate(), 366.6667f, 1e-3f);
    EXPECT_FLOAT_EQ(quarn_->GetEjectLength(), 1.3f);
    const float rate = quarn_->FindProperty(SI_PROP_SCAN_RATE)->GetFloat();
    EXPECT_FLOAT_EQ(quarn_->GetEndOfPageDistance(), 0.67f - rate * 0.1f);
    EXPECT_FLOAT_EQ(quarn_->GetFeedRate(), quarn_->FindProperty(SI_PROP_FEED_RATE)->GetFloat());
    EXPECT_FALSE(quarn_->HasExternalPower());
}

}  // namespace
}  // namespace modeltest
