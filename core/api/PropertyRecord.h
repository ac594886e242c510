// Reading and building SIProperty records over the exported functions, for the library's own
// layers that drive the scanner the way a front end does (cleaning, the page interface).
#pragma once

#include <cstring>

#include "core/api/QuarnLLD.h"

namespace sirecord {

// 32-bit values sit in the first four bytes of their slot.
inline int32_t SlotInt(const SIProperty& p, int slot)
{
    int32_t v;
    std::memcpy(&v, &p.slots[slot], sizeof(v));
    return v;
}

inline float SlotFloat(const SIProperty& p, int slot)
{
    float v;
    std::memcpy(&v, &p.slots[slot], sizeof(v));
    return v;
}

// The slot of a described property's current value, wherever its container keeps it.
inline int CurrentSlot(const SIProperty& p)
{
    switch (p.container) {
    case SI_CONTAINER_RANGE:
        return 4;
    case SI_CONTAINER_LIST:
        return 1;
    default:
        return 0;
    }
}

inline int32_t Describe(uint16_t id, SIProperty* p)
{
    std::memset(p, 0, sizeof(*p));
    p->id = static_cast<int16_t>(id);
    return SI_GetProperty(p);
}

inline int32_t GetInt(uint16_t id, int32_t* value)
{
    SIProperty p;
    const int32_t result = Describe(id, &p);
    if (result == SI_OK)
        *value = SlotInt(p, CurrentSlot(p));
    return result;
}

// A single-value record of a 32-bit value (int, bool or float bits).
template <typename T>
SIProperty Single(uint16_t id, int16_t type, T value)
{
    static_assert(sizeof(T) == 4, "a single value fills the first four bytes of slot A");
    SIProperty p = {};
    p.id = static_cast<int16_t>(id);
    p.container = SI_CONTAINER_SINGLE;
    p.type = type;
    std::memcpy(&p.slots[0], &value, sizeof(value));
    return p;
}

}  // namespace sirecord
