// The kernel shell of the simulated scanner: the usbscan device files \\.\usbscan0 (and
// \\.\usbscan1 on request) and the control device \\.\quarnsimctl, as a native driver that
// Wine's winedevice.exe runs. It decodes IRPs, calls the units (HostUnits.cpp) and completes,
// pends or fails the requests; the model itself never sees a Windows type.
#include <ntddk.h>
#include <usbscan.h>

#include "sim/host/ControlProtocol.h"
#include "sim/host/HostBridge.h"

using quarnhost::Result;

namespace {

// Sizes the queues and both name tables below. The tables list two names each, so a larger
// kMaxUnits needs more names or the extra entries are null.
constexpr int kUnits = quarnsim::kMaxUnits;
constexpr ULONG kMaxRegisterBytes = 64 * 1024;
constexpr ULONG kMaxBulkBytes = 16 * 1024 * 1024;

enum class Kind { Unit, Control };

// What a pending IRP waits for (its DriverContext[1]); IOCTL_CANCEL_IO picks by pipe.
enum class Waiting : ULONG_PTR { Event = 1, Read, Write, Register };

// Lives in the memory IoCreateDevice allocates with each device object. Dispatch reads it to route
// an IRP; unit is -1 for the control device.
struct DeviceExtension {
    Kind kind;
    int unit;
};

// Each list links IRPs through their own Tail.Overlay.ListEntry, so an IRP can be on one list at a
// time. The lists and `linked` are changed under the queue lock once the driver runs.
struct UnitQueues {
    LIST_ENTRY waits;     // IOCTL_WAIT_ON_DEVICE_EVENT until the model yields a byte
    LIST_ENTRY stuck;     // requests the model never completes, until cancelled
    LIST_ENTRY queued;    // bulk reads of a paced unit, for the worker
    PDEVICE_OBJECT device;
    bool linked;
};

UnitQueues g_queues[kUnits];
PDEVICE_OBJECT g_control;
void* g_worker;
// Set by Unload and polled by Worker and RunBulkRead, so both the idle loop and a read still
// waiting for lines come to an end.
volatile LONG g_stop;

// The 32-bit caller's IO_BLOCK (16 bytes) and the 64-bit one (24 bytes).
struct IoBlock32 {
    ULONG uOffset;
    ULONG uLength;
    ULONG pbyData;
    ULONG uIndex;
};
// DecodeBlock tells the two kinds of caller apart by input size alone, so these sizes must stay
// exact and different.
static_assert(sizeof(IoBlock32) == 16, "IO_BLOCK of a 32-bit caller");
static_assert(sizeof(IO_BLOCK) == 24, "IO_BLOCK of a 64-bit caller");

// An IO_BLOCK of either width in one form. `data` is an address in the client process, reached
// through ReadClientMemory and WriteClientMemory and not dereferenced here.
struct Block {
    ULONG value, length, index;
    ULONG64 data;
};

void Trace(const char* text) { quarnhost::HostTrace(text); }

// The result points at the text without copying it, so the text must outlive it; the callers pass
// string literals.
UNICODE_STRING Name(const wchar_t* text) {
    UNICODE_STRING s;
    RtlInitUnicodeString(&s, text);
    return s;
}

const wchar_t* const kDeviceNames[kUnits] = {L"\\Device\\QuarnSim0", L"\\Device\\QuarnSim1"};
const wchar_t* const kLinkNames[kUnits] = {L"\\DosDevices\\usbscan0", L"\\DosDevices\\usbscan1"};

// The IRP belongs to the system again once this returns and must not be touched. The status is
// handed back so that a dispatch path can complete and return in one statement.
NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS StatusOf(Result r) {
    switch (r) {
    case Result::Ok: return STATUS_SUCCESS;
    case Result::Stall: return STATUS_UNSUCCESSFUL;
    case Result::Gone: return STATUS_DEVICE_NOT_CONNECTED;
    case Result::BadRequest: return STATUS_INVALID_PARAMETER;
    // Finish queues a Pend result before it asks for a status, so this case only keeps the switch
    // complete.
    case Result::Pend: break;
    }
    return STATUS_UNSUCCESSFUL;
}

// ---- pending requests -------------------------------------------------------------------

LIST_ENTRY*& ListOf(PIRP irp) { return reinterpret_cast<LIST_ENTRY*&>(irp->Tail.Overlay.DriverContext[0]); }
// DriverContext[0] holds the list the IRP is on, or null when it is on none; [1] holds what it
// waits for and [2] its file object. Pend fills all three.
Waiting WaitingOf(PIRP irp) { return static_cast<Waiting>(reinterpret_cast<ULONG_PTR>(irp->Tail.Overlay.DriverContext[1])); }
PFILE_OBJECT FileOf(PIRP irp) { return static_cast<PFILE_OBJECT>(irp->Tail.Overlay.DriverContext[2]); }

// Runs when a queued IRP is cancelled. Detach fails once cancellation has claimed the IRP, which
// leaves it on its list for this routine to remove and complete.
void CancelPending(PDEVICE_OBJECT, PIRP irp) {
    // The system calls a cancel routine with this lock held. It is released first, so this routine
    // does not hold it while waiting for the queue lock.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    quarnhost::QueueLock();
    bool mine = ListOf(irp) != nullptr;
    if (mine) {
        RemoveEntryList(&irp->Tail.Overlay.ListEntry);
        ListOf(irp) = nullptr;
    }
    quarnhost::QueueUnlock();
    // Completed after the queue lock is dropped, and only if this routine took the IRP off its
    // list; otherwise whoever removed it completes it.
    if (mine) Complete(irp, STATUS_CANCELLED, 0);
}

// Parks an IRP on a list until it is taken, failed or cancelled. After this call the IRP may
// already be completed by another thread, so the caller may use only the returned status.
NTSTATUS Pend(PIRP irp, LIST_ENTRY* list, Waiting what) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    quarnhost::QueueLock();
    // Must come before the queue lock is released, because from then on another thread can take
    // the IRP and complete it.
    IoMarkIrpPending(irp);
    ListOf(irp) = list;
    irp->Tail.Overlay.DriverContext[1] = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(what));
    irp->Tail.Overlay.DriverContext[2] = stack->FileObject;
    InsertTailList(list, &irp->Tail.Overlay.ListEntry);
    (void)IoSetCancelRoutine(irp, CancelPending);
    // A cancel that came before the routine was set found nothing to call, so the flag is checked
    // again here. A non-null old routine means this thread still owns the IRP and must complete
    // it; null means CancelPending is on its way and will do so.
    bool cancelled = irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr;
    if (cancelled) {
        RemoveEntryList(&irp->Tail.Overlay.ListEntry);
        ListOf(irp) = nullptr;
    }
    quarnhost::QueueUnlock();
    if (cancelled) Complete(irp, STATUS_CANCELLED, 0);
    // Returned even if the IRP was just completed as cancelled, because an IRP marked pending must
    // be answered with STATUS_PENDING.
    return STATUS_PENDING;
}

// Under the queue lock: takes the IRP out of its list unless its cancel routine already owns it.
bool Detach(PIRP irp) {
    // Swapping the routine for null decides the owner: a null result means cancellation fetched
    // the routine first, so the IRP must be left on its list.
    if (IoSetCancelRoutine(irp, nullptr) == nullptr) return false;
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    ListOf(irp) = nullptr;
    return true;
}

// Fails the pending requests of a unit that match; file null matches every handle.
template <typename Match>
void FailPending(int unit, NTSTATUS status, Match match) {
    UnitQueues& q = g_queues[unit];
    // Matches are moved to this local list under the lock and completed after it is released, so
    // no completion runs with the queue lock held.
    LIST_ENTRY done;
    InitializeListHead(&done);
    quarnhost::QueueLock();
    LIST_ENTRY* lists[] = {&q.waits, &q.stuck, &q.queued};
    for (LIST_ENTRY* list : lists) {
        for (LIST_ENTRY* e = list->Flink; e != list;) {
            PIRP irp = CONTAINING_RECORD(e, IRP, Tail.Overlay.ListEntry);
            // Step on before Detach, since moving the IRP to `done` overwrites the links of its
            // list entry.
            e = e->Flink;
            if (match(irp) && Detach(irp)) InsertTailList(&done, &irp->Tail.Overlay.ListEntry);
        }
    }
    quarnhost::QueueUnlock();
    while (!IsListEmpty(&done)) {
        PIRP irp = CONTAINING_RECORD(RemoveHeadList(&done), IRP, Tail.Overlay.ListEntry);
        Complete(irp, status, 0);
    }
}

void FailAllPending(int unit, NTSTATUS status) {
    FailPending(unit, status, [](PIRP) { return true; });
}

// Takes the oldest IRP that cancellation has not claimed, or returns null. The caller then owns it
// and must complete it or pend it again.
PIRP TakeFirst(LIST_ENTRY* list) {
    PIRP taken = nullptr;
    quarnhost::QueueLock();
    for (LIST_ENTRY* e = list->Flink; e != list && !taken; e = e->Flink) {
        PIRP irp = CONTAINING_RECORD(e, IRP, Tail.Overlay.ListEntry);
        if (Detach(irp)) taken = irp;
    }
    quarnhost::QueueUnlock();
    return taken;
}

// The answer holds only for the moment the lock was held; an IRP seen here may be gone by the time
// TakeFirst runs.
bool HasPending(LIST_ENTRY* list) {
    quarnhost::QueueLock();
    bool any = !IsListEmpty(list);
    quarnhost::QueueUnlock();
    return any;
}

// The caller must hold the queue lock, as CountPending does.
int CountList(LIST_ENTRY* list) {
    int n = 0;
    for (LIST_ENTRY* e = list->Flink; e != list; e = e->Flink) ++n;
    return n;
}

// The device file's name exists while the unit is switched on and plugged in: Wine opens a
// file on the device before the create request reaches the driver, so a gone device has to
// lose its name.
void Link(int unit, bool want) {
    UnitQueues& q = g_queues[unit];
    quarnhost::QueueLock();
    // ServiceUnit comes here on each worker pass, so the usual case of no change returns without
    // touching the link.
    if (want == q.linked) {
        quarnhost::QueueUnlock();
        return;
    }
    UNICODE_STRING link = Name(kLinkNames[unit]);
    if (want) {
        UNICODE_STRING device = Name(kDeviceNames[unit]);
        // Clears any link already present under this name, which would make the create fail; it
        // does not matter if there is none.
        IoDeleteSymbolicLink(&link);
        // Records the real outcome. If the create fails, `linked` stays false and the next
        // UpdateLink tries again.
        q.linked = NT_SUCCESS(IoCreateSymbolicLink(&link, &device));
    } else {
        IoDeleteSymbolicLink(&link);
        q.linked = false;
    }
    quarnhost::QueueUnlock();
}

void UpdateLink(int unit) { Link(unit, quarnhost::UnitEnabled(unit) && quarnhost::UnitPresent(unit)); }

// Brings the IRP queues in line with the model: waits get their interrupt bytes, a unit that
// vanished or was switched off fails everything it still holds.
void ServiceUnit(int unit) {
    UnitQueues& q = g_queues[unit];
    if (!q.device) return;
    UpdateLink(unit);
    if (!quarnhost::UnitEnabled(unit) || !quarnhost::UnitPresent(unit)) {
        FailAllPending(unit, STATUS_DEVICE_NOT_CONNECTED);
        return;
    }
    // Interrupt bytes are asked for only while a wait is queued; with none queued they are left
    // with the model. Each byte completes one wait, oldest first.
    while (HasPending(&q.waits)) {
        uint8_t byte = 0;
        if (!quarnhost::UnitTakeInterrupt(unit, &byte)) break;
        PIRP irp = TakeFirst(&q.waits);
        if (!irp) break;
        *static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer) = byte;
        // The information value 1 is the number of bytes copied back to the caller's buffer.
        Complete(irp, STATUS_SUCCESS, 1);
    }
}

void CountPending() {
    for (int u = 0; u < kUnits; ++u) {
        quarnhost::QueueLock();
        int waits = CountList(&g_queues[u].waits), stuck = CountList(&g_queues[u].stuck),
            queued = CountList(&g_queues[u].queued);
        quarnhost::QueueUnlock();
        quarnhost::UnitCountPending(u, waits, stuck, queued);
    }
}

// A paced unit's bulk reads take real time: they run here, off the dispatch thread, which
// stays free for control requests and cancels. The loop also delivers interrupt bytes that the
// model makes on its own time.
void RunBulkRead(int unit, PIRP irp);

void Worker(void*) {
    while (!g_stop) {
        bool busy = false;
        for (int u = 0; u < kUnits; ++u) {
            ServiceUnit(u);
            // At most one queued read per unit is run in each pass, and it runs to its end here.
            // The ServiceUnit calls inside RunBulkRead keep event waits served meanwhile.
            if (PIRP irp = TakeFirst(&g_queues[u].queued)) {
                RunBulkRead(u, irp);
                busy = true;
            }
        }
        // Only an idle pass sleeps; after a read the loop goes straight on to the next queued one.
        if (!busy) quarnhost::PauseMs(5);
    }
}

// ---- scanner requests ---------------------------------------------------------------------

bool DecodeBlock(PIO_STACK_LOCATION stack, const void* input, Block* b) {
    ULONG length = stack->Parameters.DeviceIoControl.InputBufferLength;
    // The input size shows which layout the caller used; any other size is rejected. The 32-bit
    // pointer is widened to 64 bits without sign extension.
    if (length == sizeof(IoBlock32)) {
        const auto* p = static_cast<const IoBlock32*>(input);
        *b = {p->uOffset, p->uLength, p->uIndex, p->pbyData};
    } else if (length == sizeof(IO_BLOCK)) {
        const auto* p = static_cast<const IO_BLOCK*>(input);
        *b = {p->uOffset, p->uLength, p->uIndex, reinterpret_cast<ULONG64>(p->pbyData)};
    } else {
        return false;
    }
    // Bounds the buffers the register requests allocate: 65536 bytes pass and 65537 fail with
    // STATUS_INVALID_PARAMETER.
    return b->length <= kMaxRegisterBytes;
}

// Names the requesting process only while its request is being dispatched, so the register cases
// use it there and the worker does not.
ULONG Caller() { return static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(PsGetCurrentProcessId())); }

// Ends a scanner request by the model's result: done, failed, or left pending until cancelled.
NTSTATUS Finish(int unit, PIRP irp, Result r, ULONG_PTR information, Waiting what) {
    // The request goes to the stuck list whatever its type; `what` records the pipe so that
    // IOCTL_CANCEL_IO can still pick it out.
    if (r == Result::Pend) return Pend(irp, &g_queues[unit].stuck, what);
    if (r == Result::Gone) {
        // This IRP is on no list, so FailAllPending below cannot complete it a second time. The
        // rest of the unit's requests fail with it, and the device file loses its name.
        NTSTATUS s = Complete(irp, STATUS_DEVICE_NOT_CONNECTED, 0);
        FailAllPending(unit, STATUS_DEVICE_NOT_CONNECTED);
        UpdateLink(unit);
        return s;
    }
    // A failed request reports zero bytes, whatever count the model gave.
    return Complete(irp, StatusOf(r), r == Result::Ok ? information : 0);
}

// A unit handle whose cleanup has come: a read still waiting for lines ends instead.
void* const kClosing = reinterpret_cast<void*>(static_cast<ULONG_PTR>(1));
// FsContext is a marker on unit handles, not a pointer to follow: null while open, kClosing from
// cleanup on.
bool HandleClosing(PIO_STACK_LOCATION stack) { return stack->FileObject && stack->FileObject->FsContext == kClosing; }

// A paced model hands out the lines it has produced so far; like the chip's bulk pipe, the read
// completes once the bytes asked for have come (or the announced chunk ends early), and stays
// cancellable while it waits.
void RunBulkRead(int unit, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    auto* data = static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer);
    ULONG length = stack->Parameters.Read.Length;
    ULONG have = 0;
    for (;;) {
        // Detach removed the cancel routine when the worker took this IRP, so a cancel now shows
        // only in the Cancel flag and must be polled. This is checked before each call to the
        // model.
        if (irp->Cancel || g_stop || HandleClosing(stack)) {
            Complete(irp, STATUS_CANCELLED, 0);
            return;
        }
        uint32_t got = 0;
        // Each call appends after the bytes already received and asks only for the rest.
        Result r = quarnhost::UnitBulkRead(unit, data + have, length - have, &got);
        if (r != Result::Ok) {
            // A stall after some data ends the read short but successfully: with 1000 bytes asked
            // for and 600 received, it completes with 600. A stall with nothing received fails
            // through Finish.
            if (r == Result::Stall && have > 0) break;
            Finish(unit, irp, r, 0, Waiting::Read);
            return;
        }
        have += got;
        if (have >= length) break;
        // No lines are ready yet. The units are serviced here because the worker's own loop is
        // held up by this read, and the pause keeps the wait from spinning.
        if (got == 0) {
            for (int u = 0; u < kUnits; ++u) ServiceUnit(u);
            quarnhost::PauseMs(2);
        }
    }
    Complete(irp, STATUS_SUCCESS, have);
}

NTSTATUS UnitControl(int unit, PIRP irp, PIO_STACK_LOCATION stack) {
    void* buffer = irp->AssociatedIrp.SystemBuffer;
    ULONG inLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG outLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    Block b{};
    switch (static_cast<LONG>(stack->Parameters.DeviceIoControl.IoControlCode)) {
    case static_cast<LONG>(IOCTL_READ_REGISTERS): {
        if (!buffer || !DecodeBlock(stack, buffer, &b)) return Complete(irp, STATUS_INVALID_PARAMETER, 0);
        // An output length of zero is allowed and selects the other way of returning data: writing
        // straight to the address in the caller's block.
        if (outLength != 0 && outLength < b.length) return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
        // The extra byte keeps the allocation from being empty when the length is zero.
        uint8_t* data = new uint8_t[b.length + 1];
        uint32_t got = 0;
        Result r = quarnhost::UnitReadRegisters(unit, b.value, b.index, data, b.length, &got);
        if (r == Result::Ok) {
            if (outLength != 0) {
                // The input block shares this buffer, so overwriting it is possible only because
                // DecodeBlock has already copied its fields into `b`.
                RtlCopyMemory(buffer, data, got);
            } else if (!quarnhost::WriteClientMemory(Caller(), b.data, data, got)) {
                r = Result::BadRequest;
            }
        }
        delete[] data;
        return Finish(unit, irp, r, got, Waiting::Register);
    }
    case static_cast<LONG>(IOCTL_WRITE_REGISTERS): {
        if (!buffer || !DecodeBlock(stack, buffer, &b)) return Complete(irp, STATUS_INVALID_PARAMETER, 0);
        uint8_t* data = new uint8_t[b.length + 1];
        // The bytes are fetched from the client first; if that fails the model is not called and
        // the request ends as STATUS_INVALID_PARAMETER.
        Result r = quarnhost::ReadClientMemory(Caller(), b.data, data, b.length)
                       ? quarnhost::UnitWriteRegisters(unit, b.value, b.index, data, b.length)
                       : Result::BadRequest;
        delete[] data;
        return Finish(unit, irp, r, b.length, Waiting::Register);
    }
    case static_cast<LONG>(IOCTL_GET_DEVICE_DESCRIPTOR): {
        if (!buffer || outLength < 8) return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
        uint8_t d[8];
        uint32_t got = 0;
        Result r = quarnhost::UnitDescriptor(unit, d, &got);
        if (r == Result::Ok) RtlCopyMemory(buffer, d, got);
        return Finish(unit, irp, r, got, Waiting::Register);
    }
    case static_cast<LONG>(IOCTL_GET_CHANNEL_ALIGN_RQST): {
        if (!buffer || outLength < 12) return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
        uint8_t c[12];
        quarnhost::UnitChannelInfo(unit, c);
        RtlCopyMemory(buffer, c, 12);
        return Complete(irp, STATUS_SUCCESS, 12);
    }
    case static_cast<LONG>(IOCTL_WAIT_ON_DEVICE_EVENT): {
        // ServiceUnit later stores the interrupt byte in this buffer, so a wait without room for
        // one byte is turned away before it is queued.
        if (!buffer || outLength < 1) return Complete(irp, STATUS_INVALID_PARAMETER, 0);
        // Queued behind any earlier wait, then served in order.
        NTSTATUS s = Pend(irp, &g_queues[unit].waits, Waiting::Event);
        // Delivers a byte the model already holds without waiting for the worker's next pass. The
        // IRP may be completed by now, so only the saved status is used.
        ServiceUnit(unit);
        return s;
    }
    case static_cast<LONG>(IOCTL_RESET_PIPE):
        return Complete(irp, STATUS_SUCCESS, 0);
    case static_cast<LONG>(IOCTL_CANCEL_IO): {
        // A call without a pipe number cancels on all pipes. ALL_PIPE is also the highest valid
        // value, hence the range check below.
        ULONG pipe = ALL_PIPE;
        if (buffer && inLength >= sizeof(ULONG)) pipe = *static_cast<ULONG*>(buffer);
        if (pipe > ALL_PIPE) return Complete(irp, STATUS_INVALID_PARAMETER, 0);
        FailPending(unit, STATUS_CANCELLED, [pipe](PIRP p) {
            Waiting w = WaitingOf(p);
            switch (pipe) {
            case EVENT_PIPE: return w == Waiting::Event;
            case READ_DATA_PIPE: return w == Waiting::Read;
            case WRITE_DATA_PIPE: return w == Waiting::Write;
            // Reached for ALL_PIPE. Register requests belong to none of the single pipes, so this
            // is the only choice that cancels them.
            default: return true;
            }
        });
        return Complete(irp, STATUS_SUCCESS, 0);
    }
    default:
        return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    }
}

// A handle opened before the unit vanished stays dead, as on a real bus.
bool HandleAlive(int unit, PIO_STACK_LOCATION stack) {
    // The create request stamped the unit's generation into FsContext2. A handle stamped 3 is dead
    // once the unit's generation is 4, even if the unit is present.
    ULONG_PTR generation = reinterpret_cast<ULONG_PTR>(stack->FileObject ? stack->FileObject->FsContext2 : nullptr);
    return quarnhost::UnitEnabled(unit) && quarnhost::UnitPresent(unit) &&
           generation == quarnhost::UnitGeneration(unit);
}

NTSTATUS UnitDispatch(int unit, PIRP irp, PIO_STACK_LOCATION stack) {
    // Create, cleanup and close are handled before the HandleAlive check, so a handle whose unit
    // has vanished can still be closed.
    switch (stack->MajorFunction) {
    case IRP_MJ_CREATE:
        if (!quarnhost::UnitEnabled(unit)) return Complete(irp, STATUS_OBJECT_NAME_NOT_FOUND, 0);
        if (!quarnhost::UnitPresent(unit)) return Complete(irp, STATUS_DEVICE_NOT_CONNECTED, 0);
        if (stack->FileObject) stack->FileObject->FsContext = nullptr;
        if (stack->FileObject)
            stack->FileObject->FsContext2 = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(quarnhost::UnitGeneration(unit)));
        return Complete(irp, STATUS_SUCCESS, 0);
    case IRP_MJ_CLEANUP:
    case IRP_MJ_CLOSE: {
        PFILE_OBJECT file = stack->FileObject;
        // Set before the queues are searched, because a read the worker has already taken is on no
        // list and learns of the closing only from this marker.
        if (file) file->FsContext = kClosing;
        FailPending(unit, STATUS_CANCELLED, [file](PIRP p) { return FileOf(p) == file; });
        return Complete(irp, STATUS_SUCCESS, 0);
    }
    default:
        break;
    }
    if (!HandleAlive(unit, stack)) return Complete(irp, STATUS_DEVICE_NOT_CONNECTED, 0);

    switch (stack->MajorFunction) {
    case IRP_MJ_READ: {
        ULONG length = stack->Parameters.Read.Length;
        // Comes before the buffer check, since an empty transfer has no system buffer and is still
        // a success.
        if (length == 0) return Complete(irp, STATUS_SUCCESS, 0);
        if (length > kMaxBulkBytes || !irp->AssociatedIrp.SystemBuffer) return Complete(irp, STATUS_INVALID_PARAMETER, 0);
        // A paced read may wait for lines, so it is queued for the worker; an unpaced one is
        // answered below with whatever a single model call returns.
        if (quarnhost::UnitPaced(unit)) return Pend(irp, &g_queues[unit].queued, Waiting::Read);
        uint32_t got = 0;
        Result r = quarnhost::UnitBulkRead(unit, static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer), length, &got);
        return Finish(unit, irp, r, got, Waiting::Read);
    }
    case IRP_MJ_WRITE: {
        ULONG length = stack->Parameters.Write.Length;
        if (length == 0) return Complete(irp, STATUS_SUCCESS, 0);
        if (length > kMaxBulkBytes || !irp->AssociatedIrp.SystemBuffer) return Complete(irp, STATUS_INVALID_PARAMETER, 0);
        uint32_t put = 0;
        // Writes go to the model on the dispatch thread, for paced and unpaced units alike.
        Result r = quarnhost::UnitBulkWrite(unit, static_cast<const uint8_t*>(irp->AssociatedIrp.SystemBuffer), length, &put);
        return Finish(unit, irp, r, put, Waiting::Write);
    }
    case IRP_MJ_DEVICE_CONTROL:
        return UnitControl(unit, irp, stack);
    default:
        return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    }
}

// ---- control device -------------------------------------------------------------------------

NTSTATUS ControlDispatch(PIRP irp, PIO_STACK_LOCATION stack) {
    switch (stack->MajorFunction) {
    case IRP_MJ_CREATE:
        // On a control handle FsContext holds the staging buffer: null at open, managed by
        // RunControl and freed at close.
        if (stack->FileObject) stack->FileObject->FsContext = nullptr;
        return Complete(irp, STATUS_SUCCESS, 0);
    case IRP_MJ_CLEANUP:
        return Complete(irp, STATUS_SUCCESS, 0);
    case IRP_MJ_CLOSE:
        if (stack->FileObject) {
            quarnhost::FreeStaging(stack->FileObject->FsContext);
            stack->FileObject->FsContext = nullptr;
        }
        return Complete(irp, STATUS_SUCCESS, 0);
    case IRP_MJ_DEVICE_CONTROL:
        break;
    default:
        return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    }
    if (stack->Parameters.DeviceIoControl.IoControlCode != quarnsim::kIoctlCommand)
        return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    ULONG inLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG outLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    auto* buffer = static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer);
    // The 4096 bytes on top of a full stage piece leave room for the command line and its NUL,
    // which gives a limit of 1052672 bytes.
    if (!buffer || outLength < 1 || inLength > quarnsim::kStageChunk + 4096 || !stack->FileObject)
        return Complete(irp, STATUS_INVALID_PARAMETER, 0);

    // Input and output share one system buffer, so the command is copied out first; otherwise
    // writing the reply could overwrite input still being read.
    uint8_t* in = new uint8_t[inLength + 1];
    RtlCopyMemory(in, buffer, inLength);
    // Must run before the command, so that the pending counts the units hold are current when a
    // `status` reply is built.
    CountPending();
    ULONG written = quarnhost::RunControl(in, inLength, &stack->FileObject->FsContext, buffer, outLength);
    delete[] in;
    // Carries the command's effect to the queues before the client gets its reply: after `unplug`,
    // for example, pending requests have been failed and the device name removed.
    for (int u = 0; u < kUnits; ++u) ServiceUnit(u);
    // Success even for a refused command, because the outcome travels in the reply's status byte
    // and a failed IRP would not bring that back.
    return Complete(irp, STATUS_SUCCESS, written);
}

NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp) {
    auto* ext = static_cast<DeviceExtension*>(device->DeviceExtension);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // The kind is checked before `unit` is used, since the control device's -1 is no valid index.
    if (ext->kind == Kind::Control) return ControlDispatch(irp, stack);
    return UnitDispatch(ext->unit, irp, stack);
}

void Unload(PDRIVER_OBJECT driver) {
    g_stop = 1;
    // The worker uses the queues and the devices, so it has to end before either is taken down. A
    // read it is waiting on sees g_stop and completes as cancelled.
    quarnhost::JoinWorker(g_worker);
    g_worker = nullptr;
    for (int u = 0; u < kUnits; ++u) {
        FailAllPending(u, STATUS_CANCELLED);
        Link(u, false);
    }
    UNICODE_STRING link = Name(L"\\DosDevices\\quarnsimctl");
    IoDeleteSymbolicLink(&link);
    while (PDEVICE_OBJECT d = driver->DeviceObject) IoDeleteDevice(d);
    quarnhost::HostShutdown();
}

PDEVICE_OBJECT MakeDevice(PDRIVER_OBJECT driver, const wchar_t* name, Kind kind, int unit) {
    UNICODE_STRING device = Name(name);
    PDEVICE_OBJECT d = nullptr;
    if (!NT_SUCCESS(IoCreateDevice(driver, sizeof(DeviceExtension), &device, FILE_DEVICE_UNKNOWN, 0, FALSE, &d)))
        return nullptr;
    auto* ext = static_cast<DeviceExtension*>(d->DeviceExtension);
    ext->kind = kind;
    ext->unit = unit;
    // Makes the system supply AssociatedIrp.SystemBuffer for reads and writes, which UnitDispatch
    // relies on.
    d->Flags |= DO_BUFFERED_IO;
    d->Flags &= ~DO_DEVICE_INITIALIZING;
    return d;
}

NTSTATUS StartDriver(PDRIVER_OBJECT driver) {
    // Request types with no handler go through Dispatch too and are completed there as invalid.
    for (int i = 0; i <= IRP_MJ_MAXIMUM_FUNCTION; ++i) driver->MajorFunction[i] = Dispatch;
    driver->DriverUnload = Unload;
    g_stop = 0;
    for (int u = 0; u < kUnits; ++u) {
        UnitQueues& q = g_queues[u];
        InitializeListHead(&q.waits);
        InitializeListHead(&q.stuck);
        InitializeListHead(&q.queued);
        q.linked = false;
        q.device = MakeDevice(driver, kDeviceNames[u], Kind::Unit, u);
        if (!q.device) {
            Trace("quarnsim: cannot create a unit device\n");
            Unload(driver);
            return STATUS_UNSUCCESSFUL;
        }
        // Gives the unit its device file name only if the model has it switched on and plugged in
        // at start.
        UpdateLink(u);
    }
    g_control = MakeDevice(driver, L"\\Device\\QuarnSimCtl", Kind::Control, -1);
    UNICODE_STRING link = Name(L"\\DosDevices\\quarnsimctl");
    UNICODE_STRING device = Name(L"\\Device\\QuarnSimCtl");
    IoDeleteSymbolicLink(&link);
    if (!g_control || !NT_SUCCESS(IoCreateSymbolicLink(&link, &device))) {
        Trace("quarnsim: cannot create the control device\n");
        Unload(driver);
        return STATUS_UNSUCCESSFUL;
    }
    // Started last, because Worker walks the queues and devices of all units at once.
    g_worker = quarnhost::StartWorker(Worker, nullptr);
    Trace("quarnsim: started\n");
    return STATUS_SUCCESS;
}

}  // namespace

extern "C" char __ImageBase;
extern "C" int __stdcall DllMainCRTStartup(void* instance, unsigned long reason, void* reserved);

// Wine calls this twice: first as the loader's DllMain(image base, reason, NULL), which only
// sets up the C++ runtime, then as ntoskrnl's DriverEntry(driver object, registry path).
extern "C" NTSTATUS QuarnSimEntry(void* first, void* second, void* third) {
    // The linker places __ImageBase at the start of the module, so its address equals `first` only
    // in the loader's call; `second` then carries the reason code.
    if (first == &__ImageBase)
        return DllMainCRTStartup(first, static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(second)), third);
    return StartDriver(static_cast<PDRIVER_OBJECT>(first));
}
