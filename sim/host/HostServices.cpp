// The user-mode services of winedevice.exe that the kernel shell borrows: the caller's memory
// behind an IO_BLOCK's pbyData, a worker thread, a pause and debugger output.
#include "sim/host/HostBridge.h"

#include <windows.h>

#include <mutex>

namespace quarnhost {

namespace {

// Callers come back call after call: keep their process handles. A handle keeps its process's
// id from being reused, so a stale one only fails (the process ended) and is opened afresh.
class ProcessHandles {
public:
    ~ProcessHandles() {
        for (auto& e : entries_)
            if (e.handle) CloseHandle(e.handle);
    }

    template <typename Access>
    bool With(uint32_t pid, Access access) {
        std::lock_guard<std::mutex> lock(mutex_);
        Entry& e = entries_[pid % kSlots];
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!e.handle || e.pid != pid) {
                if (e.handle) CloseHandle(e.handle);
                e.handle = OpenProcess(PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_VM_OPERATION, FALSE, pid);
                e.pid = pid;
                if (!e.handle) return false;
            }
            if (access(e.handle)) return true;
            CloseHandle(e.handle);
            e.handle = nullptr;
        }
        return false;
    }

private:
    static constexpr size_t kSlots = 16;
    struct Entry {
        uint32_t pid = 0;
        HANDLE handle = nullptr;
    };
    std::mutex mutex_;
    Entry entries_[kSlots];
};

ProcessHandles g_processes;

}  // namespace

bool ReadClientMemory(uint32_t pid, uint64_t address, void* destination, size_t length) {
    if (length == 0) return true;
    if (address == 0) return false;
    return g_processes.With(pid, [&](HANDLE process) {
        SIZE_T got = 0;
        return ReadProcessMemory(process, reinterpret_cast<LPCVOID>(static_cast<uintptr_t>(address)), destination,
                                 length, &got) && got == length;
    });
}

bool WriteClientMemory(uint32_t pid, uint64_t address, const void* source, size_t length) {
    if (length == 0) return true;
    if (address == 0) return false;
    return g_processes.With(pid, [&](HANDLE process) {
        SIZE_T put = 0;
        return WriteProcessMemory(process, reinterpret_cast<LPVOID>(static_cast<uintptr_t>(address)), source, length,
                                  &put) && put == length;
    });
}

namespace {
struct Start {
    void (*routine)(void*);
    void* context;
};

DWORD WINAPI Trampoline(LPVOID p) {
    Start s = *static_cast<Start*>(p);
    delete static_cast<Start*>(p);
    s.routine(s.context);
    return 0;
}
}  // namespace

void* StartWorker(void (*routine)(void*), void* context) {
    auto* s = new Start{routine, context};
    HANDLE h = CreateThread(nullptr, 0, Trampoline, s, 0, nullptr);
    if (!h) delete s;
    return h;
}

void JoinWorker(void* worker) {
    if (!worker) return;
    WaitForSingleObject(static_cast<HANDLE>(worker), 10000);
    CloseHandle(static_cast<HANDLE>(worker));
}

void PauseMs(unsigned milliseconds) { Sleep(milliseconds); }

void HostTrace(const char* text) { OutputDebugStringA(text); }

}  // namespace quarnhost
