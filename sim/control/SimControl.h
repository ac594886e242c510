// Steering the simulated scanner from a test or a tool: one command line to the host's control
// device (\\.\quarnsimctl), one reply back. User mode, both architectures; link quarnsim_control.
//
// Commands (the same words as `scripts/sim`; prefix `unit N ` to address unit N, default 0):
//   status                       host and model state, lines `name value`
//   reset                        the unit back to its start state: no page, no faults, plugged,
//                                unpaced, factory EEPROM, empty log
//   insert white|calibration|chart   a built-in sheet (page files: SimInsertPageFile)
//   remove | press | unplug | plug
//   eeprom KEY=VALUE             EEPROM contents (keys as the model names them)
//   pace on|off                  real device time, or as fast as the host reads
//   fault KIND [COUNT]           KIND: register-fail register-timeout bulk-short bulk-hang vanish
//                                descriptor-short jam; COUNT defaults to 1
//   fault clear
//   log | log reset              transfer counts, lines `name value`
//   units 1|2                    how many device files exist (\\.\usbscan0, \\.\usbscan1)
//   help
// The simulator is shared by every process of the Wine prefix: a test that changes it puts it
// back (`reset`, `plug`, `units 1`) before it ends.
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
