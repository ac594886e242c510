// One overlapped request on a usbscan device file, waited for with a time-out.
#pragma once

#include <cstdint>

namespace usbscan {

enum class RequestKind { Read, Write, Control };

struct Request {
    RequestKind kind;
    uint32_t code;          // control code (Control only)
    const void* input;      // Write data, or control input
    uint32_t inputLength;
    void* output;           // Read data, or control output
    uint32_t outputLength;
};

// Issues the request on the overlapped handle and waits at most timeoutMs for it. Returns the
// byte count it completed with. Throws DeviceIOException {"", 256} when it fails and
// {"Timeout.", 256} when it does not complete in time; a timed-out request is cancelled and
// waited for first, so nothing completes into the caller's memory after the throw.
//
// *event is the caller's manual-reset event for the request, made here when null; a request
// that never let go of it after the cancel keeps it, and *event becomes null.
uint32_t Run(void* handle, const Request& request, uint32_t timeoutMs, void** event);

// Closes an event that Run made.
void CloseEvent(void** event);

}  // namespace usbscan
