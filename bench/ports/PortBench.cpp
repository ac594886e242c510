// Prints, for the first Quarn on \\.\usbscanN (the simulated scanner under Wine):
//   register writes per second for full 0x00-0x87 flushes, with the control transfers used
//   against the minimum of ceil(dirty / 3);
//   image-read MB/s through GL841Registers::BulkReadData against a raw overlapped loop on the same
//   device file that announces each 0xF000 chunk and reads it, and their ratio (target: at
//   least 0.9); and, for scale, a raw ReadFile loop after one announcement for the whole stream.
// Run it with the simulator unpaced (its state after `scripts/sim reset`).
#include <windows.h>
#include <winioctl.h>
#include <usbscan.h>

#include <algorithm>
#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/BenchSupport.h"
#include "core/port/DevicePortUsbscan.h"
#include "engine/gl841/GL841Registers.h"

namespace {

// Counts the control transfers the protocol layer makes, forwarding everything.
class CountingPort : public DevicePort {
public:
    explicit CountingPort(DevicePort& inner) : inner_(inner) {}
    uint64_t registerWrites = 0;

    bool Open(const std::vector<DeviceID>& t, int32_t* i) override { return inner_.Open(t, i); }
    void Close() override { inner_.Close(); }
    bool IsOpen() override { return inner_.IsOpen(); }
    uint16_t GetVendorID() override { return inner_.GetVendorID(); }
    uint16_t GetProductID() override { return inner_.GetProductID(); }
    bool Lock() override { return inner_.Lock(); }
    bool Unlock() override { return inner_.Unlock(); }
    bool ReadData(uint8_t* b, uint32_t n, uint32_t* t) override { return inner_.ReadData(b, n, t); }
    bool WriteData(const uint8_t* b, uint32_t n) override { return inner_.WriteData(b, n); }
    bool ReadRegisters(uint32_t v, uint32_t i, uint8_t* b, uint32_t n, uint32_t* t) override
    {
        return inner_.ReadRegisters(v, i, b, n, t);
    }
    bool WriteRegisters(uint32_t v, uint32_t i, const uint8_t* b, uint32_t n) override
    {
        ++registerWrites;
        return inner_.WriteRegisters(v, i, b, n);
    }
    bool GetDeviceDescriptor(uint16_t* v, uint16_t* p, uint16_t* b) override { return inner_.GetDeviceDescriptor(v, p, b); }
    bool GetChannelInfo(uint32_t* e, uint32_t* r, uint32_t* w) override { return inner_.GetChannelInfo(e, r, w); }
    bool ResetPipes() override { return inner_.ResetPipes(); }
    bool GetDeviceValue(const std::string& n, int32_t* v) override { return inner_.GetDeviceValue(n, v); }
    bool SetDeviceValue(const std::string& n, int32_t v) override { return inner_.SetDeviceValue(n, v); }

private:
    DevicePort& inner_;
};

// Raw reads of `chunk` bytes on the device file until `total` bytes came. With perChunk each
// read is announced by its own buffer header, as the device protocol has it (what
// BulkReadData does); without, one header announces the whole stream (the device's ceiling).
// MB/s, or 0 when a read fails.
double RawReadMBps(const char* file, uint32_t total, uint32_t chunk, bool perChunk, DevicePort& port)
{
    HANDLE h = CreateFileA(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    OVERLAPPED ov{};
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<uint8_t> buffer(chunk);
    uint8_t select = 0x45;
    uint8_t header[8] = {0, 0, 0x82, 0, 0, 0, 0, 0};
    IO_BLOCK selectBlock = {0x83, 1, &select, 0};
    IO_BLOCK headerBlock = {0x82, 8, header, 0};
    auto announce = [&](uint32_t n) {
        std::memcpy(header + 4, &n, 4);
        DWORD ignored = 0;
        return bench::RawTransfer(h, ov, IOCTL_WRITE_REGISTERS, &headerBlock, sizeof(headerBlock), nullptr, 0, &ignored);
    };

    port.Lock();
    DWORD ignored = 0;
    bool ok = bench::RawTransfer(h, ov, IOCTL_WRITE_REGISTERS, &selectBlock, sizeof(selectBlock), nullptr, 0, &ignored);
    const double start = bench::Seconds();
    uint64_t got = 0;
    if (ok && !perChunk)
        ok = announce(total);
    while (ok && got < total) {
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(chunk, total - got));
        if (perChunk && !announce(want))
            break;
        DWORD n = 0;
        if (!bench::RawTransfer(h, ov, 0, nullptr, 0, buffer.data(), want, &n) || n == 0)
            break;
        got += n;
    }
    const double elapsed = bench::Seconds() - start;
    port.Unlock();
    CloseHandle(ov.hEvent);
    CloseHandle(h);
    return got == total ? total / elapsed / 1e6 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const int flushes = argc > 1 ? std::atoi(argv[1]) : 300;

    DevicePortUsbscan usb;
    int32_t index = 0;
    const std::vector<DeviceID> table = {{0x4F3D, 0x7C2A, L"Mirovant Corporation", L"Quarn"},
                                         {0x4F3D, 0x7C21, L"Mirovant Corporation", L"Quarn"}};
    if (!usb.Open(table, &index)) {
        std::printf("ports_bench: no Quarn on any \\\\.\\usbscanN (is the simulator running?)\n");
        return 1;
    }
    CountingPort port(usb);
    GL841Registers chip(port);
    try {
        // Register programming: every register dirty, one flush each round.
        const uint32_t dirty = 0x88;
        const uint64_t minimum = (dirty + 2) / 3;
        double start = bench::Seconds();
        for (int i = 0; i < flushes; ++i) {
            for (uint32_t r = 0; r < dirty; ++r)
                chip.SetDirty(static_cast<uint8_t>(r), true);
            chip.FlushDirtyRegisters();
        }
        double elapsed = bench::Seconds() - start;
        std::printf("register flush 0x00-0x87: %d flushes, %.0f registers/s, %.0f transfers/s, "
                    "%.1f transfers per flush (minimum ceil(%u/3) = %llu)\n",
                    flushes, flushes * dirty / elapsed, port.registerWrites / elapsed,
                    static_cast<double>(port.registerWrites) / flushes, dirty,
                    static_cast<unsigned long long>(minimum));

        // Image data: the protocol's chunked read against raw loops, alternated so that a
        // change in the machine's load hits both; the best round of each counts.
        std::vector<uint8_t> image(4u << 20);
        const uint32_t block = static_cast<uint32_t>(image.size());
        const uint32_t roundBytes = 8u << 20;
        const int rounds = 11;
        chip.BulkReadData(image.data(), block, true);  // warm-up
        double bulk = 0, raw = 0;
        for (int r = 0; r < rounds; ++r) {
            start = bench::Seconds();
            for (uint32_t done = 0; done < roundBytes; done += block)
                chip.BulkReadData(image.data(), block, true);
            bulk = std::max(bulk, roundBytes / (bench::Seconds() - start) / 1e6);
            raw = std::max(raw, RawReadMBps(usb.DeviceName().c_str(), roundBytes, 0xF000, true, port));
        }
        const double stream = RawReadMBps(usb.DeviceName().c_str(), roundBytes, 0xF000, false, port);
        std::printf("image read, best of %d rounds of %u MiB in 0xF000 chunks: BulkReadData %.1f MB/s; "
                    "raw header+ReadFile loop %.1f MB/s; ratio %.2f (target >= 0.90)\n",
                    rounds, roundBytes >> 20, bulk, raw, raw > 0 ? bulk / raw : 0.0);
        std::printf("  device ceiling: raw ReadFile loop after one header for the whole stream %.1f MB/s "
                    "(BulkReadData %.2f of it)\n",
                    stream, stream > 0 ? bulk / stream : 0.0);
    } catch (const DeviceIOException& e) {
        std::printf("ports_bench: transfer failed: \"%s\" (%d)\n", e.GetMessage().c_str(), e.GetCode());
        return 1;
    }
    return 0;
}
