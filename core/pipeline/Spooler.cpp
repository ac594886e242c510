#include "core/pipeline/Spooler.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "core/api/QuarnLLD.h"
#include "core/api/QuarnProps.h"
#include "core/log/Log.h"
#include "core/platform/Platform.h"
#include "core/port/DeviceIOException.h"

namespace {

// How long End, Start and Close give a worker that is inside a chunk read. A transfer may take
// the port's whole time-out (3.5 s) before it fails, so a shorter wait would end the scan on the
// device, or free the store the worker writes into, while the worker still reads; the device's
// own time-outs end any read well within this.
constexpr int32_t kWorkerWaitMs = 10000;
// What a thread that has left the worker loop may still need to end (at unload the loader lock
// holds it back, and then it runs no more of our code).
constexpr int32_t kThreadEndMs = 200;
// A reader that finds nothing new waits this long for the worker before it returns empty-handed,
// so that a polling caller does not spin against the device.
constexpr int32_t kReadWaitMs = 20;

// 10 MiB, the most the free-space margin asks for beyond the page.
constexpr uint64_t kMarginCap = 10485760;

SpoolerEnableProperty::FreeSpaceQuery gFreeSpaceQuery = &OSGetDiskFreeSpace;

class Section {
public:
    explicit Section(OSCriticalSection& section) : section_(section) { section_.Enter(); }
    ~Section() { section_.Leave(); }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

private:
    OSCriticalSection& section_;
};

int32_t IntOf(Property* property)
{
    return property != nullptr ? property->GetInt() : 0;
}

}  // namespace

// ---- SpoolerEnableProperty ----

SpoolerEnableProperty::SpoolerEnableProperty() : SingleBool(SI_PROP_SPOOLER_ENABLE, SI_ACCESS_READ_WRITE, 1) {}

void SpoolerEnableProperty::SetFreeSpaceQuery(FreeSpaceQuery query)
{
    gFreeSpaceQuery = query != nullptr ? query : &OSGetDiskFreeSpace;
}

bool SpoolerEnableProperty::Apply(const SIProperty* in)
{
    int32_t value;
    if (!Writable(in) || !Accepts(in, &value))
        return false;
    if (value == 1 && !EnoughRoom())
        return false;
    return Store(value);
}

bool SpoolerEnableProperty::EnoughRoom() const
{
    int32_t lines = 0;
    int32_t bytes = 0;
    uint64_t image = 0;
    if (LookupInt(SI_PROP_SCAN_LENGTH, &lines) && LookupInt(SI_PROP_WIDTH_IN_BYTES, &bytes) && lines > 0 && bytes > 0)
        image = static_cast<uint64_t>(lines) * static_cast<uint64_t>(bytes);
    Property* folder = Lookup(SI_PROP_DATA_DIRECTORY);
    if (folder == nullptr)
        return true;  // nowhere to ask
    const std::string path = folder->GetString();
    uint32_t high = 0;
    uint32_t low = 0;
    if (!gFreeSpaceQuery(path.c_str(), &high, &low) || high != 0)
        return true;  // unknown, or 4 GiB and more
    return low >= image + std::min(image / 5, kMarginCap);
}

// ---- Spooler ----

const int32_t Spooler::kStoreKinds[2] = {SI_SPOOL_TO_FILE, SI_SPOOL_TO_MEMORY};

Spooler::Spooler() : toMemory_(SI_PROP_SPOOL_TO_MEMORY, SI_ACCESS_READ_WRITE, kStoreKinds, 2, SI_SPOOL_TO_FILE) {}

Spooler::~Spooler()
{
    Close();
}

bool Spooler::Register()
{
    if (ready_ || stranded_)
        return false;
    AddProperty(&toMemory_);
    AddProperty(&enable_);

    chunk_.reset(new (std::nothrow) uint8_t[kChunkBytes]);
    chunkSize_ = chunk_ ? kChunkBytes : 0;
    bool ok = chunk_ != nullptr && go_.Create(nullptr, false) && cancel_.Create(nullptr, false) &&
              idle_.Create(nullptr, true) && spooled_.Create(nullptr, false) && left_.Create(nullptr, true) &&
              lock_.Init() && go_.Reset() && cancel_.Reset() && idle_.Set() && left_.Reset();
    if (ok) {
        stop_ = false;
        ok = worker_.Start(this, 0);
    }
    if (!ok) {
        ReleaseAll();
        return false;
    }
    // The device is drained as fast as it delivers, whatever the reader's pace.
    worker_.SetPriority(2);
    ready_ = true;
    return true;
}

void Spooler::Close()
{
    if (!ready_)
        return;
    stop_ = true;
    cancel_.Set();
    go_.Set();
    // The worker leaves at its next chunk boundary. Its thread may not be able to end while the
    // library is being unloaded, so its own word that it left counts as well; at process exit the
    // thread is gone before it could say so.
    bool left = false;
    bool ended = false;
    for (int32_t waited = 0; waited < kWorkerWaitMs && !left && !ended; waited += 10) {
        left = left_.Wait(10) == kOSWaitOk;
        ended = worker_.Wait(0) == kOSWaitOk;
    }
    if (left && !ended)
        worker_.Wait(kThreadEndMs);
    ready_ = false;
    if (!left && !ended) {
        // Still inside the device read: its events, buffer and store must outlive it.
        BeginLogLine() << "Spooler: the worker did not end; its buffers are kept";
        if (LogBase* log = GetScanLog())
            log->LogError();
        worker_.Close();
        stranded_ = true;
        return;
    }
    ReleaseAll();
}

void Spooler::ReleaseAll()
{
    worker_.Close();
    go_.Close();
    cancel_.Close();
    idle_.Close();
    spooled_.Close();
    left_.Close();
    ReleaseStore();
    lock_.Delete();
    chunk_.reset();
    chunkSize_ = 0;
    started_ = false;
}

bool Spooler::IsEnabled()
{
    return IntOf(FindOwnProperty(SI_PROP_SPOOLER_ENABLE)) == 1;
}

bool Spooler::WaitIdle(bool cancel)
{
    if (idle_.Wait(0) == kOSWaitOk)
        return true;
    if (cancel)
        cancel_.Set();
    return idle_.Wait(kWorkerWaitMs) == kOSWaitOk;
}

void Spooler::ReleaseStore()
{
    Section hold(lock_);
    memory_.reset();
    memoryBytes_ = 0;
    if (file_.is_open())
        file_.close();
    file_.clear();
    if (!tempPath_.empty()) {
        OSDeleteFile(tempPath_.c_str());
        tempPath_.clear();
    }
    started_ = false;
}

bool Spooler::Start()
{
    if (!ready_)
        return false;
    // A page whose scan ended without End (a failed read) may still hold its store.
    if (!WaitIdle(true))
        return false;
    if (!cancel_.Reset() || !idle_.Set())
        return false;
    ReleaseStore();

    pageLines_ = IntOf(FindProperty(SI_PROP_SCAN_LENGTH));
    lineBytes_ = IntOf(FindProperty(SI_PROP_WIDTH_IN_BYTES));
    storeKind_ = IntOf(FindProperty(SI_PROP_SPOOL_TO_MEMORY));
    ImageSource* upstream = GetActiveUpstream();
    if (upstream == nullptr || lineBytes_ <= 0 || pageLines_ < 0)
        return false;

    // In 64 bits: an unlimited page is a million lines, far beyond what 32 bits hold.
    const uint64_t pageBytes = static_cast<uint64_t>(pageLines_) * static_cast<uint64_t>(lineBytes_);
    if (storeKind_ == SI_SPOOL_TO_MEMORY) {
        if (pageBytes > static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()))
            return false;
        // Not initialised: pages the scan never reaches cost nothing.
        memory_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(std::max<uint64_t>(pageBytes, 1))]);
        if (!memory_)
            return false;
        memoryBytes_ = pageBytes;
    } else {
        std::string path;
        if (!OSGetTempFileName(path))
            return false;
        tempPath_ = path;
        file_.open(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
        if (!file_.is_open()) {
            ReleaseStore();
            return false;
        }
        // A line wider than a chunk still goes through in one piece.
        if (static_cast<size_t>(lineBytes_) > chunkSize_) {
            chunk_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(lineBytes_)]);
            chunkSize_ = chunk_ ? static_cast<size_t>(lineBytes_) : 0;
            if (!chunk_) {
                ReleaseStore();
                return false;
            }
        }
    }
    // At least one line per read, however wide the line.
    chunkLines_ = std::max<uint32_t>(1, kChunkBytes / static_cast<uint32_t>(lineBytes_));
    {
        Section hold(lock_);
        progress_ = {0, false, false};
        failure_ = 0;
    }
    readLine_ = 0;

    try {
        if (!upstream->Start()) {
            ReleaseStore();
            return false;
        }
    } catch (...) {
        ReleaseStore();
        throw;
    }
    started_ = true;
    stop_ = false;
    // Idle goes down before the worker may begin, so a short page cannot finish before it.
    spooled_.Reset();
    idle_.Reset();
    go_.Set();
    return true;
}

uint32_t Spooler::Run(int32_t)
{
    for (;;) {
        const int32_t woken = go_.WaitForever();
        if (stop_ || woken != kOSWaitOk)
            break;
        SpoolPage();
        idle_.Set();
    }
    left_.Set();
    return 0;
}

void Spooler::SpoolPage()
{
    ImageSource* upstream = GetActiveUpstream();
    int32_t remaining = pageLines_;
    int32_t failure = 0;
    try {
        while (remaining > 0 && upstream != nullptr) {
            if (stop_ || cancel_.Wait(0) == kOSWaitOk)
                break;
            const uint32_t want = std::min(static_cast<uint32_t>(remaining), chunkLines_);
            const int32_t done = pageLines_ - remaining;
            // The memory store takes the device's lines in place; the reader sees them only once
            // they are published.
            uint8_t* target = memory_ ? memory_.get() + static_cast<uint64_t>(done) * static_cast<uint64_t>(lineBytes_)
                                      : chunk_.get();
            int32_t delivered = 0;
            const int32_t result = upstream->Read(target, want, 0, &delivered);
            if (result != SI_OK) {
                if (result != SI_END_OF_PAGE)
                    failure = result;
                break;
            }
            if (delivered <= 0)
                continue;
            delivered = std::min(delivered, static_cast<int32_t>(want));
            if (!memory_ && !Append(target, delivered)) {
                failure = SI_ERR_UNKNOWN;
                break;
            }
            remaining -= delivered;
            Publish(pageLines_ - remaining, remaining == 0, false);
        }
    } catch (...) {
        // Whatever the device failed with, the reader learns it as a failed transfer.
        Publish(pageLines_ - remaining, true, true);
        return;
    }
    // Whatever ended the loop ends the page: the reader must never wait for lines that will not come.
    {
        Section hold(lock_);
        failure_ = failure;
    }
    Publish(pageLines_ - remaining, true, false);
}

bool Spooler::Append(const uint8_t* data, int32_t lines)
{
    Section hold(lock_);
    if (!file_.is_open())
        return false;
    file_.seekp(0, std::ios::end);
    file_.write(reinterpret_cast<const char*>(data),
                static_cast<std::streamsize>(static_cast<uint64_t>(lines) * static_cast<uint64_t>(lineBytes_)));
    file_.flush();
    if (!file_) {
        file_.clear();
        return false;
    }
    return true;
}

void Spooler::Publish(int32_t spooled, bool done, bool error)
{
    {
        Section hold(lock_);
        progress_ = {spooled, done, error};
    }
    spooled_.Set();
}

Spooler::Progress Spooler::TakeProgress()
{
    Section hold(lock_);
    return progress_;
}

bool Spooler::CopyOut(uint8_t* buffer, int32_t first, int32_t lines)
{
    const uint64_t offset = static_cast<uint64_t>(first) * static_cast<uint64_t>(lineBytes_);
    const uint64_t bytes = static_cast<uint64_t>(lines) * static_cast<uint64_t>(lineBytes_);
    // Under the lock even from memory: an End on another thread may be dropping the store.
    Section hold(lock_);
    if (memory_) {
        std::memcpy(buffer, memory_.get() + offset, static_cast<size_t>(bytes));
        return true;
    }
    if (!file_.is_open())
        return false;
    file_.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    file_.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(bytes));
    const bool ok = static_cast<bool>(file_) && static_cast<uint64_t>(file_.gcount()) == bytes;
    file_.clear();
    return ok;
}

int32_t Spooler::Read(uint8_t* buffer, uint32_t lines, uint32_t, int32_t* linesRead)
{
    if (buffer == nullptr || linesRead == nullptr)
        return SI_ERR_INVALID_PARAMETER;
    *linesRead = 0;
    if (!ready_ || !started_)
        return SI_ERR_NO_SCAN;

    Progress progress = TakeProgress();
    if (progress.spooled <= readLine_ && !progress.done) {
        spooled_.Wait(kReadWaitMs);
        progress = TakeProgress();
    }
    const int64_t available = static_cast<int64_t>(progress.spooled) - readLine_;
    const int64_t n = std::min<int64_t>(lines, available);
    if (n > 0) {
        if (!CopyOut(buffer, readLine_, static_cast<int32_t>(n)))
            return SI_ERR_UNKNOWN;
        *linesRead = static_cast<int32_t>(n);
        readLine_ += static_cast<int32_t>(n);
        return SI_OK;
    }
    if (!progress.done)
        return SI_OK;  // nothing yet; the caller reads again
    int32_t failure;
    {
        Section hold(lock_);
        failure = failure_;
    }
    if (progress.error) {
        // The scan ends here: nothing keeps the store, and its file goes at once.
        if (WaitIdle(false))
            ReleaseStore();
        throw DeviceIOException("", SI_ERR_COMMUNICATION);
    }
    return failure != 0 ? failure : SI_END_OF_PAGE;
}

void Spooler::End()
{
    if (ready_) {
        if (WaitIdle(true)) {
            cancel_.Reset();
            ReleaseStore();
        }
    } else {
        ReleaseStore();
    }
    if (ImageSource* upstream = GetActiveUpstream())
        upstream->End();
}

void Spooler::SetLine(uint32_t line)
{
    readLine_ = static_cast<int32_t>(std::min<uint32_t>(line, static_cast<uint32_t>(std::numeric_limits<int32_t>::max())));
}
