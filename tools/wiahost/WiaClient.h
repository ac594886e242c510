// The host's WIA client commands: set (item properties as an application writes them) and scan
// (the feeder into a BMP file or memory bands, with pixels, bytes, time and the chart's fidelity).
#pragma once

#include <string>
#include <vector>

#include "tools/wiahost/HostSession.h"

namespace wiahost {

// args[0] is "set" or "scan"; the exit code (0 done, 1 a step failed, 2 usage).
int ClientMain(const std::vector<std::string>& args);

}  // namespace wiahost
