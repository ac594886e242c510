// The image triplets: layout, image info and the native, file and memory transfers over the
// running page pipeline.
#include <algorithm>
#include <cstring>
#include <vector>

#include "twain/ds/DataSource.h"
#include "twain/ds/Fix32.h"
#include "twain/ds/ImageStream.h"
#include "twain/image/ImageHelpers.h"

namespace quarn::twain {

TW_UINT16 DataSource::TransferFailed(int status, bool memory)
{
    pending_ = 0;
    if (memory) PostTwainEvent(MSG_CLOSEDSREQ);
    if (status == 2) return TWRC_CANCEL;
    ui_.Message(appWindow_, GetErrorText(status, Language()), MB_ICONEXCLAMATION);
    return Fail(TWCC_OPERATIONERROR);
}

TW_UINT16 DataSource::ImageInfoGet(TW_IMAGEINFO* info)
{
    if (state_ != 6 && state_ != 7) return SeqError();
    if (!info) return Fail(TWCC_BADVALUE);
    info->XResolution = info->YResolution = FloatToFix32(pipeline_.GetResolution());
    info->ImageWidth = pipeline_.GetWidth(1);
    info->ImageLength = pipeline_.GetHeight(1);
    switch (pipeline_.GetBitDepth()) {
    case 8:
        info->SamplesPerPixel = 1;
        info->BitsPerSample[0] = 8;
        info->BitsPerPixel = 8;
        info->PixelType = TWPT_GRAY;
        break;
    case 24:
        info->SamplesPerPixel = 3;
        info->BitsPerSample[0] = info->BitsPerSample[1] = info->BitsPerSample[2] = 8;
        info->BitsPerPixel = 24;
        info->PixelType = TWPT_RGB;
        break;
    default:
        info->SamplesPerPixel = 1;
        info->BitsPerSample[0] = 1;
        info->BitsPerPixel = 1;
        info->PixelType = TWPT_BW;
        break;
    }
    info->Planar = FALSE;
    info->Compression = TWCP_NONE;
    return TWRC_SUCCESS;
}

TW_UINT16 DataSource::ImageLayout(TW_UINT16 msg, TW_IMAGELAYOUT* layout)
{
    if (!layout) return Fail(TWCC_BADVALUE);
    const bool setOrReset = msg == MSG_SET || msg == MSG_RESET;
    if (setOrReset ? state_ != 4 : (state_ < 4 || state_ > 6)) return SeqError();
    auto fill = [&](double left, double top, double right, double bottom) {
        layout->Frame.Left = FloatToFix32(left);
        layout->Frame.Top = FloatToFix32(top);
        layout->Frame.Right = FloatToFix32(right);
        layout->Frame.Bottom = FloatToFix32(bottom);
        layout->DocumentNumber = layout->PageNumber = layout->FrameNumber = 1;
    };
    switch (msg) {
    case MSG_GET: {
        int dpi, width, height;
        if (state_ == 6) {
            dpi = pipeline_.GetResolution();
            width = pipeline_.GetWidth(1);
            height = pipeline_.GetHeight(1);
        } else {
            dpi = settings_.dpi;
            int32_t w = 0, h = 0;
            if (link_.IsLoaded() && link_.GetPageDimension(&settings_, &w, &h)) {
                width = w;
                height = h;
            } else {
                width = height = 4 * dpi;
            }
        }
        // A resolution of 0 (a damaged settings file) must not divide.
        double inch = dpi > 0 ? dpi : 1;
        double left = settings_.left / 100.0, top = settings_.top / 100.0;
        fill(left, top, width / inch + left, height / inch + top);
        return TWRC_SUCCESS;
    }
    case MSG_GETDEFAULT:
        fill(0, 0, 8.5, 11);
        return TWRC_SUCCESS;
    case MSG_SET: {
        int top = int(Fix32ToFloat(layout->Frame.Top) * 100 - 0.5);
        int left = int(Fix32ToFloat(layout->Frame.Left) * 100 - 0.5);
        int bottom = int(Fix32ToFloat(layout->Frame.Bottom) * 100 + 0.5);
        int right = int(Fix32ToFloat(layout->Frame.Right) * 100 + 0.5);
        return ClampFrame(&settings_, top, left, bottom, right) ? TWRC_CHECKSTATUS : TWRC_SUCCESS;
    }
    default:  // MSG_RESET
        settings_.rotation = 0;
        ClampFrame(&settings_, 0, 0, 1100, 850);
        fill(settings_.left / 100.0, settings_.top / 100.0, settings_.right / 100.0, settings_.bottom / 100.0);
        return TWRC_SUCCESS;
    }
}

TW_UINT16 DataSource::ImageMemXferGet(TW_IMAGEMEMXFER* xfer)
{
    if (state_ != 6 && state_ != 7) return SeqError();
    if (!xfer) return Fail(TWCC_BADVALUE);
    if (state_ == 6) {
        mem_.width = pipeline_.GetWidth(1);
        mem_.height = pipeline_.GetHeight(1);
        mem_.bytesPerLine = pipeline_.GetBytesPerLine(1);
        mem_.bits = pipeline_.GetBitDepth();
        mem_.linesDone = 0;
        if (mem_.bytesPerLine <= 0) return Fail(TWCC_OPERATIONERROR);
    }
    // A buffer that holds no whole line would deliver nothing for ever.
    uint32_t lines = mem_.bytesPerLine > 0 ? xfer->Memory.Length / uint32_t(mem_.bytesPerLine) : 0;
    if (lines == 0) return Fail(TWCC_BADVALUE);
    mem_.linesPerBlock = int(std::min<uint32_t>(lines, 32767));
    const bool handle = (xfer->Memory.Flags & TWMF_HANDLE) != 0;
    uint8_t* buffer = static_cast<uint8_t*>(handle ? GlobalLock(static_cast<HGLOBAL>(xfer->Memory.TheMem))
                                                   : xfer->Memory.TheMem);
    if (!buffer) return Fail(TWCC_BADVALUE);
    int want = std::min(mem_.height - mem_.linesDone, mem_.linesPerBlock);
    int got = 0;
    int status = pipeline_.Read(buffer, want, 0, &got);
    if (handle) GlobalUnlock(static_cast<HGLOBAL>(xfer->Memory.TheMem));
    if (status != 0) return TransferFailed(status, true);
    xfer->Compression = TWCP_NONE;
    xfer->BytesPerRow = TW_UINT32(mem_.bytesPerLine);
    xfer->Columns = TW_UINT32(mem_.width);
    xfer->Rows = TW_UINT32(got);
    xfer->XOffset = 0;
    xfer->YOffset = TW_UINT32(mem_.linesDone);
    xfer->BytesWritten = TW_UINT32(mem_.bytesPerLine * got);
    mem_.linesDone += got;
    if (state_ == 6) state_ = 7;
    return mem_.linesDone >= mem_.height ? TWRC_XFERDONE : TWRC_SUCCESS;
}

TW_UINT16 DataSource::ImageNativeXferGet(TW_HANDLE* handle)
{
    if (state_ != 6) return SeqError();
    if (!handle) return Fail(TWCC_BADVALUE);
    *handle = nullptr;
    DsmMemFile file;
    int status = WriteImageStream(pipeline_, file, false);
    if (status != 0) return TransferFailed(status, false);
    *handle = file.Detach();
    if (!*handle) return TransferFailed(4, false);
    state_ = 7;
    return TWRC_XFERDONE;
}

TW_UINT16 DataSource::ImageFileXferGet()
{
    if (state_ != 6) return SeqError();
    std::string path = xferFileName_.substr(0, MAX_PATH);
    int status = ScanToBmpFile(pipeline_, path.c_str());
    if (status != 0) return TransferFailed(status, false);
    state_ = 7;
    return TWRC_XFERDONE;
}

}  // namespace quarn::twain
