// Record helpers and a listener that remembers what it heard, for the property tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/api/QuarnLLD.h"
#include "core/pipeline/ImageSource.h"
#include "core/property/Property.h"

// A record the way a front end fills one: every byte set to a marker first, so that a slot the
// library should not write (or only half-write) shows.
inline SIProperty MarkedRecord(int16_t id = 0)
{
    SIProperty record;
    std::memset(&record, 0xA5, sizeof record);
    record.id = id;
    return record;
}

inline SIProperty Record(int16_t container, int16_t type)
{
    SIProperty record = MarkedRecord();
    record.container = container;
    record.type = type;
    record.access = SI_ACCESS_READ_WRITE;
    return record;
}

inline int32_t Int32At(const SIProperty& record, int slot)
{
    int32_t value;
    std::memcpy(&value, &record.slots[slot], sizeof value);
    return value;
}

inline float FloatAt(const SIProperty& record, int slot)
{
    float value;
    std::memcpy(&value, &record.slots[slot], sizeof value);
    return value;
}

inline const void* PointerAt(const SIProperty& record, int slot)
{
    return reinterpret_cast<const void*>(record.slots[slot]);
}

inline void PutInt32At(SIProperty& record, int slot, int32_t value)
{
    std::memcpy(&record.slots[slot], &value, sizeof value);
}

inline void PutFloatAt(SIProperty& record, int slot, float value)
{
    std::memcpy(&record.slots[slot], &value, sizeof value);
}

inline void PutPointerAt(SIProperty& record, int slot, const void* pointer)
{
    record.slots[slot] = reinterpret_cast<uintptr_t>(pointer);
}

inline SIProperty SingleIntRecord(int32_t value)
{
    SIProperty record = Record(SI_CONTAINER_SINGLE, SI_TYPE_INT);
    PutInt32At(record, 0, value);
    return record;
}

inline SIProperty SingleFloatRecord(float value)
{
    SIProperty record = Record(SI_CONTAINER_SINGLE, SI_TYPE_FLOAT);
    PutFloatAt(record, 0, value);
    return record;
}

inline SIProperty SingleBoolRecord(int32_t value)
{
    SIProperty record = Record(SI_CONTAINER_SINGLE, SI_TYPE_BOOL);
    PutInt32At(record, 0, value);
    return record;
}

// The upper half of a slot on a 64-bit process still holds the marker.
inline bool UpperHalfUntouched(const SIProperty& record, int slot)
{
    if (sizeof(uintptr_t) == 4) {
        return true;
    }
    uint32_t upper;
    std::memcpy(&upper, reinterpret_cast<const uint8_t*>(&record.slots[slot]) + 4, sizeof upper);
    return upper == 0xA5A5A5A5u;
}

// A property that only listens: records every OnChanged it receives.
class ListenerProbe : public SingleInt {
public:
    explicit ListenerProbe(uint16_t id = 60000) : SingleInt(id, SI_ACCESS_READ_ONLY, 0) {}
    void OnChanged(uint16_t id) override { heard.push_back(id); }
    std::vector<uint16_t> heard;
};

// The least image source: a property map and nothing to read.
class PropertyOwner : public ImageSource {
public:
    ~PropertyOwner()
    {
        DetachProperties();
        RemoveProperties();
    }
    bool Start() override { return false; }
    int32_t Read(uint8_t*, uint32_t, uint32_t, int32_t*) override { return SI_ERR_UNKNOWN; }
    void End() override {}
};
