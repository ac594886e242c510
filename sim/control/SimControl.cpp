// The control client: a command line and optional payload in, status byte and reply out.
#include "sim/control/SimControl.h"

#include "sim/host/ControlProtocol.h"

#include <windows.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace quarnsim {
namespace {

// Owns one handle to the control device for the length of a single call. Copying is deleted
// because two owners would close the same handle twice.
class ControlHandle {
public:
    ControlHandle() {
        handle_ = CreateFileA(kControlDeviceName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
        // Read straight after CreateFileA, since later API calls may overwrite the thread's last
        // error; NotRunning prints it.
        error_ = handle_ == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    }
    ~ControlHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    ControlHandle(const ControlHandle&) = delete;
    ControlHandle& operator=(const ControlHandle&) = delete;

    bool Open() const { return handle_ != INVALID_HANDLE_VALUE; }
    std::string NotRunning() const {
        return "the simulated scanner is not running (cannot open \\\\.\\quarnsimctl, error " + std::to_string(error_) +
               "; try scripts/sim start)";
    }

    SimStatus Send(const std::string& line, const char* payload, size_t payloadLength, std::string* reply) {
        std::vector<char> in(line.begin(), line.end());
        // The NUL marks where the command line ends and the payload starts, so it is sent even
        // without a payload. A full `stage` piece is 5 + 1 + 1048576 = 1048582 bytes, within the
        // host's limit of kStageChunk + 4096.
        in.push_back('\0');
        in.insert(in.end(), payload, payload + payloadLength);
        std::vector<char> out(kMaxReply);
        DWORD got = 0;
        if (!DeviceIoControl(handle_, kIoctlCommand, in.data(), static_cast<DWORD>(in.size()), out.data(),
                             static_cast<DWORD>(out.size()), &got, nullptr)) {
            if (reply) *reply = "the control device failed the request (error " + std::to_string(GetLastError()) + ")";
            return SimStatus::NotRunning;
        }
        // A reply needs at least its status byte, so zero bytes count as no working host; one byte
        // is a valid reply with empty text.
        if (got < 1) {
            if (reply) *reply = "empty reply from the control device";
            return SimStatus::NotRunning;
        }
        if (reply) reply->assign(out.data() + 1, got - 1);
        switch (static_cast<uint8_t>(out[0])) {
        case kReplyDone: return SimStatus::Done;
        case kReplyBadCommand: return SimStatus::BadCommand;
        // kReplyRefused lands here, and so would a status byte this client does not know.
        default: return SimStatus::Refused;
        }
    }

private:
    HANDLE handle_;
    DWORD error_;
};

}  // namespace

SimStatus SimRun(const std::string& line, std::string* reply) {
    ControlHandle control;
    if (!control.Open()) {
        if (reply) *reply = control.NotRunning();
        return SimStatus::NotRunning;
    }
    return control.Send(line, nullptr, 0, reply);
}

bool SimCommand(const std::string& line, std::string* reply) { return SimRun(line, reply) == SimStatus::Done; }

SimStatus SimInsertPageFile(const std::string& path, std::string* reply, int unit) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (reply) *reply = "cannot read the page file " + path;
        return SimStatus::Refused;
    }
    // The file is read and checked before the device is opened, so an unreadable or empty one is
    // Refused whether or not the simulator runs.
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        if (reply) *reply = "the page file " + path + " is empty";
        return SimStatus::Refused;
    }
    ControlHandle control;
    if (!control.Open()) {
        if (reply) *reply = control.NotRunning();
        return SimStatus::NotRunning;
    }
    // The staging buffer belongs to this handle, so concurrent inserts cannot mix their bytes.
    for (size_t at = 0; at < bytes.size(); at += kStageChunk) {
        // A file of 2.5 MiB goes as pieces of 1, 1 and 0.5 MiB; a piece that is not Done ends the
        // call before insert-staged is sent.
        size_t n = std::min<size_t>(kStageChunk, bytes.size() - at);
        SimStatus s = control.Send("stage", bytes.data() + at, n, reply);
        if (s != SimStatus::Done) return s;
    }
    // Must go through the same handle as the `stage` calls, because the host keeps staged bytes
    // per handle.
    return control.Send("unit " + std::to_string(unit) + " insert-staged", nullptr, 0, reply);
}

std::string SimField(const std::string& reply, const std::string& name) {
    std::istringstream in(reply);
    for (std::string line; std::getline(in, line);) {
        // The space after the name stops prefix matches: looking for `unit` skips `units 2`, while
        // `unit 0` gives `0`. The first matching line wins.
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == ' ')
            return line.substr(name.size() + 1);
    }
    return {};
}

}  // namespace quarnsim
