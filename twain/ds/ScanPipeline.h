// The page pipeline: the scanner source stage, which starts the scan on its first read and reads
// blocks of rows through the page-level functions, and the page spool, linked with end-of-page
// detection, which reads the whole page into a "DTS" temporary file first so the real height is
// known before an image header is written.
#pragma once

#include <string>
#include <vector>

#include "twain/ds/PagePipeline.h"
#include "twain/ds/ScannerLink.h"
#include "twain/ds/SessionUi.h"
#include "twain/framework/File.h"

namespace quarn::twain {

// The process's scan status: 0 ok, 1 device, 2 cancelled, 3 file, 4 memory, 6 end of page seen.
int GetScanStatus();

// A new empty file named from a 3-letter prefix in the folder (the temporary folder when null).
// False, and no file made, when no name fits or none can be created; an existing file is never
// opened.
bool MakeTempFileName(const char* prefix, const char* folder, std::string& path);

class ScanPipeline : public PagePipeline {
public:
    ScanPipeline(ScannerLink& link, SessionUi& ui) : link_(link), ui_(ui) {}
    ~ScanPipeline() override { Stop(); }

    // The end-of-page adjustment sent with DetectEOP (the session's ICAP_CUSTOMEOPADJUST).
    void SetEopAdjust(int value) { eopAdjust_ = value; }

    int Start(const ScanSettings* settings, bool showProgress, HWND parent) override;
    void Stop() override;
    bool IsRunning() const override { return running_; }
    int Read(uint8_t* buffer, int lines, int side, int* linesRead) override;
    void BeginPage(int side) override;
    void EndPage() override;
    int GetWidth(int) override { return running_ ? width_ : 0; }
    int GetHeight(int flag) override;
    int GetBytesPerLine(int) override { return running_ ? bytesPerLine_ : 0; }
    int GetBitDepth() override { return running_ ? bits_ : 0; }
    int GetResolution() override { return running_ ? dpi_ : 0; }

    // Spool files of the page in flight (tests look for what is left behind).
    const std::string& SpoolPath() const { return spoolPath_; }

private:
    // Source stage.
    void SourceRead(uint8_t* buffer, int lines, int side, int* linesRead);
    void SourceStop();
    // Ends the scan and ejects the sheet; false when the sheet did not leave.
    bool FinishPage();
    int ApplyScanSettings();
    void CloseProgress();
    // Spool stage.
    bool SpoolPage();
    void SpoolDelete();

    ScannerLink& link_;
    SessionUi& ui_;
    const ScanSettings* settings_ = nullptr;
    bool running_ = false;
    bool showProgress_ = false;
    HWND parent_ = nullptr;
    ProgressWindow* progress_ = nullptr;
    bool scanStarted_ = false;
    bool newPage_ = false;
    int side_ = -1;
    int width_ = 0, height_ = 0, bytesPerLine_ = 0, bits_ = 0, dpi_ = 0;
    int linesSoFar_ = 0;
    int eopAdjust_ = 0;

    bool spool_ = false;
    int nominalHeight_ = 0;
    int realHeight_ = 0;
    bool spoolNewPage_ = false;
    std::string spoolPath_;
    CDiskFile spoolFile_;
};

}  // namespace quarn::twain
