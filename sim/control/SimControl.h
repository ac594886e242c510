// Steering the simulated scanner from a test or a tool: one command line to the host's control
// device (\\.\quarnsimctl), one reply back. User mode, both architectures; link quarnsim_control.
//
// Commands (the same words as `scripts/sim`; prefix `unit N ` to address unit N, default 0):
//   status                       lines `name value`: from the host `unit`, `present`, `paced`,
//                                `pending-waits`, `pending-stuck` (requests the model never
//                                completes, until cancelled), `queued-reads` (paced bulk reads
//                                waiting for lines); from the model `page`, `paper`, `position`,
//                                `scanning`, `motor`, `lines`, `buffered`, `clock`, `faults`
//   reset                        the unit back to its start state: no page, no faults, plugged,
//                                unpaced, factory EEPROM, empty log
//   insert white|calibration|chart   a built-in sheet (page files: SimInsertPageFile)
//   remove                       the sheet out (also mid-scan)
//   press                        a button press: an interrupt byte for a waiting
//                                IOCTL_WAIT_ON_DEVICE_EVENT
//   unplug | plug                the device goes (requests fail with ERROR_DEVICE_NOT_CONNECTED,
//                                the device file stops opening, handles from before stay dead)
//                                and comes back
//   eeprom KEY=VALUE             KEY vendor, product, date (the uint32 date code), word4, word<N>;
//                                VALUE decimal or 0x hex
//   pace on|off                  real device time, or as fast as the host reads (the default)
//   fault KIND [COUNT]           the next COUNT (default 1) requests of the kind misbehave:
//                                register-fail (fail at once), register-timeout (never complete),
//                                bulk-short, bulk-hang, vanish (the device goes mid-transfer),
//                                descriptor-short, jam; COUNT 0 withdraws the kind
//   fault clear
//   log | log reset              transfer counts since the last reset, lines `name value`:
//                                register-writes register-reads bulk-reads bulk-bytes-in
//                                bulk-writes bulk-bytes-out refused
//   units 1|2                    how many device files exist (\\.\usbscan0, \\.\usbscan1); the
//                                reply is `units N` (no argument: just the reply)
//   help
// The simulator is shared by every process of the Wine prefix: a test that changes it puts it
// back (`reset`, `plug`, `units 1`) before it ends, and its CMake file calls
// quarnsim_serial_tests(<test target>) after quarn_add_test so that no two such cases run at
// the same time.
#pragma once

#include <string>

namespace quarnsim {

enum class SimStatus {
    Done,        // the command ran
    Refused,     // well formed, but the model said no (reply says why)
    BadCommand,  // unknown command or wrong arguments
    NotRunning,  // no control device: the simulator is not started (scripts/sim start)
};

// Sends one command line; *reply (optional) gets the reply text or the reason it failed.
SimStatus SimRun(const std::string& line, std::string* reply = nullptr);

// SimRun(line) == SimStatus::Done.
bool SimCommand(const std::string& line, std::string* reply = nullptr);

// Inserts the page image file at path (binary PNM or BMP) into a unit. Refused with a reason
// for a file that cannot be read (NotRunning only when the simulator is not there).
SimStatus SimInsertPageFile(const std::string& path, std::string* reply = nullptr, int unit = 0);

// The value of `name` in a reply of lines `name value`; empty when absent.
std::string SimField(const std::string& reply, const std::string& name);

}  // namespace quarnsim
