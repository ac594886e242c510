#include "twain/ds/ScanPipeline.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "twain/image/ImageHelpers.h"

namespace quarn::twain {

namespace {
int g_scanStatus = 0;
}

int GetScanStatus() { return g_scanStatus; }

int LinesPerBlock(PagePipeline& pipeline)
{
    int bpl = pipeline.GetBytesPerLine(0);
    int n = bpl > 0 ? 131072 / bpl : 2;
    n = std::min(n, pipeline.GetHeight(0));
    n = std::min(n, pipeline.GetResolution() / 2);
    return std::max(n, 2);
}

bool MakeTempFileName(const char* prefix, const char* folder, std::string& path)
{
    char temp[MAX_PATH + 1] = {};
    if (!folder) {
        DWORD n = GetTempPathA(sizeof temp, temp);
        // A folder longer than the buffer would give a cut, wrong path.
        if (n == 0 || n >= sizeof temp) return false;
        folder = temp;
    }
    // GetTempFileNameA needs room for the folder, the prefix and "XXXX.tmp".
    if (std::strlen(folder) + 14 >= MAX_PATH) return false;
    char name[MAX_PATH] = {};
    if (GetTempFileNameA(folder, prefix, 0, name) != 0) {
        path = name;
        return true;
    }
    srand(GetTickCount());
    for (int i = 0; i < 32; ++i) {
        char candidate[MAX_PATH];
        int n = std::snprintf(candidate, sizeof candidate, "%s%3s%04x.tmp", folder, prefix, unsigned(rand() & 0xFFFF));
        if (n <= 0 || n >= int(sizeof candidate)) return false;
        HANDLE h = CreateFileA(candidate, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            path = candidate;
            return true;
        }
    }
    return false;
}

int ScanPipeline::Start(const ScanSettings* settings, bool showProgress, HWND parent)
{
    if (running_) return 1;
    g_scanStatus = 0;
    settings_ = settings;
    showProgress_ = showProgress;
    parent_ = parent;
    progress_ = nullptr;
    scanStarted_ = false;
    side_ = -1;
    int32_t w = 0, h = 0;
    if (!settings || !link_.IsLoaded() || !link_.GetPageDimension(settings, &w, &h) || w <= 0 || h <= 0) {
        g_scanStatus = 1;
        return 2;
    }
    bits_ = settings->mode == IO_MODE_COLOR ? 24 : settings->mode == IO_MODE_GRAY ? 8 : 1;
    width_ = w;
    height_ = h;
    bytesPerLine_ = DibStride(bits_, w);
    dpi_ = settings->dpi;
    spool_ = settings->endOfPageDetect != 0;
    nominalHeight_ = h;
    realHeight_ = 0;
    running_ = true;
    return 0;
}

void ScanPipeline::Stop()
{
    if (!running_ && !scanStarted_ && spoolPath_.empty()) return;
    SourceStop();
    SpoolDelete();
    running_ = false;
}

void ScanPipeline::BeginPage(int side)
{
    side_ = side;
    newPage_ = true;
    spoolNewPage_ = true;
}

void ScanPipeline::EndPage() { SpoolDelete(); }

int ScanPipeline::GetHeight(int flag)
{
    if (!running_) return 0;
    if (!spool_) return height_;
    if (realHeight_ > 0) return realHeight_;
    if (g_scanStatus != 0 || flag == 0) return nominalHeight_;
    return SpoolPage() ? realHeight_ : nominalHeight_;
}

int ScanPipeline::Read(uint8_t* buffer, int lines, int side, int* linesRead)
{
    *linesRead = 0;
    if (!running_) return -1;
    if (!spool_) {
        SourceRead(buffer, lines, side, linesRead);
        return g_scanStatus;
    }
    if (g_scanStatus != 0) return g_scanStatus;
    if (spoolNewPage_) {
        if (realHeight_ == 0 && !SpoolPage()) return g_scanStatus;
        if (!spoolFile_.Seek(0)) {
            g_scanStatus = 3;
            return g_scanStatus;
        }
        spoolNewPage_ = false;
    }
    size_t want = size_t(lines) * size_t(bytesPerLine_);
    size_t got = 0;
    if (spoolFile_.Read(buffer, want, &got) && got == want) {
        *linesRead = lines;
    } else {
        g_scanStatus = 3;
    }
    return g_scanStatus;
}

bool ScanPipeline::SpoolPage()
{
    int chunk = std::min(131072 / std::max(bytesPerLine_, 1), dpi_ / 2);
    chunk = std::max(chunk, 1);
    std::vector<uint8_t> block;
    try {
        block.resize(size_t(chunk) * size_t(bytesPerLine_));
    } catch (...) {
        g_scanStatus = 4;
        return false;
    }
    int real = nominalHeight_;
    SpoolDelete();
    // One handle from the first line written to the last one read, which takes the file with it:
    // an application that ends without closing the source leaves no spool file behind.
    if (!MakeTempFileName("DTS", nullptr, spoolPath_) ||
        !spoolFile_.Open(spoolPath_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE)) {
        g_scanStatus = 3;
        return false;
    }
    newPage_ = true;
    side_ = 0;
    int remaining = nominalHeight_;
    while (remaining > 0) {
        int got = 0;
        SourceRead(block.data(), std::min(chunk, remaining), 0, &got);
        if (g_scanStatus != 0 && g_scanStatus != 6) return false;
        if (!spoolFile_.Write(block.data(), size_t(got) * size_t(bytesPerLine_))) {
            g_scanStatus = 3;
            return false;
        }
        remaining -= got;
        if (g_scanStatus == 6) {
            real -= remaining;
            g_scanStatus = 0;
            remaining = 0;
        }
    }
    realHeight_ = std::max(real, 1);
    return true;
}

void ScanPipeline::SpoolDelete()
{
    spoolFile_.Close();
    if (!spoolPath_.empty()) {
        DeleteFileA(spoolPath_.c_str());
        spoolPath_.clear();
    }
}

int ScanPipeline::ApplyScanSettings()
{
    ScanSettings copy = *settings_;
    copy.shadow = int16_t(std::clamp<int>(copy.shadow, 0, 254));
    if (copy.highlight < copy.shadow + 1) copy.highlight = int16_t(copy.shadow + 1);
    if (copy.highlight > 255) copy.highlight = 255;
    copy.gammaCode = int16_t(copy.gammaCode - 8);
    copy.lineOrder = 1;
    if (copy.endOfPageDetect) {
        int v = eopAdjust_;
        if (copy.autocrop && v < 33) v = 33;
        if (v != 0) link_.SetEopAdjust(v);
    }
    return link_.StartScanPage(&copy, nullptr, nullptr) == 1 ? 0 : 1;
}

void ScanPipeline::SourceRead(uint8_t* buffer, int lines, int side, int* linesRead)
{
    *linesRead = 0;
    if (g_scanStatus != 0) return;
    if (newPage_) {
        if (!scanStarted_) {
            g_scanStatus = ApplyScanSettings();
            if (g_scanStatus != 0) return;
            scanStarted_ = true;
        }
        if (showProgress_ && !progress_) {
            progress_ = ui_.OpenProgress(parent_, bits_, width_, height_);
            if (progress_ && parent_) EnableWindow(parent_, FALSE);
        }
        linesSoFar_ = 0;
        newPage_ = false;
    }
    // Never more rows than the buffer was sized for: the page's remaining lines.
    lines = std::min(lines, height_ - linesSoFar_);
    if (lines <= 0) return;
    int16_t endOfPage = 0;
    int n = link_.GetImageBlock(buffer, int16_t(std::min(lines, 32767)), &endOfPage, side);
    if (n < 0) {
        SourceStop();
        g_scanStatus = 1;
        return;
    }
    *linesRead = n;
    if (progress_ && n > 0 && !progress_->UpdateProgress(buffer, n)) {
        SourceStop();
        g_scanStatus = 2;
        return;
    }
    linesSoFar_ += n;
    if (spool_ && endOfPage) {
        height_ = linesSoFar_;
        g_scanStatus = 6;
    }
    if (linesSoFar_ >= height_) {
        CloseProgress();
        // A sheet that does not leave the paper path (a jam) spoils the page it ends.
        if (!FinishPage()) g_scanStatus = 1;
    }
}

void ScanPipeline::CloseProgress()
{
    if (!progress_) return;
    if (parent_) EnableWindow(parent_, TRUE);
    ui_.CloseProgress(progress_);
    progress_ = nullptr;
}

bool ScanPipeline::FinishPage()
{
    if (!scanStarted_) return true;
    bool ejected = true;
    if (link_.IsLoaded()) {
        link_.EndScanPage();
        ejected = link_.FeedPage() != 0;
    }
    scanStarted_ = false;
    return ejected;
}

void ScanPipeline::SourceStop()
{
    CloseProgress();
    FinishPage();
}

}  // namespace quarn::twain
