// The first stage above the scanner: a worker thread of its own drains the page from the scanner
// in large chunks into a store (memory or a temporary file), and the stages above read from that
// store at their own pace, in any line order.
#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "core/os/OSCriticalSection.h"
#include "core/os/OSEvent.h"
#include "core/os/OSThread.h"
#include "core/pipeline/ImageSource.h"
#include "core/property/Property.h"

// Property 22. Switching spooling on is refused when the data folder's volume has too little
// room for the page and a margin; switching it off always works.
class SpoolerEnableProperty : public SingleBool {
public:
    // The free-space query; tests put their own in its place.
    using FreeSpaceQuery = bool (*)(const char* folder, uint32_t* high, uint32_t* low);

    SpoolerEnableProperty();
    bool Apply(const SIProperty* in) override;

    // Null puts the platform's query back.
    static void SetFreeSpaceQuery(FreeSpaceQuery query);

private:
    bool EnoughRoom() const;
};

class Spooler : public ImageProcessor, public ThreadCallback {
public:
    // One chunk of a device transfer.
    static constexpr uint32_t kChunkBytes = 131072;

    Spooler();
    ~Spooler() override;

    // Registers properties 240 and 22 and starts the worker; false (nothing kept) on failure.
    bool Register();
    // Ends the worker and waits for its thread, then releases events, buffer and store.
    void Close();

    // Property 22 is 1.
    bool IsEnabled() override;
    bool Start() override;
    // Never waits for the device: 0 with what has been spooled so far (possibly none yet), 20
    // after the last line; after a device failure the lines before it, then the failure.
    int32_t Read(uint8_t* buffer, uint32_t lines, uint32_t side, int32_t* linesRead) override;
    void End() override;
    void SetLine(uint32_t line) override;

    uint32_t Run(int32_t argument) override;

    bool IsReady() const { return ready_; }
    // The temporary file of the running page; empty with a memory store or none.
    const std::string& GetTempPath() const { return tempPath_; }
    uint32_t GetChunkLines() const { return chunkLines_; }

private:
    struct Progress {
        int32_t spooled;
        bool done;
        bool error;
    };

    // Worker side of a page.
    void SpoolPage();
    bool Append(const uint8_t* data, int32_t lines);
    void Publish(int32_t spooled, bool done, bool error);
    Progress TakeProgress();
    bool CopyOut(uint8_t* buffer, int32_t first, int32_t lines);

    // Waits until the worker has finished its page; asks it to stop the page first when cancel.
    bool WaitIdle(bool cancel);
    // Only while the worker is idle or gone.
    void ReleaseStore();
    // Whatever Register obtained; the worker must have ended.
    void ReleaseAll();

    bool ready_ = false;
    bool started_ = false;   // a page's store exists (from Start until End or a delivered failure)
    bool stranded_ = false;  // a worker that never ended still owns the buffers
    OSThread worker_;
    OSEvent go_;       // auto-reset: a page to spool
    OSEvent cancel_;   // auto-reset: stop the page
    OSEvent idle_;     // manual-reset: no page in progress
    OSEvent spooled_;  // auto-reset: more lines, or the page's end, for a waiting reader
    OSEvent left_;     // manual-reset: the worker has left its loop for good
    std::atomic<bool> stop_{false};
    OSCriticalSection lock_;  // the progress values and the file store

    int32_t pageLines_ = 0;
    int32_t lineBytes_ = 0;
    uint32_t chunkLines_ = 0;
    std::unique_ptr<uint8_t[]> chunk_;
    size_t chunkSize_ = 0;

    Progress progress_ = {0, false, false};
    int32_t failure_ = 0;      // a result code the upstream gave instead of lines
    int32_t readLine_ = 0;

    int32_t storeKind_ = 0;
    std::unique_ptr<uint8_t[]> memory_;  // page lines x line bytes, written by the worker only
    uint64_t memoryBytes_ = 0;
    std::fstream file_;
    std::string tempPath_;

    static const int32_t kStoreKinds[2];
    ListInt toMemory_;
    SpoolerEnableProperty enable_;
};
