// Between the kernel shell (DriverEntry.cpp, which sees only the DDK headers) and the plain C++
// rest of the host: units with their models and locks, the control commands, and the few
// user-mode services of winedevice.exe the shell needs (client memory, a worker thread).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnhost {

// How a request to a unit ends, as the shell completes its IRP.
enum class Result { Ok, Stall, Pend, Gone, BadRequest };

// Guards the shell's queues of pending requests. Never held across a model call; a unit's
// model lock (taken inside the Unit* calls) may be held while taking it, not the other way.
void QueueLock();
void QueueUnlock();

bool UnitEnabled(int unit);        // its device file exists (unit 0 always; unit 1 on request)
bool UnitPresent(int unit);        // plugged in
uint32_t UnitGeneration(int unit); // counts unplugs: a handle opened before one is dead
bool UnitPaced(int unit);          // bulk reads may take real time: run them off the dispatch thread

Result UnitWriteRegisters(int unit, uint32_t value, uint32_t index, const uint8_t* data, uint32_t length);
Result UnitReadRegisters(int unit, uint32_t value, uint32_t index, uint8_t* data, uint32_t length,
                         uint32_t* transferred);
Result UnitBulkRead(int unit, uint8_t* data, uint32_t length, uint32_t* transferred);
Result UnitBulkWrite(int unit, const uint8_t* data, uint32_t length, uint32_t* transferred);
Result UnitDescriptor(int unit, uint8_t out[8], uint32_t* length);
void UnitChannelInfo(int unit, uint8_t out[12]);
bool UnitTakeInterrupt(int unit, uint8_t* byte);
void UnitCountPending(int unit, int waits, int stuck, int queued);

// One control request (ControlProtocol.h). *staging belongs to the control handle: the shell
// passes the same slot for every request on it and frees it with FreeStaging on close.
uint32_t RunControl(const uint8_t* in, uint32_t inLength, void** staging, uint8_t* out, uint32_t outLength);
void FreeStaging(void* staging);

void HostShutdown();

// User-mode services of the hosting process.
bool ReadClientMemory(uint32_t pid, uint64_t address, void* destination, size_t length);
bool WriteClientMemory(uint32_t pid, uint64_t address, const void* source, size_t length);
void* StartWorker(void (*routine)(void*), void* context);
void JoinWorker(void* worker);
void PauseMs(unsigned milliseconds);
void HostTrace(const char* text);

}  // namespace quarnhost
