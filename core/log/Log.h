// The driver library's log: messages are composed in one shared line buffer and handed to the
// current log object, which writes the buffer's text.
#pragma once

#include <cstdint>
#include <sstream>

class LogBase {
public:
    virtual ~LogBase() = default;
    // Each writer writes the current contents of LogStream(); the base writers do nothing.
    virtual void LogInfo() {}
    virtual void LogWarning() {}
    virtual void LogError() {}
};

// Sends every line to the debugger output.
class DebugLog : public LogBase {
public:
    void LogInfo() override;
    void LogWarning() override;
    void LogError() override;
};

// The process-wide line buffer (numbers in decimal).
std::ostringstream& LogStream();
// Empties the line buffer and returns it, ready for a new message.
std::ostringstream& BeginLogLine();

enum ScanLogKind : int32_t {
    kScanLogDebugger = 0,  // DebugLog
};

// Counted: the first open makes the log for the kind, later ones raise the count and say so.
// False for an unknown kind (nothing is opened then).
bool OpenScanLog(int32_t kind);
// Lowers the count; the last close deletes the log. Nothing without an open log.
void CloseScanLog();
// The open log, null when closed; the library writes through it.
LogBase* GetScanLog();
int32_t GetScanLogOpenCount();
