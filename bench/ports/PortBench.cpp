// Prints, for the first Quarn on \\.\usbscanN (the simulated scanner under Wine):
//   register writes per second for full 0x00-0x87 flushes, with the control transfers used
//   against the minimum of ceil(dirty / 3);
//   image-read MB/s through GL841::BulkReadData against a raw overlapped ReadFile loop on the
//   same device file, and their ratio (target: at least 0.9).
// Run it with the simulator unpaced (its state after `scripts/sim reset`).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/port/DevicePortUsbscan.h"
#include "engine/gl841/GL841.h"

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

double Seconds()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Raw reads of `chunk` bytes on the device file until `total` bytes came, one announcement
// for the whole stream up front; MB/s, or 0 when a read fails.
double RawReadMBps(const char* file, uint32_t total, uint32_t chunk, DevicePort& port)
{
    HANDLE h = CreateFileA(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    const uint8_t select = 0x45;
    const uint8_t header[8] = {0, 0, 0x82, 0, uint8_t(total), uint8_t(total >> 8), uint8_t(total >> 16),
                               uint8_t(total >> 24)};
    port.Lock();
    port.WriteRegisters(0x83, 0, &select, 1);
    port.WriteRegisters(0x82, 0, header, sizeof(header));

    std::vector<uint8_t> buffer(chunk);
    OVERLAPPED ov{};
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const double start = Seconds();
    uint64_t got = 0;
    while (got < total) {
        ResetEvent(ov.hEvent);
        DWORD n = 0;
        if (!ReadFile(h, buffer.data(), chunk, &n, &ov)) {
            if (GetLastError() != ERROR_IO_PENDING || !GetOverlappedResult(h, &ov, &n, TRUE))
                break;
        }
        if (n == 0)
            break;
        got += n;
    }
    const double elapsed = Seconds() - start;
    port.Unlock();
    CloseHandle(ov.hEvent);
    CloseHandle(h);
    return got == total ? total / elapsed / 1e6 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const int flushes = argc > 1 ? std::atoi(argv[1]) : 300;
    const uint32_t imageBytes = 64u << 20;

    DevicePortUsbscan usb;
    int32_t index = 0;
    const std::vector<DeviceID> table = {{0x4F3D, 0x7C2A, L"Mirovant Corporation", L"Quarn"},
                                         {0x4F3D, 0x7C21, L"Mirovant Corporation", L"Quarn"}};
    if (!usb.Open(table, &index)) {
        std::printf("ports_bench: no Quarn on any \\\\.\\usbscanN (is the simulator running?)\n");
        return 1;
    }
    CountingPort port(usb);
    GL841 chip(port);
    try {
        // Register programming: every register dirty, one flush each round.
        const uint32_t dirty = 0x88;
        const uint64_t minimum = (dirty + 2) / 3;
        double start = Seconds();
        for (int i = 0; i < flushes; ++i) {
            for (uint32_t r = 0; r < dirty; ++r)
                chip.SetDirty(static_cast<uint8_t>(r), true);
            chip.FlushDirtyRegisters();
        }
        double elapsed = Seconds() - start;
        std::printf("register flush 0x00-0x87: %d flushes, %.0f registers/s, %.0f transfers/s, "
                    "%.1f transfers per flush (minimum ceil(%u/3) = %llu)\n",
                    flushes, flushes * dirty / elapsed, port.registerWrites / elapsed,
                    static_cast<double>(port.registerWrites) / flushes, dirty,
                    static_cast<unsigned long long>(minimum));

        // Image data: the protocol's chunked read against a raw read loop.
        std::vector<uint8_t> image(4u << 20);
        const uint32_t rounds = imageBytes / static_cast<uint32_t>(image.size());
        chip.BulkReadData(image.data(), static_cast<uint32_t>(image.size()), true);  // warm-up
        start = Seconds();
        for (uint32_t i = 0; i < rounds; ++i)
            chip.BulkReadData(image.data(), static_cast<uint32_t>(image.size()), true);
        elapsed = Seconds() - start;
        const double bulk = imageBytes / elapsed / 1e6;
        const double raw = RawReadMBps(usb.DeviceName().c_str(), imageBytes, 0xF000, port);
        std::printf("image read %u MiB: BulkReadData %.1f MB/s, raw ReadFile (0xF000 chunks) %.1f MB/s, "
                    "ratio %.2f (target >= 0.90)\n",
                    imageBytes >> 20, bulk, raw, raw > 0 ? bulk / raw : 0.0);
    } catch (const DeviceIOException& e) {
        std::printf("ports_bench: transfer failed: \"%s\" (%d)\n", e.GetMessage().c_str(), e.GetCode());
        return 1;
    }
    return 0;
}
