#include "wia/Prefeed.h"

#include <cstdlib>
#include <cstring>

#include "core/api/QuarnProps.h"

namespace quarnwia {

namespace {

enum { kSlotA = 0, kSlotB = 1, kSlotD = 3, kSlotE = 4 };

// A device value as a number: a REG_DWORD as it is, a REG_SZ as the decimal number it spells
// (blanks and a sign first, stops at the first other character, no digits give 0); anything
// else counts as absent.
bool ReadNumber(HKEY key, const char* name, uint32_t* value)
{
    char buffer[100] = {};
    DWORD type = 0;
    DWORD size = sizeof buffer - 1;  // keeps a text terminated
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return false;
    if (type == REG_DWORD && size == sizeof(DWORD)) {
        std::memcpy(value, buffer, sizeof(DWORD));
        return true;
    }
    if (type == REG_SZ) {
        *value = uint32_t(std::strtol(buffer, nullptr, 10));
        return true;
    }
    return false;
}

uint32_t Clamp(uint32_t value, uint32_t low, uint32_t high)
{
    if (value > high)
        value = high;
    if (value < low)
        value = low;
    return value;
}

int32_t SlotInt(const SIProperty& p, int slot)
{
    int32_t v;
    std::memcpy(&v, &p.slots[slot], sizeof v);
    return v;
}

float SlotFloat(const SIProperty& p, int slot)
{
    float v;
    std::memcpy(&v, &p.slots[slot], sizeof v);
    return v;
}

template <typename T>
void PutSlot(SIProperty* p, int slot, T value)
{
    static_assert(sizeof(T) == 4, "32-bit values fill a slot's first four bytes");
    std::memcpy(&p->slots[slot], &value, sizeof value);
}

SIProperty Describe(const SIFunctionTable& table, int16_t id)
{
    SIProperty p = {};
    p.id = id;
    table.SI_GetProperty(&p);
    return p;
}

template <typename T>
void SetSingle(const SIFunctionTable& table, int16_t id, int16_t type, T value)
{
    SIProperty p = {};
    p.id = id;
    p.container = SI_CONTAINER_SINGLE;
    p.type = type;
    PutSlot(&p, kSlotA, value);
    table.SI_SetProperty(&p);
}

bool ReadyWith(const SIFunctionTable& table, bool paper)
{
    int32_t status = 0;
    if (table.SI_GetScannerStatus(&status) != SI_OK || status != 1)
        return false;
    if (!paper)
        return true;
    int32_t present = 0;
    return table.SI_GetPaperStatus(&present) == SI_OK && present == 1;
}

}  // namespace

bool ReadPrefeedSettings(HKEY deviceKey, PrefeedSettings* settings)
{
    *settings = PrefeedSettings();
    HKEY data = nullptr;
    if (deviceKey == nullptr || RegOpenKeyExA(deviceKey, "DeviceData", 0, KEY_READ, &data) != ERROR_SUCCESS)
        return false;
    uint32_t value = 0;
    settings->delayMs = Clamp(ReadNumber(data, "PrefeedDelayInMs", &value) ? value : 1000, 200, 2500);
    settings->distance = Clamp(ReadNumber(data, "PrefeedDistance", &value) ? value : 13, 1, 40);
    settings->enabled = ReadNumber(data, "PrefeedEnable", &value) && value != 0;
    RegCloseKey(data);
    return true;
}

void FeedSheetIn(const SIFunctionTable& table, uint32_t distance)
{
    SIProperty rate = Describe(table, SI_PROP_FEED_RATE);
    const float keptRate = SlotFloat(rate, kSlotE);
    const float minimum = SlotFloat(rate, kSlotA);
    const float maximum = SlotFloat(rate, kSlotB);
    float slow = maximum > 1.0f ? 1.0f : maximum;
    if (!(slow > minimum))
        slow = minimum;
    PutSlot(&rate, kSlotE, slow);
    table.SI_SetProperty(&rate);

    const SIProperty resolutions = Describe(table, SI_PROP_Y_RESOLUTION);
    const int32_t keptResolution = SlotInt(resolutions, kSlotB);
    int32_t resolution = 300;
    const int32_t* items = reinterpret_cast<const int32_t*>(resolutions.slots[kSlotD]);
    for (int32_t i = SlotInt(resolutions, kSlotA) - 1; items != nullptr && i >= 0; --i) {
        if (items[i] <= 600) {
            resolution = items[i];
            break;
        }
    }
    SetSingle(table, SI_PROP_Y_RESOLUTION, SI_TYPE_INT, resolution);

    const int32_t keptOffset = SlotInt(Describe(table, SI_PROP_Y_OFFSET), kSlotE);
    const float product = float(resolution) * float(distance);
    SetSingle(table, SI_PROP_Y_OFFSET, SI_TYPE_INT, int32_t(product / 100.0f + 0.5f));

    const int32_t keptDirection = SlotInt(Describe(table, SI_PROP_REVERSE_FEED), kSlotB);
    SetSingle(table, SI_PROP_REVERSE_FEED, SI_TYPE_INT, int32_t(0));

    table.SI_Feed();

    SetSingle(table, SI_PROP_FEED_RATE, SI_TYPE_FLOAT, keptRate);
    SetSingle(table, SI_PROP_Y_RESOLUTION, SI_TYPE_INT, keptResolution);
    SetSingle(table, SI_PROP_Y_OFFSET, SI_TYPE_INT, keptOffset);
    SetSingle(table, SI_PROP_REVERSE_FEED, SI_TYPE_INT, keptDirection);
}

PrefeedThread::~PrefeedThread()
{
    Stop(3000);
}

bool PrefeedThread::Start(HKEY deviceKey, const SIFunctionTable* table, SRWLOCK* libraryLock)
{
    deviceKey_ = deviceKey;
    table_ = table;
    libraryLock_ = libraryLock;
    if (Running())
        return true;
    if (!trigger_.Exists())
        trigger_.Create(true);
    if (!stop_.Exists())
        stop_.Create(false);
    return StartThread(2048);
}

void PrefeedThread::Stop(DWORD ms)
{
    if (!Running())
        return;
    stop_.Set();
    if (!Join(ms))
        Join(INFINITE);  // a feed in progress ends in seconds; its state must outlive it
}

DWORD PrefeedThread::Run()
{
    if (!trigger_.Exists())
        trigger_.Create(true);
    if (!stop_.Exists())
        stop_.Create(false);
    for (;;) {
        trigger_.Reset();  // a sheet that came while the last prefeed ran is not fed again
        if (!trigger_.Exists() || !stop_.Exists())
            return 0;
        const HANDLE handles[2] = {trigger_.Get(), stop_.Get()};
        if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0)
            return 0;
        DoPrefeed();
    }
}

bool PrefeedThread::Pause(DWORD ms)
{
    if (stop_.Wait(ms) != kOSWaitOk)
        return true;
    stop_.Set();
    return false;
}

namespace {

// The library in use: shared while a step calls it, so nobody unloads it meanwhile.
class LibraryUse {
public:
    explicit LibraryUse(SRWLOCK* lock) : lock_(lock)
    {
        if (lock_ != nullptr)
            AcquireSRWLockShared(lock_);
    }
    ~LibraryUse()
    {
        if (lock_ != nullptr)
            ReleaseSRWLockShared(lock_);
    }
    LibraryUse(const LibraryUse&) = delete;
    LibraryUse& operator=(const LibraryUse&) = delete;

private:
    SRWLOCK* lock_;
};

}  // namespace

void PrefeedThread::DoPrefeed()
{
    PrefeedSettings settings;
    if (table_ == nullptr || !ReadPrefeedSettings(deviceKey_, &settings) || !settings.enabled)
        return;
    {
        LibraryUse use(libraryLock_);
        if (!table_->Loaded() || !ReadyWith(*table_, false))
            return;
    }
    if (!Pause(settings.delayMs))
        return;
    LibraryUse use(libraryLock_);
    if (!table_->Loaded() || !ReadyWith(*table_, true))
        return;
    FeedSheetIn(*table_, settings.distance);
}

}  // namespace quarnwia
