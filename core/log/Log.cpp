/*
 * Composes each message in one function-local stream and has the open log object send the text to
 * the debugger output. A caller starts a line with BeginLogLine, streams into it, then calls a Log
 * method, which takes whatever the buffer holds at that moment. The counted state owns the log
 * object from the first open to the matching last close.
 */
#include "core/log/Log.h"

#include <memory>
#include <string>

#include "core/platform/Platform.h"

namespace {

struct ScanLogState {
    std::unique_ptr<LogBase> log;
    int32_t openCount = 0;
};

ScanLogState& State()
{
    static ScanLogState state;
    return state;
}

// Built at load like the other globals; reached through a function so that a static object
// elsewhere may log from its own constructor.
std::ostringstream& g_lineAtLoad = LogStream();

void WriteLine()
{
    const std::string text = LogStream().str();
    OSDebugOutput(text.c_str());
}

}  // namespace

void DebugLog::LogInfo()
{
    WriteLine();
}

void DebugLog::LogWarning()
{
    WriteLine();
}

void DebugLog::LogError()
{
    WriteLine();
}

std::ostringstream& LogStream()
{
    static std::ostringstream stream;
    return stream;
}

std::ostringstream& BeginLogLine()
{
    std::ostringstream& stream = LogStream();
    stream.str(std::string());
    // str replaces the text but keeps the error flags; a stream left in a failed state would drop
    // all later output.
    stream.clear();
    stream << std::dec;
    return stream;
}

bool OpenScanLog(int32_t kind)
{
    ScanLogState& state = State();
    if (state.log) {
        state.openCount += 1;
        BeginLogLine() << "Opening another ScanLog. OpenCount = " << state.openCount;
        state.log->LogInfo();
        return true;
    }
    if (kind != kScanLogDebugger)
        return false;
    state.log.reset(new DebugLog());
    state.openCount = 1;
    return true;
}

void CloseScanLog()
{
    ScanLogState& state = State();
    if (!state.log)
        return;
    state.openCount -= 1;
    // After two opens, the first close reports 1; the second reaches 0 and deletes the log, so no
    // message follows.
    if (state.openCount <= 0) {
        state.log.reset();
        state.openCount = 0;
        return;
    }
    BeginLogLine() << "ScanLog: OpenCount down to " << state.openCount;
    state.log->LogInfo();
}

LogBase* GetScanLog()
{
    return State().log.get();
}

int32_t GetScanLogOpenCount()
{
    return State().openCount;
}
