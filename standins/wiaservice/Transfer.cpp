// Image information, the service's transfer callback and one acquisition as the service runs it.
#include <climits>

#include "sdk/wia/WiaServices.h"
#include "standins/wiaservice/Service.h"
#include "standins/wiaservice/WiaService.h"

using namespace wiaservice;

namespace {

LONG PaletteEntries(LONG depth) { return depth == 1 ? 2 : depth == 4 ? 16 : depth == 8 ? 256 : 0; }

bool IsBmp(const GUID& g) { return IsEqualGUID(g, WiaImgFmt_BMP) != 0; }
bool IsMemoryBmp(const GUID& g) { return IsEqualGUID(g, WiaImgFmt_MEMORYBMP) != 0; }

// The bitmap header of the transfer's image: file header for a BMP file, then the information
// header and a grey palette for depths that have one. Rows are bottom-up, as a plain DIB's.
void WriteHeader(const MINIDRV_TRANSFER_CONTEXT& c, BYTE* out) {
    BYTE* at = out;
    if (IsBmp(c.guidFormatID)) {
        BITMAPFILEHEADER f = {};
        f.bfType = 0x4D42;  // "BM"
        f.bfSize = static_cast<DWORD>(c.lItemSize);
        f.bfOffBits = static_cast<DWORD>(c.lHeaderSize);
        CopyMemory(at, &f, sizeof f);
        at += sizeof f;
    }
    BITMAPINFOHEADER h = {};
    h.biSize = sizeof h;
    h.biWidth = c.lWidthInPixels;
    h.biHeight = c.lLines;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(c.lDepth);
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(c.lImageSize);
    h.biXPelsPerMeter = MulDiv(c.lXRes, 10000, 254);
    h.biYPelsPerMeter = MulDiv(c.lYRes, 10000, 254);
    const LONG entries = PaletteEntries(c.lDepth);
    h.biClrUsed = static_cast<DWORD>(entries);
    CopyMemory(at, &h, sizeof h);
    at += sizeof h;
    for (LONG i = 0; i < entries; ++i) {
        const BYTE grey = static_cast<BYTE>(i * 255 / (entries - 1));
        RGBQUAD q = {grey, grey, grey, 0};
        CopyMemory(at, &q, sizeof q);
        at += sizeof q;
    }
}

HRESULT ReadLong(BYTE* context, PROPID id, LONG* value, bool mustExist) {
    *value = 0;
    HRESULT hr = wiasReadPropLong(context, id, value, nullptr, mustExist);
    return hr == S_FALSE ? S_OK : hr;
}

// The service's callback for one acquisition: checks each band against the transfer buffer and
// passes it to the application's sink.
class ServiceCallback final : public IWiaMiniDrvCallBack {
public:
    explicit ServiceCallback(WiaSvcTransfer* transfer) : transfer_(transfer) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IWiaMiniDrvCallBack)) {
            *out = static_cast<IWiaMiniDrvCallBack*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the acquiring thread's stack for the length of the transfer.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE MiniDrvCallback(LONG reason, LONG status, LONG percent, LONG offset, LONG length,
                                              PMINIDRV_TRANSFER_CONTEXT context, LONG reserved) override {
        const BYTE* data = nullptr;
        switch (reason) {
            case IT_MSG_DATA:
                if (!context || !context->pTransferBuffer || offset < 0 || length < 0 ||
                    length > context->lBufferSize)
                    return E_INVALIDARG;  // a band outside the transfer buffer
                data = context->pTransferBuffer;
                ++transfer_->dataCallbacks;
                transfer_->dataBytes += length;
                break;
            case IT_MSG_STATUS:
                ++transfer_->statusCallbacks;
                break;
            case IT_MSG_NEW_PAGE:
                ++transfer_->pages;
                break;
            default:
                break;
        }
        if (!transfer_->sink)
            return S_OK;
        return transfer_->sink->OnTransfer(reason, status, percent, offset, length, data,
                                           reason == IT_MSG_NEW_PAGE ? reserved : transfer_->pages);
    }

private:
    WiaSvcTransfer* transfer_;
};

}  // namespace

extern "C" HRESULT __stdcall wiasGetImageInformation(BYTE* wiasContext, LONG flags,
                                                    PMINIDRV_TRANSFER_CONTEXT transferContext) {
    if (!transferContext)
        return E_INVALIDARG;
    {
        Guard g(Lock());
        if (!FindItem(wiasContext))
            return E_INVALIDARG;
    }
    MINIDRV_TRANSFER_CONTEXT& c = *transferContext;
    HRESULT hr;
    if (flags & WIAS_INIT_CONTEXT) {
        if (FAILED(hr = wiasReadPropGuid(wiasContext, WIA_IPA_FORMAT, &c.guidFormatID, nullptr, TRUE)) ||
            FAILED(hr = ReadLong(wiasContext, WIA_IPA_TYMED, &c.tymed, true)))
            return hr;
    }
    if (FAILED(hr = ReadLong(wiasContext, WIA_IPA_PIXELS_PER_LINE, &c.lWidthInPixels, true)) ||
        FAILED(hr = ReadLong(wiasContext, WIA_IPA_NUMBER_OF_LINES, &c.lLines, true)) ||
        FAILED(hr = ReadLong(wiasContext, WIA_IPA_DEPTH, &c.lDepth, true)) ||
        FAILED(hr = ReadLong(wiasContext, WIA_IPS_XRES, &c.lXRes, false)) ||
        FAILED(hr = ReadLong(wiasContext, WIA_IPS_YRES, &c.lYRes, false)) ||
        FAILED(hr = ReadLong(wiasContext, WIA_IPA_COMPRESSION, &c.lCompression, false)))
        return hr;
    if (c.lWidthInPixels < 0 || c.lLines < 0 || c.lDepth <= 0 || c.lDepth > 64)
        return E_INVALIDARG;

    const long long stride = (static_cast<long long>(c.lWidthInPixels) * c.lDepth + 31) / 32 * 4;
    const long long image = stride * c.lLines;
    long long header = 0;
    if (IsBmp(c.guidFormatID))
        header = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + 4 * PaletteEntries(c.lDepth);
    else if (IsMemoryBmp(c.guidFormatID))
        header = sizeof(BITMAPINFOHEADER) + 4 * PaletteEntries(c.lDepth);
    if (image + header > LONG_MAX)
        return E_INVALIDARG;  // more than a transfer context can describe
    c.cbWidthInBytes = static_cast<LONG>(stride);
    c.lImageSize = static_cast<LONG>(image);
    c.lHeaderSize = static_cast<LONG>(header);
    c.lItemSize = static_cast<LONG>(image + header);

    if (c.pTransferBuffer && header) {
        if (c.lBufferSize < header)
            return E_INVALIDARG;  // the header does not fit the transfer buffer
        WriteHeader(c, c.pTransferBuffer);
    }
    return S_OK;
}

extern "C" HRESULT __stdcall wiasWriteBufToFile(LONG flags, PMINIDRV_TRANSFER_CONTEXT transferContext) {
    if (!transferContext)
        return E_INVALIDARG;
    const MINIDRV_TRANSFER_CONTEXT& c = *transferContext;
    HANDLE file = reinterpret_cast<HANDLE>(c.hFile);
    if (!file || file == INVALID_HANDLE_VALUE || !c.pTransferBuffer || c.lItemSize < 0 || c.lItemSize > c.lBufferSize)
        return E_INVALIDARG;
    DWORD written = 0;
    if (!WriteFile(file, c.pTransferBuffer, static_cast<DWORD>(c.lItemSize), &written, nullptr))
        return HRESULT_FROM_WIN32(GetLastError());
    return written == static_cast<DWORD>(c.lItemSize) ? S_OK : E_FAIL;
}

extern "C" HRESULT __stdcall wiasSendEndOfPage(BYTE* wiasContext, LONG pageCount,
                                              PMINIDRV_TRANSFER_CONTEXT transferContext) {
    if (!transferContext || !transferContext->pIWiaMiniDrvCallBack || pageCount < 0)
        return E_INVALIDARG;
    {
        Guard g(Lock());
        if (!FindItem(wiasContext))
            return E_INVALIDARG;
    }
    return transferContext->pIWiaMiniDrvCallBack->MiniDrvCallback(IT_MSG_NEW_PAGE, IT_STATUS_TRANSFER_TO_CLIENT, 0, 0,
                                                                  0, transferContext, pageCount);
}

WIASVC_API HRESULT WiaSvcAcquire(BYTE* context, WiaSvcTransfer* transfer) {
    if (!transfer)
        return E_INVALIDARG;
    transfer->writeResult = S_OK;
    transfer->devErrVal = 0;
    transfer->tymed = 0;
    transfer->dataCallbacks = transfer->statusCallbacks = transfer->pages = 0;
    transfer->dataBytes = transfer->fileBytes = 0;
    transfer->fileKept = FALSE;
    IWiaMiniDrv* miniDrv;
    {
        Guard g(Lock());
        ServiceItem* item = FindItem(context);
        if (!item || !item->root->initialized)
            return E_INVALIDARG;
        miniDrv = item->root->miniDrv;
    }

    MINIDRV_TRANSFER_CONTEXT c;
    ZeroMemory(&c, sizeof c);
    c.lSize = sizeof c;
    c.hFile = reinterpret_cast<LONG_PTR>(INVALID_HANDLE_VALUE);
    HRESULT hr = wiasGetImageInformation(context, WIAS_INIT_CONTEXT, &c);
    if (FAILED(hr))
        return hr;
    transfer->tymed = c.tymed;
    const bool toFile = c.tymed == TYMED_FILE || c.tymed == TYMED_MULTIPAGE_FILE;
    const bool banded = c.tymed == TYMED_CALLBACK || c.tymed == TYMED_MULTIPAGE_CALLBACK;
    if ((toFile && !transfer->fileName) || (banded && !transfer->sink) || transfer->bufferSize < 0)
        return E_INVALIDARG;

    LONG devErr = 0;
    hr = miniDrv->drvLockWiaDevice(context, 0, &devErr);
    transfer->devErrVal = devErr;
    if (FAILED(hr))
        return hr;

    BYTE* buffer = nullptr;
    ServiceCallback callback(transfer);
    hr = transfer->writeResult = miniDrv->drvWriteItemProperties(context, 0, &c, &devErr);
    transfer->devErrVal = devErr;
    if (SUCCEEDED(hr) && !transfer->driverAllocates) {
        LONG size = transfer->bufferSize;
        if (!size && FAILED(hr = ReadLong(context, WIA_IPA_MIN_BUFFER_SIZE, &size, true)))
            size = 0;
        if (SUCCEEDED(hr) && size <= 0)
            hr = E_INVALIDARG;
        if (SUCCEEDED(hr) && !(buffer = static_cast<BYTE*>(CoTaskMemAlloc(size))))
            hr = E_OUTOFMEMORY;
        if (SUCCEEDED(hr)) {
            c.pBaseBuffer = c.pTransferBuffer = buffer;
            c.lBufferSize = size;
            c.bClassDrvAllocBuf = TRUE;
        }
    }
    HANDLE file = INVALID_HANDLE_VALUE;
    if (SUCCEEDED(hr) && toFile) {
        file = CreateFileW(transfer->fileName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            hr = HRESULT_FROM_WIN32(GetLastError());
        c.hFile = reinterpret_cast<LONG_PTR>(file);
    }
    if (SUCCEEDED(hr)) {
        if (transfer->sink)
            c.pIWiaMiniDrvCallBack = &callback;
        c.bTransferDataCB = banded;
        hr = miniDrv->drvAcquireItemData(context, 0, &c, &devErr);
        transfer->devErrVal = devErr;
    }
    if (file != INVALID_HANDLE_VALUE) {
        LARGE_INTEGER size;
        if (GetFileSizeEx(file, &size))
            transfer->fileBytes = static_cast<LONG>(size.QuadPart);
        CloseHandle(file);
        // Only a whole page stays: a cancelled or failed transfer leaves no file behind.
        transfer->fileKept = hr == S_OK || !DeleteFileW(transfer->fileName);
    }
    CoTaskMemFree(buffer);
    miniDrv->drvUnLockWiaDevice(context, 0, &devErr);
    return hr;
}
