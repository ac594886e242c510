// One sheet from the scanner to the service: as memory-bitmap bands through the service's
// callback, or as a BMP file. Bands are whole rows read from the library and widened in place to
// rows of a multiple of 4 bytes; every scan that started ends with the sheet ejected, unless the
// library itself failed reading it.
#include <objbase.h>

#include <cstring>
#include <mutex>

#include "core/api/QuarnProps.h"
#include "wia/Log.h"
#include "wia/TarvikWiaDevice.h"

namespace quarnwia {

namespace {

// In milliseconds: how long drvAcquireItemData waits for transferMutex_ before it answers E_FAIL.
constexpr DWORD kTransferMutexWait = 2000;
// How long the library may answer a read with no lines before the scan counts as stuck.
constexpr ULONGLONG kNoLinesLimitMs = 12000;
// 14 + 40 = 54 bytes, the part of the file that UpdateBitmapFileHeader reads back, patches and
// writes again.
constexpr LONG kBitmapHeadersSize = LONG(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER));

// Holds an SRW lock in shared mode for the life of a scope. Several holders can be in at once,
// while a thread that wants the lock exclusively waits until the last of them has left. SRW locks
// are not recursive, so a thread must not ask for the exclusive side while it has one of these.
class SharedLibrary {
public:
    explicit SharedLibrary(SRWLOCK* lock) : lock_(lock) { AcquireSRWLockShared(lock_); }
    ~SharedLibrary() { ReleaseSRWLockShared(lock_); }
    // A copy would release the lock a second time.
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

private:
    SRWLOCK* lock_;
};

void LogError(const char* text)
{
    // The log stream is shared, so clearing it, filling it and passing it on must stay one step
    // among the callers of this function.
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    if (LogBase* log = SharedLogObject()) {
        LogStream().str("");
        LogStream() << text;
        log->LogError();
    }
}

// Works in doubles, so that multiplying by 100 cannot overflow a LONG, and cuts the fraction off:
// 50 of 150 gives 33. An empty or negative whole gives 0 instead of a division by zero.
LONG Percent(double done, double whole)
{
    return whole > 0 ? LONG(done / whole * 100.0) : 0;
}

HANDLE FileOf(const MINIDRV_TRANSFER_CONTEXT* transfer)
{
    return reinterpret_cast<HANDLE>(transfer->hFile);
}

// A file that did not get its whole page is left empty rather than looking like an image.
void EmptyFile(const MINIDRV_TRANSFER_CONTEXT* transfer)
{
    const HANDLE file = FileOf(transfer);
    if (file == nullptr || file == INVALID_HANDLE_VALUE)
        return;
    // SetEndOfFile cuts at the current position, so it may run only once the pointer is known to
    // be at 0.
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER)
        SetEndOfFile(file);
}

}  // namespace

// Ties each medium to its one format: a file must be BMP and a callback must be MEMORYBMP. The
// size check comes first, because the other fields mean nothing in a structure of another layout.
HRESULT TarvikWiaDevice::ValidateDataTransferContext(const MINIDRV_TRANSFER_CONTEXT* transfer)
{
    if (transfer == nullptr || transfer->lSize != LONG(sizeof(MINIDRV_TRANSFER_CONTEXT)))
        return E_INVALIDARG;
    switch (transfer->tymed) {
    case TYMED_FILE:
        return IsEqualGUID(transfer->guidFormatID, WiaImgFmt_BMP) ? S_OK : E_INVALIDARG;
    case TYMED_CALLBACK:
    case TYMED_MULTIPAGE_CALLBACK:
        return IsEqualGUID(transfer->guidFormatID, WiaImgFmt_MEMORYBMP) ? S_OK : E_INVALIDARG;
    default:
        return S_OK;
    }
}

// Checks the request first, then scanner and paper, and only then takes the transfer mutex and a
// buffer, so a refused request leaves nothing to undo. Answers S_OK for a finished transfer,
// S_FALSE for a cancelled one, else the failure.
HRESULT TarvikWiaDevice::drvAcquireItemData(BYTE* wiasContext, LONG, PMINIDRV_TRANSFER_CONTEXT transfer,
                                            LONG* devErrVal)
{
    if (devErrVal != nullptr)
        *devErrVal = 0;
    IWiaDrvItem* item = nullptr;
    HRESULT result = wiasGetDrvItem(wiasContext, &item);
    if (FAILED(result))
        return result;
    if (FAILED(result = ValidateDataTransferContext(transfer)))
        return result;
    BYTE* context = nullptr;
    if (FAILED(result = item->GetDeviceSpecContext(&context)))
        return result;
    if (context == nullptr)
        return E_INVALIDARG;
    auto* itemContext = reinterpret_cast<DriverItemContext*>(context);
    result = wiasGetImageInformation(wiasContext, 0, transfer);
    // Any success code other than S_OK becomes E_FAIL, since an S_FALSE returned from here would
    // read as a cancelled transfer.
    if (result != S_OK)
        return FAILED(result) ? result : E_FAIL;
    // A buffer the service says it made must be there.
    if (transfer->bClassDrvAllocBuf && (transfer->pTransferBuffer == nullptr || transfer->lBufferSize <= 0))
        return E_INVALIDARG;

    // Taken before the library is tested and held until return, so the library cannot be unloaded
    // between that test and the eject at the end of the scan.
    SharedLibrary held(&libraryLock_);
    if (!library_.Loaded() || libraryOpen_ == 0)
        return kNotReady;
    int32_t status = 0;
    if (library_.SI_GetScannerStatus(&status) != SI_OK) {
        // The call itself failed, which marks the interface for reopening. A scanner that answers
        // with a status other than 1 is merely refused below, and the flag stays as it was.
        InterlockedExchange(&scannerFailed_, 1);
        return E_FAIL;
    }
    if (status != 1)
        return E_FAIL;
    int32_t paper = 0;
    if (library_.SI_GetPaperStatus(&paper) != SI_OK || paper != 1)
        return WIA_ERROR_PAPER_EMPTY;
    // Asked again after the paper query, as the state may have changed meanwhile. Zeroing the
    // variable keeps the earlier 1 from standing in for a new answer.
    status = 0;
    if (library_.SI_GetScannerStatus(&status) != SI_OK || status != 1)
        return E_FAIL;
    // From here on each way out has to release the mutex, including the failures while the buffer
    // is set up.
    if (transferMutex_.Wait(kTransferMutexWait) != 0)
        return E_FAIL;

    BYTE* own = nullptr;
    // Without a buffer from the service, one of the item's minimum size is made here. A non-null
    // own later tells that it must be freed here too.
    if (!transfer->bClassDrvAllocBuf) {
        LONG size = 0;
        result = wiasReadPropLong(wiasContext, WIA_IPA_MIN_BUFFER_SIZE, &size, nullptr, TRUE);
        // S_FALSE passes SUCCEEDED, so a property that yields no value has to be turned into a
        // failure by hand.
        if (result == S_FALSE)
            result = E_INVALIDARG;
        if (SUCCEEDED(result) && size <= 0)
            result = E_INVALIDARG;
        if (SUCCEEDED(result) && (own = static_cast<BYTE*>(CoTaskMemAlloc(size_t(size)))) == nullptr)
            result = E_OUTOFMEMORY;
        if (FAILED(result)) {
            transferMutex_.Release();
            return result;
        }
        transfer->pBaseBuffer = own;
        transfer->pTransferBuffer = own;
        transfer->lBufferSize = size;
    }

    bool cancelled = false;
    if (transfer->tymed == TYMED_CALLBACK || transfer->tymed == TYMED_MULTIPAGE_CALLBACK)
        result = ScanItemCB(itemContext, transfer, wiasContext, &cancelled);
    else
        result = ScanItem(itemContext, transfer, wiasContext, &cancelled);

    transferMutex_.Release();
    // The context belongs to the caller and outlives this call, so its pointers to the freed
    // buffer are cleared along with the size.
    if (own != nullptr) {
        CoTaskMemFree(own);
        transfer->pBaseBuffer = nullptr;
        transfer->pTransferBuffer = nullptr;
        transfer->lBufferSize = 0;
    }
    // A failure outranks a cancel: S_FALSE is given only when the scan was also wound up without
    // an error.
    return cancelled && SUCCEEDED(result) ? S_FALSE : result;
}

// One step of a scan, called with the library lock and the transfer mutex held. Start and Read
// deliver a band: S_OK with a whole number of unwidened rows in *bytes, WIA_STATUS_END_OF_MEDIA at
// the end of the page, or a failure. End and Cancel touch neither buffer, bytes nor itemContext,
// so these may be null.
HRESULT TarvikWiaDevice::ReadImageBand(BandOp op, BYTE* buffer, LONG wanted, LONG side, LONG* bytes,
                                       DriverItemContext* itemContext)
{
    switch (op) {
    case BandOp::Start:
        itemContext->bytesReceived = 0;
        // The transfer loops poll this event after their bands; a signal left from before the scan
        // would cancel it at once.
        buttonEvent_.Reset();
        if (library_.SI_StartScan() != SI_OK) {
            InterlockedExchange(&scannerFailed_, 1);
            return E_FAIL;
        }
        // Set only once the library has accepted the start, because FinishScan uses it to decide
        // whether there is a scan to end and a sheet to eject.
        scanStarted_ = true;
        // Start also delivers the first band, so the callers just change op to Read afterwards.
        [[fallthrough]];
    case BandOp::Read: {
        if (buffer == nullptr || bytes == nullptr)
            return E_INVALIDARG;
        *bytes = 0;
        // Both sides of this comparison count unwidened bytes. Once the page's full size has
        // arrived, its end is reported without asking the library again.
        if (itemContext->bytesReceived >= itemContext->rawImageSize)
            return WIA_STATUS_END_OF_MEDIA;
        const LONG raw = itemContext->rawBytesPerLine;
        // Rounds down to whole rows: 10000 bytes wanted at 2550 a row ask for 3 lines.
        const LONG lines = raw > 0 ? wanted / raw : 0;
        if (lines <= 0)
            return E_INVALIDARG;  // not one row fits: nothing could ever be read
        // Set anew on each call, so the limit applies to the wait for one band and not to the
        // whole sheet.
        const ULONGLONG deadline = GetTickCount64() + kNoLinesLimitMs;
        for (int attempt = 0;; ++attempt) {
            int32_t read = 0;
            const int32_t r = library_.SI_ReadImageData(buffer, uint32_t(lines), uint32_t(side), &read);
            if (r == SI_END_OF_PAGE)
                return WIA_STATUS_END_OF_MEDIA;
            // A count above the lines asked for is refused, since the callers widen and send as
            // many rows as this reports and would run past the band.
            if (r != SI_OK || read < 0 || read > lines)
                return E_FAIL;
            if (read > 0) {
                *bytes = read * raw;
                itemContext->bytesReceived += *bytes;
                return S_OK;
            }
            if (GetTickCount64() >= deadline)
                return E_FAIL;  // the library delivers nothing: the scan is stuck
            // The first 50 empty answers are retried after 1 ms to keep the delay short; later
            // ones wait 20 ms to spare the processor.
            Sleep(attempt < 50 ? 1 : 20);
        }
    }
    case BandOp::End:
    case BandOp::Cancel: {
        library_.SI_EndScan();
        if (op == BandOp::Cancel)
            PushValue(library_, SI_PROP_REVERSE_FEED, 0);
        // The library fails the eject when a whole sheet's length moved and the sensor still
        // sees the sheet, or when the sheet never left.
        const bool ejected = library_.SI_FeedPaperOut() == SI_OK;
        // Cleared even when the eject failed, so the same scan is not ended twice.
        scanStarted_ = false;
        return ejected ? S_OK : WIA_ERROR_PAPER_JAM;
    }
    }
    return E_FAIL;
}

// The common end of both transfer loops. A failed read ends the scan without an eject and gives
// E_FAIL whatever result holds; a scan that never started passes result through; otherwise the
// sheet is fed out, and that may turn a success into a failure.
HRESULT TarvikWiaDevice::FinishScan(HRESULT result, bool readFailed, bool cancelled)
{
    if (readFailed) {
        // The sheet stays where the failure left it; the scan itself must not stay open, or the
        // library's scan lock would keep the next transfer out, and the next transfer starts
        // with the interface opened afresh.
        if (scanStarted_)
            library_.SI_EndScan();
        scanStarted_ = false;
        InterlockedExchange(&scannerFailed_, 1);
        return E_FAIL;
    }
    if (!scanStarted_)
        return result;
    const HRESULT ended = ReadImageBand(cancelled ? BandOp::Cancel : BandOp::End, nullptr, 0, 0, nullptr, nullptr);
    if (FAILED(ended)) {
        // A sheet that will not come out most likely stuck under the scan line as well: its page
        // is not kept. The library holds the failure as its last result until it is reopened.
        InterlockedExchange(&scannerFailed_, 1);
        // A jam is reported only if nothing else went wrong; an earlier failure or a cancel keeps
        // its own answer.
        if (result == S_OK && !cancelled)
            return ended;
    }
    return result;
}

HRESULT TarvikWiaDevice::SendBitmapHeader(MINIDRV_TRANSFER_CONTEXT* transfer)
{
    // The header is sent straight from the transfer buffer, so it has to fit there and be large
    // enough for the field changed below.
    if (transfer->lHeaderSize < LONG(sizeof(BITMAPINFOHEADER)) || transfer->lBufferSize < transfer->lHeaderSize)
        return E_INVALIDARG;
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(transfer->pTransferBuffer);
    // The change is made in place, so the header must be freshly filled before each call; a second
    // negation would turn the image over.
    header->biHeight = -header->biHeight;  // rows run top-down
    const HRESULT result = transfer->pIWiaMiniDrvCallBack->MiniDrvCallback(
        IT_MSG_DATA, IT_STATUS_TRANSFER_TO_CLIENT, 0, 0, transfer->lHeaderSize, transfer, 0);
    // On S_FALSE the offset stays, and the caller treats that answer as a cancel.
    if (result == S_OK)
        transfer->cbOffset += transfer->lHeaderSize;
    return result;
}

// Sends each page as a header followed by bands. All sides of a sheet belong to one scan, and once
// the loop is entered every way out leads through FinishScan.
HRESULT TarvikWiaDevice::ScanItemCB(DriverItemContext* itemContext, MINIDRV_TRANSFER_CONTEXT* transfer, BYTE* item,
                                    bool* cancelled)
{
    if (transfer->pIWiaMiniDrvCallBack == nullptr || !transfer->bTransferDataCB)
        return E_INVALIDARG;
    const LONG select = itemContext->documentHandlingSelect;
    const LONG pages = PagesOfPass(select);
    HRESULT result = S_OK;
    bool readFailed = false;
    for (LONG page = 0; page < pages && SUCCEEDED(result) && !*cancelled; ++page) {
        // Repeated for each page, because the bands of the previous side have overwritten the
        // header in the buffer.
        result = wiasGetImageInformation(item, 0, transfer);
        if (FAILED(result))
            break;
        result = SendBitmapHeader(transfer);
        if (FAILED(result))
            break;
        if (result == S_FALSE) {  // the application stopped at the header
            *cancelled = true;
            result = S_OK;
            break;
        }
        const LONG stride = itemContext->stride;
        const LONG raw = itemContext->rawBytesPerLine;
        if (stride == 0) {
            result = E_FAIL;
            break;
        }
        if (transfer->lBufferSize < stride) {
            result = E_INVALIDARG;  // a band of one row would not fit the application's buffer
            break;
        }
        // Only page 0 starts the scan; a second side is read from the scan already running.
        BandOp op = page == 0 ? BandOp::Start : BandOp::Read;
        const LONG side = SideOfPage(select, page);
        for (;;) {
            LONG got = 0;
            const HRESULT band = ReadImageBand(
                op, transfer->pTransferBuffer, BandBytes(transfer->lImageSize, stride, raw, transfer->lBufferSize),
                side, &got, itemContext);
            op = BandOp::Read;
            // This is a success code, so the FAILED test below would not catch it.
            if (band == WIA_STATUS_END_OF_MEDIA)
                break;
            if (FAILED(band)) {
                result = E_FAIL;
                readFailed = true;
                break;
            }
            // Exact, since ReadImageBand returns whole rows. It also refuses a row size of zero or
            // less, so no division by zero can get here.
            const LONG rows = got / raw;
            // For example, 3 rows of 2550 bytes become 3 rows of 2552: 7650 bytes read, 7656 sent.
            WidenRows(transfer->pTransferBuffer, rows, raw, stride);
            const LONG length = rows * stride;
            // The header counts on both sides: with a 40-byte header, a 1000-byte image, offset 40
            // and a band of 500, it is 540 of 1040, or 51.
            const LONG percent =
                Percent(double(transfer->cbOffset) + length, double(transfer->lHeaderSize) + transfer->lImageSize);
            const HRESULT answer = transfer->pIWiaMiniDrvCallBack->MiniDrvCallback(
                IT_MSG_DATA, IT_STATUS_TRANSFER_TO_CLIENT, percent, transfer->cbOffset, length, transfer, 0);
            if (answer == S_FALSE) {
                *cancelled = true;
                break;
            }
            // Not a read failure: readFailed stays false, so FinishScan still ejects the sheet.
            if (FAILED(answer)) {
                result = answer;
                break;
            }
            if (buttonEvent_.Wait(0) == 0) {
                *cancelled = true;
                break;
            }
            transfer->cbOffset += length;
        }
        if (FAILED(result))
            break;
        wiasSendEndOfPage(item, page + 1, transfer);
        // Otherwise the next side would meet the full-size test in ReadImageBand at its first read
        // and come out empty.
        itemContext->bytesReceived = 0;
        transfer->cbOffset = 0;
    }
    return FinishScan(result, readFailed, *cancelled);
}

HRESULT TarvikWiaDevice::WriteToFile(MINIDRV_TRANSFER_CONTEXT* transfer, const BYTE* data, LONG length)
{
    if (osVersion_ == kOs490) {
        DWORD written = 0;
        WriteFile(FileOf(transfer), data, DWORD(length), &written, nullptr);
        return S_OK;
    }
    // wiasWriteBufToFile takes its bytes from the transfer buffer and their number from lItemSize;
    // data is not used on this path. Callers must therefore pass pTransferBuffer as data, or the
    // two paths would write different bytes.
    transfer->lItemSize = length;
    return wiasWriteBufToFile(0, transfer);
}

// The file counterpart of ScanItemCB: bands are written to the file and the callback, if there is
// one, hears only the progress. The header goes out first with the expected height and is
// corrected once the number of rows is known.
HRESULT TarvikWiaDevice::ScanItem(DriverItemContext* itemContext, MINIDRV_TRANSFER_CONTEXT* transfer, BYTE* item,
                                  bool* cancelled)
{
    const LONG select = itemContext->documentHandlingSelect;
    const LONG pages = PagesOfPass(select);
    HRESULT result = S_OK;
    bool readFailed = false;
    for (LONG page = 0; page < pages && SUCCEEDED(result) && !*cancelled; ++page) {
        result = wiasGetImageInformation(item, 0, transfer);
        if (FAILED(result))
            break;
        if (transfer->lHeaderSize < 0 || transfer->lHeaderSize > transfer->lBufferSize) {
            result = E_INVALIDARG;
            break;
        }
        result = WriteToFile(transfer, transfer->pTransferBuffer, transfer->lHeaderSize);
        if (FAILED(result))
            break;
        transfer->cbOffset += transfer->lHeaderSize;
        const LONG stride = itemContext->stride;
        const LONG raw = itemContext->rawBytesPerLine;
        if (stride == 0) {
            result = E_FAIL;
            break;
        }
        if (transfer->lBufferSize < stride) {
            result = E_INVALIDARG;
            break;
        }
        // Counted in widened bytes, as they lie in the file, unlike bytesReceived.
        LONG remaining = transfer->lImageSize;
        LONG written = 0;
        BandOp op = page == 0 ? BandOp::Start : BandOp::Read;
        const LONG side = SideOfPage(select, page);
        for (;;) {
            LONG got = 0;
            // Near the end of the page the rest is smaller than the buffer: with 5104 bytes left
            // and a buffer of 65536, the limit is 5104.
            const LONG limit = remaining < transfer->lBufferSize ? remaining : transfer->lBufferSize;
            const HRESULT band = ReadImageBand(op, transfer->pTransferBuffer,
                                               BandBytes(transfer->lImageSize, stride, raw, limit), side, &got,
                                               itemContext);
            op = BandOp::Read;
            if (band == WIA_STATUS_END_OF_MEDIA)
                break;
            if (FAILED(band)) {
                result = E_FAIL;
                readFailed = true;
                break;
            }
            const LONG rows = got / raw;
            WidenRows(transfer->pTransferBuffer, rows, raw, stride);
            const LONG length = rows * stride;
            result = WriteToFile(transfer, transfer->pTransferBuffer, length);
            if (FAILED(result))
                break;
            remaining -= length;
            written += length;
            if (transfer->pIWiaMiniDrvCallBack != nullptr) {
                const LONG image = transfer->lImageSize;
                // A status message carries no data, hence the null transfer and zero length. With
                // 250 of 1000 bytes remaining it reports 75.
                const HRESULT answer = transfer->pIWiaMiniDrvCallBack->MiniDrvCallback(
                    IT_MSG_STATUS, IT_STATUS_TRANSFER_TO_CLIENT, Percent(double(image) - remaining, image), 0, 0,
                    nullptr, 0);
                if (answer == S_FALSE) {
                    *cancelled = true;
                    break;
                }
                if (FAILED(answer)) {
                    result = answer;
                    break;
                }
                if (buttonEvent_.Wait(0) == 0) {
                    *cancelled = true;
                    break;
                }
            }
            transfer->cbOffset += length;
        }
        // A page that was broken off needs no corrected header, since the file is emptied below.
        if (FAILED(result) || *cancelled)
            break;
        UpdateBitmapFileHeader(item, transfer, written);
        itemContext->bytesReceived = 0;
    }
    result = FinishScan(result, readFailed, *cancelled);
    // Comes after FinishScan, because a sheet that jams on its way out also turns the result into
    // a failure and costs the file its content.
    if (FAILED(result) || *cancelled)
        EmptyFile(transfer);
    return result;
}

// Corrects the height and sizes in the BMP header to the rows that really arrived, which may be
// fewer than announced. The file must be open for reading as well as writing.
HRESULT TarvikWiaDevice::UpdateBitmapFileHeader(BYTE* item, MINIDRV_TRANSFER_CONTEXT* transfer, LONG written)
{
    if (transfer->tymed != TYMED_FILE || !IsEqualGUID(transfer->guidFormatID, WiaImgFmt_BMP))
        return S_OK;
    const HANDLE file = FileOf(transfer);
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        LogError("drvAcquireItemData, SetFilePointer Failed to set file pointer to the beginning of the file");
        return E_FAIL;
    }
    BYTE header[kBitmapHeadersSize] = {};
    DWORD moved = 0;
    if (!ReadFile(file, header, sizeof header, &moved, nullptr)) {
        LogError("drvAcquireItemData, ReadFile Failed to read data file");
        return E_FAIL;
    }
    if (moved < sizeof header)
        LogError("Header was not read from the file correctly");
    LONG depth = 0;
    LONG pixels = 0;
    HRESULT result = wiasReadPropLong(item, WIA_IPA_DEPTH, &depth, nullptr, TRUE);
    if (result != S_OK) {
        LogError("drvAcquireItemData, wiasReadPropLong Failed to read WIA_IPA_DEPTH");
        return FAILED(result) ? result : E_INVALIDARG;
    }
    result = wiasReadPropLong(item, WIA_IPA_PIXELS_PER_LINE, &pixels, nullptr, TRUE);
    if (result != S_OK) {
        LogError("drvAcquireItemData, wiasReadPropLong Failed to read WIA_IPA_PIXELS_PER_LINE");
        return FAILED(result) ? result : E_INVALIDARG;
    }
    // Widened row size, worked out again from the item's properties; written bytes divided by it
    // give the rows: 25520 / 2552 = 10.
    const LONG stride = StrideBytes(pixels, depth);
    const LONG rows = stride > 0 ? written / stride : 0;
    // Copied bytewise, since the header fields lie at offsets that are not multiples of 4.
    auto put = [&](size_t offset, int32_t value) { std::memcpy(header + offset, &value, sizeof value); };
    int32_t pixelOffset;
    std::memcpy(&pixelOffset, header + 10, sizeof pixelOffset);
    // These are biHeight, biSizeImage and bfSize. Ten rows of 2552 bytes with the pixels at offset
    // 54 give -10, 25520 and 25574; the minus marks rows stored from the top down.
    put(22, -rows);
    put(34, rows * stride);
    put(2, pixelOffset + rows * stride);
    // The read moved the file position past the header, so it must go back before the header is
    // written over.
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        LogError("drvAcquireItemData, SetFilePointer Failed to set file pointer to the beginning of the file");
        return E_FAIL;
    }
    moved = 0;
    if (!WriteFile(file, header, sizeof header, &moved, nullptr) || moved < sizeof header)
        LogError("ScanItem, Header was not written to file correctly");
    SetFilePointer(file, 0, nullptr, FILE_END);  // a second side goes after the first
    return S_OK;
}

}  // namespace quarnwia
