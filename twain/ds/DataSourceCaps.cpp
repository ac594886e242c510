// Capability negotiation: the 42 listed capabilities, the unlisted handshake, and the views of the
// session's settings they read and write.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "twain/ds/DataSource.h"
#include "twain/ds/Fix32.h"

namespace quarn::twain {

namespace {

constexpr TW_UINT16 kCustomFilter = 0xBC00;
constexpr TW_UINT16 kCustomDetectEop = 0xBC01;
constexpr TW_UINT16 kCustomEopAdjust = 0xBC02;
constexpr TW_UINT16 kCustomCalibrationNeeded = 0xBE00;
constexpr TW_UINT16 kCustomCalibrate = 0xBE01;
constexpr TW_UINT16 kCustomFeed = 0xBE02;
constexpr TW_UINT16 kCustomClean = 0xBE03;
constexpr TW_UINT16 kCustomHandshake = 0xBFD0;

struct CapInfo {
    TW_UINT16 id;
    TW_UINT16 itemType;
    TW_INT32 support;  // TWQC_ bits
};

constexpr TW_INT32 kSettable = 0x17, kReadOnly = 5, kAction = 7;

// In the order CAP_SUPPORTEDCAPS lists them.
constexpr CapInfo kCaps[] = {
    {CAP_XFERCOUNT, TWTY_INT16, kSettable},
    {ICAP_COMPRESSION, TWTY_UINT16, kSettable},
    {ICAP_PIXELTYPE, TWTY_UINT16, kSettable},
    {ICAP_UNITS, TWTY_UINT16, kSettable},
    {ICAP_XFERMECH, TWTY_UINT16, kSettable},
    {CAP_FEEDERENABLED, TWTY_BOOL, kSettable},
    {CAP_FEEDERLOADED, TWTY_BOOL, kReadOnly},
    {CAP_SUPPORTEDCAPS, TWTY_UINT16, kReadOnly},
    {CAP_AUTOFEED, TWTY_BOOL, kSettable},
    {CAP_INDICATORS, TWTY_BOOL, kSettable},
    {CAP_PAPERDETECTABLE, TWTY_BOOL, kReadOnly},
    {CAP_UICONTROLLABLE, TWTY_BOOL, kReadOnly},
    {CAP_DEVICEONLINE, TWTY_BOOL, kReadOnly},
    {CAP_ENABLEDSUIONLY, TWTY_BOOL, kReadOnly},
    {CAP_FEEDERALIGNMENT, TWTY_UINT16, kReadOnly},
    {CAP_REACQUIREALLOWED, TWTY_BOOL, kReadOnly},
    {ICAP_BRIGHTNESS, TWTY_FIX32, kSettable},
    {ICAP_CONTRAST, TWTY_FIX32, kSettable},
    {ICAP_GAMMA, TWTY_FIX32, kSettable},
    {ICAP_HIGHLIGHT, TWTY_FIX32, kSettable},
    {ICAP_IMAGEFILEFORMAT, TWTY_UINT16, kSettable},
    {ICAP_PHYSICALWIDTH, TWTY_FIX32, kReadOnly},
    {ICAP_PHYSICALHEIGHT, TWTY_FIX32, kReadOnly},
    {ICAP_SHADOW, TWTY_FIX32, kSettable},
    {ICAP_XNATIVERESOLUTION, TWTY_FIX32, kReadOnly},
    {ICAP_YNATIVERESOLUTION, TWTY_FIX32, kReadOnly},
    {ICAP_XRESOLUTION, TWTY_FIX32, kSettable},
    {ICAP_YRESOLUTION, TWTY_FIX32, kSettable},
    {ICAP_BITORDER, TWTY_UINT16, kSettable},
    {ICAP_PIXELFLAVOR, TWTY_UINT16, kSettable},
    {ICAP_PLANARCHUNKY, TWTY_UINT16, kSettable},
    {ICAP_SUPPORTEDSIZES, TWTY_UINT16, kSettable},
    {ICAP_THRESHOLD, TWTY_FIX32, kSettable},
    {ICAP_BITDEPTH, TWTY_UINT16, kSettable},
    {ICAP_BITDEPTHREDUCTION, TWTY_UINT16, kSettable},
    {kCustomFilter, TWTY_BOOL, kSettable},
    {kCustomDetectEop, TWTY_BOOL, kSettable},
    {kCustomEopAdjust, TWTY_INT32, kSettable},
    {kCustomCalibrationNeeded, TWTY_BOOL, kReadOnly},
    {kCustomCalibrate, TWTY_BOOL, kAction},
    {kCustomFeed, TWTY_BOOL, kAction},
    {kCustomClean, TWTY_BOOL, kAction},
};
constexpr int kListedCaps = sizeof kCaps / sizeof kCaps[0];
static_assert(kListedCaps == 42, "CAP_SUPPORTEDCAPS lists 42 capabilities");
constexpr CapInfo kHandshake = {kCustomHandshake, TWTY_UINT32, 3};

const CapInfo* FindCap(TW_UINT16 id)
{
    for (const CapInfo& c : kCaps) {
        if (c.id == id) return &c;
    }
    return id == kCustomHandshake ? &kHandshake : nullptr;
}

struct SizeRow {
    int twss, top, left, bottom, right;
};
constexpr SizeRow kSizes[] = {
    {TWSS_NONE, 0, 0, 1400, 864},  {TWSS_USLETTER, 0, 0, 1100, 850}, {TWSS_USLEGAL, 0, 0, 1400, 850},
    {TWSS_A4, 0, 0, 1169, 827},    {TWSS_ISOB5, 0, 0, 984, 693},     {TWSS_A5, 0, 0, 827, 583},
    {TWSS_A6, 0, 0, 583, 413},     {TWSS_BUSINESSCARD, 0, 0, 217, 354},
};

// Handing a container to the application: a movable global block, written while locked.
class Container {
public:
    explicit Container(size_t size) : handle_(DsmMemory::Allocate(TW_UINT32(size)))
    {
        if (handle_) data_ = static_cast<uint8_t*>(DsmMemory::Lock(handle_));
        if (handle_ && !data_) {
            DsmMemory::Free(handle_);
            handle_ = nullptr;
        }
    }
    ~Container()
    {
        if (data_) DsmMemory::Unlock(handle_);
    }
    bool ok() const { return data_ != nullptr; }
    template <typename T> T* As() { return reinterpret_cast<T*>(data_); }
    uint8_t* Bytes() { return data_; }
    TW_HANDLE Handle() const { return handle_; }

private:
    TW_HANDLE handle_ = nullptr;
    uint8_t* data_ = nullptr;
};

bool IsWide(TW_UINT16 itemType)
{
    return itemType == TWTY_FIX32 || itemType == TWTY_INT32 || itemType == TWTY_UINT32;
}

// What the application set, read from its container by ConType alone.
struct AppValue {
    TW_UINT16 conType = 0;
    uint32_t value = 0;                // ONEVALUE item, ENUMERATION current item, RANGE current value
    std::vector<uint32_t> items;       // ENUMERATION
    uint32_t min = 0, max = 0, step = 0;  // RANGE
};

enum class ReadResult { Ok, BadValue };

ReadResult ReadAppContainer(const TW_CAPABILITY& cap, bool wide, AppValue& out)
{
    out.conType = cap.ConType;
    if (!cap.hContainer) return ReadResult::BadValue;
    SIZE_T size = GlobalSize(cap.hContainer);
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(cap.hContainer));
    if (!bytes) return ReadResult::BadValue;
    ReadResult result = ReadResult::BadValue;
    switch (cap.ConType) {
    case TWON_ONEVALUE:
        if (size >= sizeof(TW_ONEVALUE)) {
            const auto* one = reinterpret_cast<const TW_ONEVALUE*>(bytes);
            out.value = wide ? one->Item : (one->Item & 0xFFFF);
            result = ReadResult::Ok;
        }
        break;
    case TWON_ENUMERATION: {
        const size_t header = offsetof(TW_ENUMERATION, ItemList);
        const size_t itemSize = wide ? 4 : 2;
        if (size < header) break;
        const auto* e = reinterpret_cast<const TW_ENUMERATION*>(bytes);
        // The items must lie inside the block, and the current one among them.
        if (e->NumItems > (size - header) / itemSize || e->CurrentIndex >= e->NumItems) break;
        out.items.resize(e->NumItems);
        for (uint32_t i = 0; i < e->NumItems; ++i) {
            if (wide) {
                uint32_t v;
                std::memcpy(&v, e->ItemList + 4 * i, 4);
                out.items[i] = v;
            } else {
                uint16_t v;
                std::memcpy(&v, e->ItemList + 2 * i, 2);
                out.items[i] = v;
            }
        }
        out.value = out.items[e->CurrentIndex];
        result = ReadResult::Ok;
        break;
    }
    case TWON_RANGE:
        if (size >= sizeof(TW_RANGE)) {
            const auto* r = reinterpret_cast<const TW_RANGE*>(bytes);
            out.min = r->MinValue;
            out.max = r->MaxValue;
            out.step = r->StepSize;
            out.value = r->CurrentValue;
            result = ReadResult::Ok;
        }
        break;
    default:
        break;
    }
    GlobalUnlock(cap.hContainer);
    return result;
}

double FixValue(uint32_t bits) { return Fix32ToFloat(Fix32FromBits(bits)); }
uint32_t FixBits(double x) { return Fix32Bits(FloatToFix32(x)); }
int Truncate(double x) { return static_cast<int>(x); }

// Any fixed function of the challenge; an application that knows it can check the source.
uint32_t HandshakeResponse(uint32_t challenge)
{
    uint32_t x = challenge ^ 0xA5C3E1F7u;
    for (int i = 0; i < 4; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        x += 0x9E3779B9u;
    }
    return x;
}

}  // namespace

int DataSource::GetPixelType() const
{
    if (settings_.mode == IO_MODE_COLOR) return TWPT_RGB;
    if (settings_.mode == IO_MODE_GRAY) return TWPT_GRAY;
    return TWPT_BW;
}

int DataSource::SetPixelType(int type)
{
    if (type < 0 || type > 2) return 2;
    int answer = 0;
    if (!pixelTypeEnabled_[type]) {
        type = pixelTypeEnabled_[TWPT_RGB] ? TWPT_RGB : pixelTypeEnabled_[TWPT_GRAY] ? TWPT_GRAY : TWPT_BW;
        answer = 1;
    }
    settings_.mode = int16_t(type == TWPT_RGB ? IO_MODE_COLOR : type == TWPT_GRAY ? IO_MODE_GRAY : 2);
    return answer;
}

void DataSource::ResetPixelTypes()
{
    pixelTypeEnabled_[0] = pixelTypeEnabled_[1] = pixelTypeEnabled_[2] = true;
    SetPixelType(TWPT_BW);
}

int DataSource::NearestResolution(int dpi, bool enabledOnly) const
{
    int best = -1;
    int bestDistance = 0;
    for (size_t i = 0; i < resolutions_.size(); ++i) {
        if (enabledOnly && !resolutionEnabled_[i]) continue;
        int distance = std::abs(dpi - resolutions_[i]);
        if (best < 0 || distance < bestDistance) {
            best = int(i);
            bestDistance = distance;
            if (distance == 0) break;
        }
    }
    if (best < 0) return resolutions_.empty() ? 300 : resolutions_[0];
    return resolutions_[size_t(best)];
}

void DataSource::ResetResolutions()
{
    resolutionEnabled_.assign(resolutions_.size(), true);
    SetResolution(300);
}

bool DataSource::SetEopAdjust(int value)
{
    int clamped = std::clamp(value, -100, 100);
    eopAdjust_ = clamped;
    return clamped == value;
}

bool DataSource::SetSupportedSize(int twss)
{
    for (const SizeRow& row : kSizes) {
        if (row.twss == twss) {
            ClampFrame(&settings_, row.top, row.left, row.bottom, row.right);
            return true;
        }
    }
    return false;
}

int DataSource::GetSupportedSizeOfFrame() const
{
    for (const SizeRow& row : kSizes) {
        if (settings_.top == row.top && settings_.left == row.left && settings_.bottom == row.bottom &&
            settings_.right == row.right) {
            return row.twss;
        }
    }
    return TWSS_NONE;
}

TW_UINT16 DataSource::Capability(TW_UINT16 msg, TW_CAPABILITY* cap)
{
    if (msg == MSG_RESETALL) {
        for (const CapInfo& c : kCaps) {
            TW_CAPABILITY one{c.id, TWON_DONTCARE16, nullptr};
            CapabilityReset(&one);
            if (one.hContainer) DsmMemory::Free(one.hContainer);
        }
        return TWRC_SUCCESS;
    }
    if (!cap) return Fail(TWCC_BADVALUE);
    switch (msg) {
    case MSG_SET:
        return CapabilitySet(cap);
    case MSG_RESET:
        return CapabilityReset(cap);
    default:
        if (state_ < 4) return SeqError();
        return CapabilityAnswer(msg, cap);
    }
}

// MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT and MSG_QUERYSUPPORT, in a fresh container.
TW_UINT16 DataSource::CapabilityAnswer(TW_UINT16 msg, TW_CAPABILITY* cap)
{
    const CapInfo* info = FindCap(cap->Cap);
    auto oneValue = [&](TW_UINT16 type, uint32_t item) -> TW_UINT16 {
        Container c(sizeof(TW_ONEVALUE));
        if (!c.ok()) return Fail(TWCC_LOWMEMORY);
        c.As<TW_ONEVALUE>()->ItemType = type;
        c.As<TW_ONEVALUE>()->Item = item;
        cap->ConType = TWON_ONEVALUE;
        cap->hContainer = c.Handle();
        return TWRC_SUCCESS;
    };
    if (msg == MSG_QUERYSUPPORT) return oneValue(TWTY_INT32, info ? uint32_t(info->support) : 0);
    if (!info || (info->id == kCustomHandshake && msg == MSG_GETDEFAULT)) return Fail(TWCC_CAPUNSUPPORTED);

    auto enumeration = [&](TW_UINT16 type, const std::vector<uint32_t>& items, uint32_t current,
                           uint32_t deflt) -> TW_UINT16 {
        const bool wide = IsWide(type);
        const size_t itemSize = wide ? 4 : 2;
        Container c(itemSize * items.size() + 16);
        if (!c.ok()) return Fail(TWCC_LOWMEMORY);
        auto* e = c.As<TW_ENUMERATION>();
        e->ItemType = type;
        e->NumItems = TW_UINT32(items.size());
        e->CurrentIndex = e->DefaultIndex = 0;
        bool currentFound = false, defaultFound = false;
        for (size_t i = 0; i < items.size(); ++i) {
            if (wide) {
                std::memcpy(e->ItemList + 4 * i, &items[i], 4);
            } else {
                uint16_t v = uint16_t(items[i]);
                std::memcpy(e->ItemList + 2 * i, &v, 2);
            }
            if (!currentFound && items[i] == current) e->CurrentIndex = TW_UINT32(i), currentFound = true;
            if (!defaultFound && items[i] == deflt) e->DefaultIndex = TW_UINT32(i), defaultFound = true;
        }
        cap->ConType = TWON_ENUMERATION;
        cap->hContainer = c.Handle();
        return TWRC_SUCCESS;
    };
    auto range = [&](int32_t min, int32_t max, int32_t step, int32_t deflt, double current) -> TW_UINT16 {
        Container c(sizeof(TW_RANGE));
        if (!c.ok()) return Fail(TWCC_LOWMEMORY);
        auto* r = c.As<TW_RANGE>();
        r->ItemType = TWTY_FIX32;
        r->MinValue = FixBits(min);
        r->MaxValue = FixBits(max);
        r->StepSize = FixBits(step);
        r->DefaultValue = FixBits(deflt);
        r->CurrentValue = FixBits(current);
        cap->ConType = TWON_RANGE;
        cap->hContainer = c.Handle();
        return TWRC_SUCCESS;
    };

    const bool get = msg == MSG_GET, deflt = msg == MSG_GETDEFAULT;
    const TW_UINT16 type = info->itemType;
    auto fix = [&](double x) { return oneValue(TWTY_FIX32, FixBits(x)); };
    auto word = [&](uint32_t v) { return oneValue(type, v & 0xFFFF); };
    const bool paper = interfaceOpen_ && link_.IsLoaded() && link_.IsPaperOn() != 0;

    switch (info->id) {
    case CAP_XFERCOUNT:
        return word(uint16_t(int16_t(xferCount_)));
    case ICAP_COMPRESSION:
    case ICAP_UNITS:
    case ICAP_PLANARCHUNKY:
    case ICAP_BITDEPTHREDUCTION:
        return word(0);
    case ICAP_PIXELTYPE:
        if (get) {
            std::vector<uint32_t> types;
            for (uint32_t t = 0; t < 3; ++t) {
                if (pixelTypeEnabled_[t]) types.push_back(t);
            }
            uint32_t d = pixelTypeEnabled_[TWPT_BW] || types.empty() ? TWPT_BW : types[0];
            return enumeration(type, types, uint32_t(GetPixelType()), d);
        }
        return word(deflt ? 0 : uint32_t(GetPixelType()));
    case ICAP_XFERMECH:
        if (get) return enumeration(type, {0, 1, 2}, uint32_t(xferMech_), 0);
        return word(deflt ? 0 : uint32_t(xferMech_));
    case CAP_FEEDERENABLED:
    case CAP_PAPERDETECTABLE:
    case CAP_UICONTROLLABLE:
        return word(1);
    case CAP_FEEDERLOADED:
        return word(deflt ? 0 : paper);
    case CAP_SUPPORTEDCAPS: {
        Container c(2 * kListedCaps + 8);
        if (!c.ok()) return Fail(TWCC_LOWMEMORY);
        auto* a = c.As<TW_ARRAY>();
        a->ItemType = TWTY_UINT16;
        a->NumItems = kListedCaps;
        for (int i = 0; i < kListedCaps; ++i) std::memcpy(a->ItemList + 2 * i, &kCaps[i].id, 2);
        cap->ConType = TWON_ARRAY;
        cap->hContainer = c.Handle();
        return TWRC_SUCCESS;
    }
    case CAP_AUTOFEED:
    case CAP_REACQUIREALLOWED:
    case kCustomCalibrate:
    case kCustomFeed:
    case kCustomClean:
        return word(0);
    case CAP_INDICATORS:
        return word(deflt ? 1 : uint32_t(indicators_));
    case CAP_DEVICEONLINE:
        return word(deflt ? 1 : uint32_t(interfaceOpen_));
    case CAP_ENABLEDSUIONLY:
        return word(std::strncmp(appIdentity_.ProductName, "ApplicationXtender", sizeof appIdentity_.ProductName) == 0 ? 0 : 1);
    case CAP_FEEDERALIGNMENT:
        return word(TWFA_LEFT);
    case ICAP_BRIGHTNESS:
    case ICAP_CONTRAST: {
        int current = (info->id == ICAP_BRIGHTNESS ? settings_.brightness : settings_.contrast) * 10;
        if (get) return range(-1000, 1000, 10, 0, current);
        return fix(deflt ? 0 : current);
    }
    case ICAP_GAMMA:
        return fix(deflt ? 1.8 : settings_.gammaCode / 10.0);
    case ICAP_HIGHLIGHT:
        if (get) return range(0, 255, 1, 255, settings_.highlight);
        return fix(deflt ? 255 : settings_.highlight);
    case ICAP_SHADOW:
        if (get) return range(0, 255, 1, 0, settings_.shadow);
        return fix(deflt ? 0 : settings_.shadow);
    case ICAP_IMAGEFILEFORMAT:
        return word(TWFF_BMP);
    case ICAP_PHYSICALWIDTH:
        return fix(8.64);
    case ICAP_PHYSICALHEIGHT:
        return fix(14.0);
    case ICAP_XNATIVERESOLUTION:
    case ICAP_YNATIVERESOLUTION:
        return fix(600);
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION:
        if (get) {
            std::vector<uint32_t> dpis;
            for (size_t i = 0; i < resolutions_.size(); ++i) {
                if (resolutionEnabled_[i]) dpis.push_back(FixBits(resolutions_[i]));
            }
            return enumeration(type, dpis, FixBits(settings_.dpi), FixBits(300));
        }
        return fix(deflt ? 300 : settings_.dpi);
    case ICAP_BITORDER:
        return word(TWBO_MSBFIRST);
    case ICAP_PIXELFLAVOR:
        if (get) return enumeration(type, {0, 1}, uint32_t(pixelFlavor_), 0);
        return word(deflt ? 0 : uint32_t(pixelFlavor_));
    case ICAP_SUPPORTEDSIZES:
        if (get) {
            std::vector<uint32_t> sizes;
            for (const SizeRow& row : kSizes) sizes.push_back(uint32_t(row.twss));
            return enumeration(type, sizes, uint32_t(GetSupportedSizeOfFrame()), TWSS_USLETTER);
        }
        return word(deflt ? TWSS_USLETTER : uint32_t(GetSupportedSizeOfFrame()));
    case ICAP_THRESHOLD:
        return fix(deflt ? 128 : 128 - settings_.brightness);
    case ICAP_BITDEPTH:
        return word(GetPixelType() == TWPT_BW ? 1 : 8);
    case kCustomFilter:
        return word(deflt ? 0 : uint32_t(settings_.filter != 0));
    case kCustomDetectEop:
        return word(deflt ? 0 : uint32_t(settings_.endOfPageDetect != 0));
    case kCustomEopAdjust:
        return oneValue(type, uint32_t(deflt ? 0 : eopAdjust_));
    case kCustomCalibrationNeeded:
        return word(!deflt && interfaceOpen_ && link_.IsLoaded() && link_.IsCalibrationNeeded() != 0);
    case kCustomHandshake:
        return oneValue(type, HandshakeResponse(challenge_));
    default:
        return Fail(TWCC_CAPUNSUPPORTED);
    }
}

TW_UINT16 DataSource::SetResolutions(TW_CAPABILITY* cap)
{
    AppValue v;
    if (ReadAppContainer(*cap, true, v) != ReadResult::Ok) return Fail(TWCC_BADVALUE);
    auto dpiOf = [](uint32_t bits) { return Truncate(FixValue(bits) + 0.5); };
    switch (v.conType) {
    case TWON_ONEVALUE:
        SetResolution(dpiOf(v.value));
        return TWRC_SUCCESS;
    case TWON_ENUMERATION:
        for (size_t i = 0; i < resolutions_.size(); ++i) {
            resolutionEnabled_[i] =
                std::any_of(v.items.begin(), v.items.end(), [&](uint32_t item) { return dpiOf(item) == resolutions_[i]; });
        }
        SetResolution(dpiOf(v.value));
        return TWRC_SUCCESS;
    case TWON_RANGE: {
        int min = dpiOf(v.min), max = dpiOf(v.max), step = dpiOf(v.step);
        if (max < min || step < 1) return Fail(TWCC_BADVALUE);
        for (size_t i = 0; i < resolutions_.size(); ++i) {
            int r = resolutions_[i];
            resolutionEnabled_[i] = r >= min && r <= max && (r - min) % step == 0;
        }
        SetResolution(dpiOf(v.value));
        return TWRC_SUCCESS;
    }
    default:
        return Fail(TWCC_BADVALUE);
    }
}

TW_UINT16 DataSource::CapabilitySet(TW_CAPABILITY* cap)
{
    if (state_ != 4) return SeqError();
    const CapInfo* info = FindCap(cap->Cap);
    if (!info) return Fail(TWCC_CAPUNSUPPORTED);
    if (info->id == CAP_FEEDERALIGNMENT) return Fail(TWCC_CAPUNSUPPORTED);
    if (info->support == kReadOnly) return Fail(TWCC_CAPBADOPERATION);
    if (info->id == ICAP_XRESOLUTION || info->id == ICAP_YRESOLUTION) return SetResolutions(cap);

    AppValue v;
    if (ReadAppContainer(*cap, IsWide(info->itemType), v) != ReadResult::Ok) return Fail(TWCC_BADVALUE);
    const bool one = v.conType == TWON_ONEVALUE;
    const bool oneOrEnum = one || v.conType == TWON_ENUMERATION;
    const bool anyContainer = oneOrEnum || v.conType == TWON_RANGE;
    const TW_UINT16 badValue = TWCC_BADVALUE;
    auto accepted = [&](bool ok) { return ok ? TW_UINT16(TWRC_SUCCESS) : Fail(badValue); };

    switch (info->id) {
    case CAP_XFERCOUNT:
        if (!one) return Fail(badValue);
        xferCount_ = int16_t(v.value);
        pending_ = xferCount_;
        return TWRC_SUCCESS;
    case ICAP_COMPRESSION:
    case ICAP_UNITS:
    case ICAP_PLANARCHUNKY:
    case ICAP_BITDEPTHREDUCTION:
        return accepted(oneOrEnum && v.value == 0);
    case ICAP_IMAGEFILEFORMAT:
        return accepted(oneOrEnum && v.value == TWFF_BMP);
    case ICAP_PIXELTYPE:
        if (one) {
            int r = SetPixelType(int(v.value));
            return r == 0 ? TW_UINT16(TWRC_SUCCESS) : r == 1 ? TW_UINT16(TWRC_CHECKSTATUS) : Fail(badValue);
        }
        if (v.conType != TWON_ENUMERATION) return Fail(badValue);
        for (uint32_t t = 0; t < 3; ++t) {
            pixelTypeEnabled_[t] = std::find(v.items.begin(), v.items.end(), t) != v.items.end();
        }
        SetPixelType(int(v.value));
        return TWRC_SUCCESS;
    case ICAP_XFERMECH:
        if (one) {
            if (v.value > 2) return Fail(badValue);
            xferMech_ = int(v.value);
            return TWRC_SUCCESS;
        }
        if (v.conType != TWON_ENUMERATION) return Fail(badValue);
        if (v.value <= 2) xferMech_ = int(v.value);
        return TWRC_SUCCESS;
    case CAP_FEEDERENABLED:
        return accepted(one && v.value != 0);
    case CAP_AUTOFEED:
        return accepted(one && v.value == 0);
    case CAP_INDICATORS:
        if (!one) return Fail(badValue);
        indicators_ = v.value != 0;
        return TWRC_SUCCESS;
    case ICAP_BRIGHTNESS:
    case ICAP_CONTRAST:
    case ICAP_THRESHOLD: {
        if (!anyContainer) return Fail(badValue);
        double x = FixValue(v.value);
        int value = info->id == ICAP_THRESHOLD ? Truncate((128 - x) * 10) : Truncate(x);
        int16_t stored = int16_t(std::clamp(value, -1000, 1000) / 10);
        (info->id == ICAP_CONTRAST ? settings_.contrast : settings_.brightness) = stored;
        return TWRC_SUCCESS;
    }
    case ICAP_GAMMA:
        if (!one) return Fail(badValue);
        settings_.gammaCode = int16_t(std::clamp(Truncate(FixValue(v.value) * 10 + 0.5), 10, 40));
        return TWRC_SUCCESS;
    case ICAP_HIGHLIGHT:
    case ICAP_SHADOW:
        if (!anyContainer) return Fail(badValue);
        (info->id == ICAP_HIGHLIGHT ? settings_.highlight : settings_.shadow) =
            int16_t(std::clamp(Truncate(FixValue(v.value)), 0, 255));
        return TWRC_SUCCESS;
    case ICAP_BITORDER:
        return accepted(one && v.value == TWBO_MSBFIRST);
    case ICAP_PIXELFLAVOR:
        if (!one) return Fail(badValue);
        pixelFlavor_ = v.value == 1 ? 1 : 0;
        return TWRC_SUCCESS;
    case ICAP_SUPPORTEDSIZES:
        return accepted(oneOrEnum && SetSupportedSize(int(v.value)));
    case ICAP_BITDEPTH: {
        if (!oneOrEnum) return Fail(badValue);
        int t = GetPixelType();
        bool fits = t == TWPT_BW ? v.value == 1 : t == TWPT_GRAY ? v.value == 8 : (v.value == 8 || v.value == 24);
        return accepted(fits);
    }
    case kCustomFilter:
        if (!one) return Fail(badValue);
        settings_.filter = v.value != 0 ? 1 : 0;
        return TWRC_SUCCESS;
    case kCustomDetectEop:
        if (!one) return Fail(badValue);
        settings_.endOfPageDetect = v.value != 0 ? 1 : 0;
        return TWRC_SUCCESS;
    case kCustomEopAdjust:
        if (!one) return Fail(badValue);
        return SetEopAdjust(int32_t(v.value)) ? TW_UINT16(TWRC_SUCCESS) : TW_UINT16(TWRC_CHECKSTATUS);
    case kCustomCalibrate:
    case kCustomClean: {
        if (!one) return Fail(badValue);
        const bool calibrate = info->id == kCustomCalibrate;
        if ((v.value & 0xFFFF) == 0) return TWRC_SUCCESS;
        if (indicators_) {
            if (!interfaceOpen_) {
                ui_.Message(nullptr, GetErrorText(1, Language()), MB_OK);
                return Fail(TWCC_BUMMER);
            }
            bool done = ui_.RunCalibrationFlow(calibrate ? SessionUi::Flow::CalibrateOnly : SessionUi::Flow::CleanOnly);
            return done ? TW_UINT16(TWRC_SUCCESS) : Fail(TWCC_BUMMER);
        }
        if (!calibrate) {
            if (interfaceOpen_) link_.Clean();
            return TWRC_SUCCESS;
        }
        if (!interfaceOpen_) return Fail(TWCC_BUMMER);
        switch (link_.CalibrateScanner()) {
        case 1:
            return TWRC_SUCCESS;
        case 2:
            condition_ = TWCC_BUMMER;
            statusData_ = 0;
            return TWRC_CHECKSTATUS;
        default:
            return Fail(TWCC_BUMMER);
        }
    }
    case kCustomFeed:
        if (!one) return Fail(badValue);
        if (v.value != 0 && interfaceOpen_) link_.FeedOn();
        return TWRC_SUCCESS;
    case kCustomHandshake:
        if (!one) return Fail(badValue);
        challenge_ = v.value;
        return TWRC_SUCCESS;
    default:
        return Fail(TWCC_CAPUNSUPPORTED);
    }
}

TW_UINT16 DataSource::CapabilityReset(TW_CAPABILITY* cap)
{
    if (state_ != 4) return SeqError();
    const CapInfo* info = FindCap(cap->Cap);
    if (!info) return Fail(TWCC_CAPUNSUPPORTED);
    if (info->support != kSettable) return Fail(TWCC_CAPBADOPERATION);
    switch (info->id) {
    case CAP_XFERCOUNT:
        xferCount_ = -1;
        break;
    case ICAP_PIXELTYPE:
        ResetPixelTypes();
        break;
    case ICAP_XFERMECH:
        xferMech_ = TWSX_NATIVE;
        break;
    case CAP_INDICATORS:
        indicators_ = true;
        break;
    case ICAP_BRIGHTNESS:
    case ICAP_THRESHOLD:
        settings_.brightness = 0;
        break;
    case ICAP_CONTRAST:
        settings_.contrast = 0;
        break;
    case ICAP_GAMMA:
        settings_.gammaCode = 18;
        break;
    case ICAP_HIGHLIGHT:
        settings_.highlight = 255;
        break;
    case ICAP_SHADOW:
        settings_.shadow = 0;
        break;
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION:
        ResetResolutions();
        break;
    case ICAP_PIXELFLAVOR:
        pixelFlavor_ = 0;
        break;
    case ICAP_SUPPORTEDSIZES:
        SetSupportedSize(TWSS_USLETTER);
        break;
    case kCustomFilter:
        settings_.filter = 0;
        break;
    case kCustomDetectEop:
        settings_.endOfPageDetect = 0;
        break;
    case kCustomEopAdjust:
        eopAdjust_ = 0;
        break;
    default:
        break;  // nothing to restore
    }
    return CapabilityAnswer(MSG_GETCURRENT, cap);
}

}  // namespace quarn::twain
