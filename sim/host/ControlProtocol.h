// The wire format between the control client (sim/control) and the host's control device.
// Plain C++: included by the kernel host and by user-mode clients alike.
//
// One request is one IOCTL_QUARNSIM_COMMAND on \\.\quarnsimctl:
//   input  = the command line (ASCII, no newline), a NUL byte, then optional payload bytes
//            (the `stage` command appends them to the handle's staging buffer);
//   output = one status byte (kReply*) followed by the reply text.
// The request itself always succeeds when the host runs, so the reply reaches the client even
// for a refused command.
#pragma once

#include <cstdint>

namespace quarnsim {

constexpr const char* kControlDeviceName = "\\\\.\\quarnsimctl";
// CTL_CODE(FILE_DEVICE_UNKNOWN, 0xA00, METHOD_BUFFERED, FILE_ANY_ACCESS)
constexpr uint32_t kIoctlCommand = (0x22u << 16) | (0xA00u << 2);
constexpr uint32_t kMaxReply = 64 * 1024;
// Page files travel in pieces of this size through `stage` before `insert-staged`.
constexpr uint32_t kStageChunk = 1024 * 1024;
constexpr int kMaxUnits = 2;

constexpr uint8_t kReplyRefused = 0;     // well formed, but the model or host said no
constexpr uint8_t kReplyDone = 1;
constexpr uint8_t kReplyBadCommand = 2;  // unknown command or wrong arguments

}  // namespace quarnsim
