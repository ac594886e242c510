// The user-mode services of winedevice.exe that the kernel shell borrows: the caller's memory
// behind an IO_BLOCK's pbyData, a worker thread, a pause and debugger output.
#include "sim/host/HostBridge.h"

#include <windows.h>

namespace quarnhost {

bool ReadClientMemory(uint32_t pid, uint64_t address, void* destination, size_t length) {
    if (length == 0) return true;
    if (address == 0) return false;
    HANDLE process = OpenProcess(PROCESS_VM_READ, FALSE, pid);
    if (!process) return false;
    SIZE_T got = 0;
    BOOL ok = ReadProcessMemory(process, reinterpret_cast<LPCVOID>(static_cast<uintptr_t>(address)), destination,
                                length, &got);
    CloseHandle(process);
    return ok && got == length;
}

bool WriteClientMemory(uint32_t pid, uint64_t address, const void* source, size_t length) {
    if (length == 0) return true;
    if (address == 0) return false;
    HANDLE process = OpenProcess(PROCESS_VM_WRITE | PROCESS_VM_OPERATION, FALSE, pid);
    if (!process) return false;
    SIZE_T put = 0;
    BOOL ok = WriteProcessMemory(process, reinterpret_cast<LPVOID>(static_cast<uintptr_t>(address)), source, length,
                                 &put);
    CloseHandle(process);
    return ok && put == length;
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
