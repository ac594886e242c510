// The driver library bound by name, with the shared page layer (rows as scanned) over its table.
#pragma once

#include <memory>
#include <string>

#include "client/binding/SIFunctions.h"
#include "client/page/PageLayer.h"
#include "twain/ds/ScannerLink.h"

namespace quarn::twain {

class LibraryScannerLink : public ScannerLink {
public:
    // The library's file: "QUARNLLD.dll" beside the data source module when there, else by the
    // system's search path.
    explicit LibraryScannerLink(HMODULE module) : module_(module) {}
    ~LibraryScannerLink() override { Unload(); }

    bool LibraryFound() override { return !LibraryPath().empty(); }
    LoadResult Load() override;
    void Unload() override;
    bool IsLoaded() const override { return page_ != nullptr; }

    int32_t OpenInterface(const char* name) override { return page_->OpenInterface(name); }
    int32_t CloseInterface() override { return page_ ? page_->CloseInterface() : 0; }
    int32_t StartScan() override { return page_->StartScan(); }
    int32_t GetPageDimension(const ScanSettings* s, int32_t* w, int32_t* h) override { return page_->GetPageDimension(s, w, h); }
    int32_t StartScanPage(const ScanSettings* s, int32_t* w, int32_t* h) override { return page_->StartScanPage(s, w, h); }
    int16_t GetImageBlock(uint8_t* buffer, int16_t lines, int16_t* end, int32_t side) override
    {
        return page_->GetImageBlock(buffer, lines, end, 0, side);
    }
    int32_t EndScanPage() override { return page_->EndScanPage(); }
    int32_t FeedPage() override { return page_->FeedPage(); }
    int32_t IsPaperOn() override { return page_->IsPaperOn(); }
    int32_t IsCalibrationNeeded() override { return page_->IsCalibrationNeeded(); }
    int32_t CalibrateScanner() override { return page_->CalibrateScanner(0); }
    int32_t Clean() override { return page_->Clean(); }
    int8_t FeedOn() override { return page_->FeedOn(); }
    bool GetResolutionList(std::vector<int32_t>& dpis) override;
    int32_t SetEopAdjust(int32_t value) override;

private:
    std::string LibraryPath() const;

    HMODULE module_;
    client::BoundLibrary library_;
    client::SIFunctions si_{};
    std::unique_ptr<client::PageLayer> page_;
};

}  // namespace quarn::twain
