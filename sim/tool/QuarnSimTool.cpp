// quarnsim.exe: the control tool of the simulated scanner, run under Wine by scripts/sim.
//   quarnsim [unit N] COMMAND [ARGS...]     one command (see SimControl.h); the reply on stdout
//   quarnsim [unit N] insert FILE           a page file (a word other than white/calibration/chart)
//   quarnsim ping                           exit 0 when the control device answers
// Exit codes: 0 done, 1 refused by the device or simulator not running, 2 usage or bad command.
#include "sim/control/SimControl.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: quarnsim [unit N] COMMAND [ARGS...]\n"
                 "  status | reset | insert FILE|white|calibration|chart | remove | press | unplug | plug\n"
                 "  eeprom KEY=VALUE | pace on|off | fault KIND [COUNT] | fault clear | log [reset]\n"
                 "  units 1|2 | ping | help\n");
    return 2;
}

int Exit(quarnsim::SimStatus status, const std::string& reply) {
    using quarnsim::SimStatus;
    if (status == SimStatus::Done) {
        std::fputs(reply.c_str(), stdout);
        if (!reply.empty() && reply.back() != '\n') std::fputc('\n', stdout);
        return 0;
    }
    std::fprintf(stderr, "quarnsim: %s\n", reply.c_str());
    return status == SimStatus::BadCommand ? 2 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Replies go to scripts: plain newlines.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage();
    int unit = 0;
    std::string prefix;
    if (args[0] == "unit") {
        if (args.size() < 3 || args[1].size() != 1 || args[1][0] < '0' || args[1][0] > '9') return Usage();
        unit = args[1][0] - '0';
        prefix = "unit " + args[1] + " ";
        args.erase(args.begin(), args.begin() + 2);
    }
    std::string reply;
    if (args[0] == "ping") {
        auto s = quarnsim::SimRun("units", &reply);
        return Exit(s, reply);
    }
    if (args[0] == "insert" && args.size() == 2 && args[1] != "white" && args[1] != "calibration" &&
        args[1] != "chart") {
        if (std::FILE* f = std::fopen(args[1].c_str(), "rb")) {
            std::fclose(f);
        } else {
            std::fprintf(stderr, "quarnsim: cannot read the page file %s\n", args[1].c_str());
            return 2;
        }
        auto s = quarnsim::SimInsertPageFile(args[1], &reply, unit);
        return Exit(s, reply);
    }
    std::string line = prefix;
    for (size_t i = 0; i < args.size(); ++i) line += (i ? " " : "") + args[i];
    return Exit(quarnsim::SimRun(line, &reply), reply);
}
