// Root of the portable operating-system objects, and the results their waits and locks give.
#pragma once

#include <cstdint>

enum OSWaitResult : int32_t {
    kOSWaitOk = 0,         // signalled or acquired (also an abandoned mutex)
    kOSWaitTimeout = -1,   // the time-out passed
    kOSWaitNoHandle = -3,  // never created, or closed
    kOSWaitFailed = -4,    // anything else
};

class OSObject {
public:
    OSObject() = default;
    OSObject(const OSObject&) = delete;
    OSObject& operator=(const OSObject&) = delete;
    virtual ~OSObject() = default;
};
