// The minidriver's log: one per process, shared and counted by its device objects.
//
// Where the image acquisition service offers a logging object (4.90, 5.1 and later) the log
// writes into the service log; elsewhere into the Still Image error log through the device
// control of the device object that made it. A message is composed in the process-wide
// LogStream and handed to a writer under the shared lock.
#pragma once

#include <windows.h>

#include <sstream>

#include "wia/Platform.h"

namespace quarnwia {

class LogBase {
public:
    LogBase() = default;
    LogBase(const LogBase&) = delete;
    LogBase& operator=(const LogBase&) = delete;
    virtual ~LogBase() = default;
    // Each writes LogStream's current text at its level.
    virtual void LogInfo() {}
    virtual void LogWarning() {}
    virtual void LogError() {}
};

// The process-wide line buffer a message is composed in.
std::ostringstream& LogStream();

class StiLog : public LogBase {
public:
    explicit StiLog(IStiDeviceControl* control);
    ~StiLog() override;
    void LogInfo() override { Write(1); }
    void LogWarning() override { Write(2); }
    void LogError() override { Write(4); }

private:
    void Write(DWORD type);
    IStiDeviceControl* control_;
};

class WiaLog : public LogBase {
public:
    // Takes over a reference on the service's logging object (null: every write is dropped)
    // and writes the creation line into it.
    WiaLog(IWiaLog* log, HINSTANCE module);
    ~WiaLog() override;
    void LogInfo() override { Write(1); }
    void LogWarning() override { Write(2); }
    void LogError() override { Write(4); }

private:
    void Write(LONG flags);
    IWiaLog* log_;
};

// How a WiaLog gets the service's logging object (the service's class, or a test's).
using WiaLogFactory = HRESULT (*)(IWiaLog** log);
HRESULT CreateServiceLogObject(IWiaLog** log);

// Takes a reference on the shared log, making it on first use: a WiaLog on 4.90, 5.1 and later,
// else a StiLog over the given device control. Always true.
bool CreateLog(IStiDeviceControl* control);
bool CreateLogFor(IStiDeviceControl* control, DWORD major, DWORD minor, WiaLogFactory factory);
// Drops a reference; the last one deletes the log.
void ReleaseLog();

// What the shared log holds: its reference count and its log (null when none).
int SharedLogCount();
LogBase* SharedLogObject();

// Composes text in LogStream and writes it with the shared log's error writer.
void LogErrorText(const char* text);

// The module handle DllMain keeps, handed to the service's logging object.
HINSTANCE ModuleInstance();
void SetModuleInstance(HINSTANCE module);

}  // namespace quarnwia
