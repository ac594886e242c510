// Figures of the simulated scanner's host under Wine: time per register call and bulk MB/s in
// 64 KiB reads through \\.\usbscan0, against the real device's data rate. Run with the
// simulator started (scripts/sim start); prints, fails nothing.
#include "sim/control/SimControl.h"

#include <windows.h>
#include <winioctl.h>
#include <usbscan.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Real device: 600 dpi colour, 5184 pixels a line, 3 planes of 8 bits, at the scan rate the
// engine uses for a 600-dpi colour scan, 0.1833 inches per second.
constexpr double kRealLineBytes = 5184.0 * 3;
constexpr double kRealLinesPerSecond = 0.1833333 * 600;
// 5184 x 3 = 15552 bytes a line at about 110 lines a second comes to about 1.71 MB/s, the divisor
// of both ratios printed at the end.
constexpr double kRealBytesPerSecond = kRealLineBytes * kRealLinesPerSecond;

// One OVERLAPPED and one event serve every request, so a Device carries one request at a time and
// must not be shared between threads. The small methods build the requests and pass them through
// Run, which returns only when the request has ended; that is why they may point at blocks on the
// stack.
class Device {
public:
    Device() {
        h_ = CreateFileA("\\\\.\\usbscan0", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        // Manual reset, initially unset: it stays set after the wait, so Run clears it before the
        // next request.
        o_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    ~Device() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        CloseHandle(o_.hEvent);
    }
    bool Open() const { return h_ != INVALID_HANDLE_VALUE; }

    // One overlapped request, waited for as the driver library's port does.
    template <typename Issue>
    bool Run(Issue issue, DWORD* bytes) {
        ResetEvent(o_.hEvent);
        // An overlapped call normally returns FALSE with ERROR_IO_PENDING, which is no failure. A
        // call that completes at once sets the event too, so both go on to the same wait.
        if (!issue(&o_) && GetLastError() != ERROR_IO_PENDING) return false;
        if (WaitForSingleObject(o_.hEvent, 3500) != WAIT_OBJECT_0) {
            CancelIoEx(h_, &o_);
            // Cancelling only asks. Waiting here with TRUE keeps the OVERLAPPED and the caller's
            // buffers alive until the system has let go of them.
            GetOverlappedResult(h_, &o_, bytes, TRUE);
            return false;
        }
        return GetOverlappedResult(h_, &o_, bytes, FALSE) != 0;
    }
    bool Write(uint32_t value, const void* data, uint32_t length) {
        IO_BLOCK b{value, length, static_cast<PUCHAR>(const_cast<void*>(data)), 0};
        DWORD got = 0;
        return Run([&](OVERLAPPED* o) { return DeviceIoControl(h_, IOCTL_WRITE_REGISTERS, &b, sizeof b, nullptr, 0, nullptr, o); },
                   &got);
    }
    // A short answer counts as a failure here: one byte asked for and none delivered gives false
    // even though the request itself succeeded.
    bool Read(uint32_t value, void* data, uint32_t length) {
        IO_BLOCK b{value, length, static_cast<PUCHAR>(data), 0};
        DWORD got = 0;
        return Run([&](OVERLAPPED* o) { return DeviceIoControl(h_, IOCTL_READ_REGISTERS, &b, sizeof b, data, length, nullptr, o); },
                   &got) && got == length;
    }
    bool ChannelInfo(CHANNEL_INFO* info) {
        DWORD got = 0;
        return Run([&](OVERLAPPED* o) {
                   return DeviceIoControl(h_, IOCTL_GET_CHANNEL_ALIGN_RQST, nullptr, 0, info, sizeof *info, nullptr, o);
               }, &got) && got == sizeof *info;
    }
    // The count goes back unchecked, since a bulk read may be short; the caller adds up what
    // really came.
    bool Bulk(void* data, uint32_t length, DWORD* got) {
        return Run([&](OVERLAPPED* o) { return ReadFile(h_, data, length, nullptr, o); }, got);
    }

private:
    HANDLE h_;
    OVERLAPPED o_{};
};

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

}  // namespace

int main(int argc, char** argv) {
    int registerCalls = argc > 1 ? std::atoi(argv[1]) : 4000;
    int megabytes = argc > 2 ? std::atoi(argv[2]) : 256;
    std::string reply;
    if (!quarnsim::SimCommand("reset", &reply)) {
        std::fprintf(stderr, "sim_host_bench: %s\n", reply.c_str());
        return 1;
    }
    Device d;
    if (!d.Open()) {
        std::fprintf(stderr, "sim_host_bench: \\\\.\\usbscan0 does not open (scripts/sim start)\n");
        return 1;
    }

    // Register calls: select-and-read pairs as the controller driver's status reads make them.
    uint8_t reg = 0x2e, value = 0;
    auto t0 = Clock::now();
    for (int i = 0; i < registerCalls / 2; ++i) {
        if (!d.Write(0x83, &reg, 1) || !d.Read(0x84, &value, 1)) {
            std::fprintf(stderr, "sim_host_bench: register call %d failed\n", 2 * i);
            return 1;
        }
    }
    // Integer division comes first: an argument of 4001 makes 2000 pairs, so the time is divided
    // by 4000 calls.
    double registerUs = Seconds(t0) * 1e6 / (registerCalls / 2 * 2);

    // The floor: a request the host answers without the model or the caller's memory.
    CHANNEL_INFO info{};
    t0 = Clock::now();
    for (int i = 0; i < registerCalls; ++i) {
        if (!d.ChannelInfo(&info)) {
            std::fprintf(stderr, "sim_host_bench: channel information failed\n");
            return 1;
        }
    }
    double bareUs = Seconds(t0) * 1e6 / registerCalls;

    // Bulk: 64 KiB reads, each announced by its 8-byte buffer header, from chip RAM.
    constexpr uint32_t kRead = 64 * 1024;
    std::vector<uint8_t> buffer(kRead);
    uint8_t port = 0x45;
    d.Write(0x83, &port, 1);
    // Widening before the shift keeps large arguments from overflowing; the default 256 gives
    // 268435456 bytes, or 4096 full reads.
    uint64_t total = 0, target = uint64_t(megabytes) << 20;
    double headerSeconds = 0;
    t0 = Clock::now();
    while (total < target) {
        // The last four bytes are the length, low byte first: 0, 0, 1, 0 is 0x10000 and must agree
        // with kRead.
        uint8_t header[8] = {0, 0, 0x82, 0, 0, 0, 1, 0};   // 0x10000 bytes, read
        auto h0 = Clock::now();
        if (!d.Write(0x82, header, 8)) {
            std::fprintf(stderr, "sim_host_bench: buffer header failed\n");
            return 1;
        }
        headerSeconds += Seconds(h0);
        DWORD got = 0;
        // A successful read of no bytes also ends the run, as total would never reach the target.
        if (!d.Bulk(buffer.data(), kRead, &got) || got == 0) {
            std::fprintf(stderr, "sim_host_bench: bulk read failed after %llu bytes\n", (unsigned long long)total);
            return 1;
        }
        total += got;
    }
    double all = Seconds(t0);
    double bulkOnly = all - headerSeconds;
    // Rates use millions of bytes, while the size printed beside them counts units of 2^20: the
    // default 256 enters here as 268.4.
    double mbps = total / 1e6 / all, mbpsReads = total / 1e6 / bulkOnly;

    std::printf("register call through the host     %8.1f us  (%d calls)\n", registerUs, registerCalls);
    std::printf("bare request (channel info)        %8.1f us\n", bareUs);
    std::printf("bulk 64 KiB reads with headers     %8.1f MB/s (%llu MB)\n", mbps, (unsigned long long)(total >> 20));
    std::printf("bulk 64 KiB reads alone            %8.1f MB/s\n", mbpsReads);
    std::printf("real device, 600 dpi colour, top   %8.2f MB/s (%.0f lines/s of %.0f bytes)\n", kRealBytesPerSecond / 1e6,
                kRealLinesPerSecond, kRealLineBytes);
    // Fifty times the real rate means about 85.5 MB/s for the reads alone.
    std::printf("bulk reads alone / real            %8.1f x   (target 50 x)\n", mbpsReads * 1e6 / kRealBytesPerSecond);
    std::printf("bulk with headers / real           %8.1f x\n", mbps * 1e6 / kRealBytesPerSecond);
    std::string status;
    if (quarnsim::SimCommand("status", &status)) {
        std::string rate = quarnsim::SimField(status, "production-mbps");
        if (!rate.empty()) std::printf("model production, unpaced          %8s MB/s\n", rate.c_str());
    }
    quarnsim::SimCommand("reset", nullptr);
    return 0;
}
