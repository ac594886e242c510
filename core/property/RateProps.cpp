// Properties whose range or value the scanner model supplies through a callback.
#include <cmath>

#include "core/api/QuarnProps.h"
#include "core/property/Property.h"

namespace {

// What each property follows, in subscription order.
const uint16_t kScanRateSources[] = {SI_PROP_Y_RESOLUTION, SI_PROP_COLOR_MODE, SI_PROP_SCAN_WIDTH};

constexpr float kRateStep = 0.00001f;

// Rates are kept to five decimals: the minimum rounded, the other figures cut.
float RoundTo5(float value)
{
    return static_cast<float>(std::trunc(static_cast<double>(value) * 100000.0 + 0.5) / 100000.0);
}

float CutTo5(float value)
{
    return static_cast<float>(std::trunc(static_cast<double>(value) * 100000.0) / 100000.0);
}

}  // namespace

// ---- RefreshedRateProp ----

float RefreshedRateProp::GetFloat()
{
    Refresh();
    return RangeFloat::GetFloat();
}

void RefreshedRateProp::Describe(SIProperty* out)
{
    if (out == nullptr) {
        return;
    }
    Refresh();
    RangeFloat::Describe(out);
}

bool RefreshedRateProp::Apply(const SIProperty* in)
{
    if (in == nullptr) {
        return false;
    }
    Refresh();
    return RangeFloat::Apply(in);
}

void RefreshedRateProp::RaiseToMinimum()
{
    if (min_ > current_) {
        current_ = min_;
        NotifyListeners();
    }
}

// ---- ScanRateProp ----

ScanRateProp::ScanRateProp()
    : RefreshedRateProp(SI_PROP_SCAN_RATE, SI_ACCESS_READ_WRITE, 0.0f, 0.0f, kRateStep, 0.0f, 0.0f)
{
    SetSources(kScanRateSources);
}

void ScanRateProp::Refresh()
{
    if (callback_ == nullptr) {
        return;
    }
    Property* limit = Lookup(SI_PROP_SCAN_RATE_BANDWIDTH_LIMIT);
    const int32_t limited = limit != nullptr ? limit->GetInt() : 0;

    float maximum = 0.0f;
    float limitedRate = 0.0f;
    callback_->GetRates(&min_, &maximum, &limitedRate);
    min_ = RoundTo5(min_);
    maximum = CutTo5(maximum);
    limitedRate = CutTo5(limitedRate);

    // Compared with the default this refresh would choose: without the bandwidth limit the
    // default is the maximum, and comparing it with the limited rate instead would throw the
    // caller's rate back to the default on every read.
    const float newDefault = limited == 1 ? limitedRate : maximum;
    if (!(maximum == max_) || !(newDefault == default_)) {
        max_ = maximum;
        default_ = newDefault;
        if (!(current_ == default_)) {
            current_ = default_;
            NotifyListeners();
        }
    }
    RaiseToMinimum();
}

void ScanRateProp::OnChanged(uint16_t id)
{
    if (!Follows(id)) {
        return;
    }
    if (Lookup(SI_PROP_Y_RESOLUTION) != nullptr && Lookup(SI_PROP_COLOR_MODE) != nullptr) {
        Refresh();
    }
}

// ---- FeedRateProp ----

FeedRateProp::FeedRateProp()
    : RefreshedRateProp(SI_PROP_FEED_RATE, SI_ACCESS_READ_WRITE, 0.0f, 0.0f, kRateStep, 0.0f, 0.0f)
{
}

void FeedRateProp::Refresh()
{
    if (callback_ == nullptr) {
        return;
    }
    float maximum = 0.0f;
    callback_->GetRates(&min_, &maximum);
    min_ = RoundTo5(min_);
    maximum = CutTo5(maximum);
    if (!(maximum == max_)) {
        max_ = maximum;
        default_ = maximum;
        if (!(current_ == maximum)) {
            current_ = maximum;
            NotifyListeners();
        }
    }
    RaiseToMinimum();
}
