// Image information, file writes, page ends and whole acquisitions through the service side.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/wiaservice/FakeMiniDrv.h"

using namespace wiasvctest;

namespace {

// What an application receives: the item's bytes at their offsets, and the page ends.
class CollectingSink : public WiaSvcTransferSink {
public:
    // Data is placed by its offset and not simply appended, so a band sent to the wrong place
    // shows up in the bytes. The buffer grows to the furthest end seen, and a gap would read as
    // zeros.
    HRESULT STDMETHODCALLTYPE OnTransfer(LONG message, LONG, LONG percent, LONG offset, LONG length, const BYTE* data,
                                         LONG pageCount) override {
        if (message == IT_MSG_DATA) {
            if (bytes.size() < static_cast<size_t>(offset + length))
                bytes.resize(offset + length);
            std::memcpy(bytes.data() + offset, data, length);
            ++bands;
            // Checked after the band has been stored and counted, so the band that cancels is
            // still part of what was received. S_FALSE is the application's way to cancel.
            if (cancelAtBand && bands == cancelAtBand)
                return S_FALSE;
        } else if (message == IT_MSG_NEW_PAGE) {
            pageCounts.push_back(pageCount);
        } else if (message == IT_MSG_STATUS) {
            percents.push_back(percent);
        }
        return S_OK;
    }
    std::vector<BYTE> bytes;
    std::vector<LONG> pageCounts, percents;
    // Counts data messages, so the header sent ahead of the rows is one of them.
    int bands = 0;
    // Zero means no cancelling. Set it before the acquisition starts.
    int cancelAtBand = 0;
};

class Transfers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(device_.initResult, S_OK);
        ASSERT_NE(device_.feeder, nullptr);
    }
    // The geometry a minidriver's validation would leave.
    void Geometry(LONG pixels, LONG lines, LONG depth, const GUID& format, LONG tymed) {
        // Image information is worked out from these properties, and the last one also picks file
        // or memory transfer. Call this before asking for either.
        wiasWritePropLong(device_.feeder, WIA_IPA_PIXELS_PER_LINE, pixels);
        wiasWritePropLong(device_.feeder, WIA_IPA_NUMBER_OF_LINES, lines);
        wiasWritePropLong(device_.feeder, WIA_IPA_DEPTH, depth);
        wiasWritePropGuid(device_.feeder, WIA_IPA_FORMAT, format);
        wiasWritePropLong(device_.feeder, WIA_IPA_TYMED, tymed);
    }
    // A minidriver's page: the header the service wrote into the buffer, then bands of whole
    // rows whose bytes are their row number, then the page end.
    HRESULT SendPage(BYTE* context, PMINIDRV_TRANSFER_CONTEXT t, LONG rowsPerBand) {
        // The service has already set up the context during an acquisition, hence 0 here instead
        // of WIAS_INIT_CONTEXT. Afterwards the header is at the start of the transfer buffer.
        HRESULT hr = wiasGetImageInformation(context, 0, t);
        if (FAILED(hr))
            return hr;
        const bool file = t->tymed == TYMED_FILE;
        // Position within the item, header included. The callback needs it; a file write just
        // continues where the last one ended.
        LONG offset = 0;
        auto send = [&](LONG length) -> HRESULT {
            if (file) {
                // wiasWriteBufToFile takes its length from lItemSize, so the field is reused for
                // each piece and no longer holds the size of the whole item afterwards.
                t->lItemSize = length;
                return wiasWriteBufToFile(0, t);
            }
            HRESULT r = t->pIWiaMiniDrvCallBack->MiniDrvCallback(IT_MSG_DATA, IT_STATUS_TRANSFER_TO_CLIENT, 0, offset,
                                                                 length, t, 0);
            offset += length;
            return r;
        };
        // The header has to leave first, because the first band overwrites it in the same buffer.
        // The test is for S_OK and not FAILED, since a cancel arrives as S_FALSE, a success code.
        if ((hr = send(t->lHeaderSize)) != S_OK)
            return hr;
        for (LONG row = 0; row < t->lLines; row += rowsPerBand) {
            // The last band may be shorter: 100 rows in bands of 7 make 14 full bands and one of 2
            // rows.
            const LONG rows = row + rowsPerBand <= t->lLines ? rowsPerBand : t->lLines - row;
            // The whole band must fit the transfer buffer. With 65536 bytes and rows of 2552, 25
            // rows (63800) fit and 26 (66352) do not.
            for (LONG r = 0; r < rows; ++r)
                std::memset(t->pTransferBuffer + r * t->cbWidthInBytes, row + r, t->cbWidthInBytes);
            if ((hr = send(rows * t->cbWidthInBytes)) != S_OK)
                return hr;
        }
        // A page end travels through the callback, which a file transfer without a sink does not
        // have.
        return file ? S_OK : wiasSendEndOfPage(context, 1, t);
    }
    std::wstring TempFile(const wchar_t* name) {
        wchar_t dir[MAX_PATH];
        GetTempPathW(MAX_PATH, dir);
        // GetTempPathW ends its result with a backslash, so the name follows directly. The process
        // ID keeps test runs side by side from sharing a file.
        std::wstring path = std::wstring(dir) + name + std::to_wstring(GetCurrentProcessId()) + L".bmp";
        // Removes what an earlier run may have left, so a file found later was made by this test.
        DeleteFileW(path.c_str());
        return path;
    }
    static std::vector<BYTE> Contents(const std::wstring& path) {
        std::vector<BYTE> out;
        // Opening fails while another handle still has the file open for writing, so close the
        // writer first. A file that can't be opened and an empty one both give an empty vector.
        HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE)
            return out;
        out.resize(GetFileSize(f, nullptr));
        DWORD read = 0;
        if (!out.empty())
            ReadFile(f, out.data(), static_cast<DWORD>(out.size()), &read, nullptr);
        CloseHandle(f);
        return out;
    }

    // Declared before device_, which is built on it: members are constructed in this order and
    // destroyed in reverse, so the driver outlives the device.
    FakeMiniDrv driver_;
    FakeDevice device_{driver_};
    // Starts as S_OK so that the test expecting an error here also fails if its acquisition code
    // never ran.
    HRESULT noCallback_ = S_OK;
};

// Rows are padded to four bytes: 850 pixels of 24 bits are 2550 bytes, widened to 2552; 850 pixels
// of 1 bit need 107 bytes, widened to 108. The header is 40 bytes, plus 14 for the file header of
// a BMP, plus 4 for each palette colour: 256 at 8 bits, 2 at 1 bit.
TEST_F(Transfers, ImageInformationFollowsTheItemsGeometryAndFormat) {
    struct Row {
        const char* what;
        LONG pixels, depth;
        GUID format;
        LONG stride, header;
    } rows[] = {
        {"colour, rows widened to four bytes", 850, 24, WiaImgFmt_BMP, 2552, 54},
        {"colour, rows already whole", 800, 24, WiaImgFmt_BMP, 2400, 54},
        {"grey with its palette", 850, 8, WiaImgFmt_BMP, 852, 54 + 1024},
        {"line art with its palette", 850, 1, WiaImgFmt_BMP, 108, 54 + 8},
        {"colour in memory: no file header", 850, 24, WiaImgFmt_MEMORYBMP, 2552, 40},
        {"grey in memory", 850, 8, WiaImgFmt_MEMORYBMP, 852, 40 + 1024},
    };
    for (const Row& r : rows) {
        // The medium stays TYMED_FILE for the memory format too, so the file header is seen to
        // depend on the format alone.
        Geometry(r.pixels, 100, r.depth, r.format, TYMED_FILE);
        // Larger than the biggest header here, 1078 bytes. The 0xEE filling is what shows later
        // whether anything was written past the header.
        std::vector<BYTE> buffer(4096, 0xEE);
        MINIDRV_TRANSFER_CONTEXT c;
        ZeroMemory(&c, sizeof c);
        c.pTransferBuffer = buffer.data();
        c.lBufferSize = static_cast<LONG>(buffer.size());
        ASSERT_EQ(wiasGetImageInformation(device_.feeder, WIAS_INIT_CONTEXT, &c), S_OK) << r.what;
        EXPECT_EQ(c.cbWidthInBytes, r.stride) << r.what;
        EXPECT_EQ(c.lHeaderSize, r.header) << r.what;
        EXPECT_EQ(c.lImageSize, r.stride * 100) << r.what;
        EXPECT_EQ(c.lItemSize, r.header + r.stride * 100) << r.what;
        EXPECT_EQ(c.lWidthInPixels, r.pixels) << r.what;
        EXPECT_EQ(c.lDepth, r.depth) << r.what;
        EXPECT_EQ(c.lXRes, 300) << r.what;
        EXPECT_EQ(c.tymed, TYMED_FILE) << r.what;
        EXPECT_TRUE(IsEqualGUID(c.guidFormatID, r.format)) << r.what;

        const bool file = IsEqualGUID(r.format, WiaImgFmt_BMP);
        const BYTE* info = buffer.data() + (file ? sizeof(BITMAPFILEHEADER) : 0);
        if (file) {
            BITMAPFILEHEADER f;
            // Copied out rather than read through a cast pointer, because the info header at
            // offset 14 is not aligned for its type.
            std::memcpy(&f, buffer.data(), sizeof f);
            // The letters "BM" read as a little-endian word.
            EXPECT_EQ(f.bfType, 0x4D42) << r.what;
            EXPECT_EQ(LONG(f.bfSize), c.lItemSize) << r.what;
            EXPECT_EQ(LONG(f.bfOffBits), r.header) << r.what;
        }
        BITMAPINFOHEADER h;
        std::memcpy(&h, info, sizeof h);
        EXPECT_EQ(h.biSize, sizeof h) << r.what;
        EXPECT_EQ(h.biWidth, r.pixels) << r.what;
        EXPECT_EQ(h.biHeight, 100) << r.what << ": bottom-up, as the service writes it";
        EXPECT_EQ(h.biBitCount, r.depth) << r.what;
        EXPECT_EQ(LONG(h.biSizeImage), c.lImageSize) << r.what;
        if (r.depth <= 8) {
            // The last palette entry: 4 * 255 = 1020 bytes into the palette at 8 bits, 4 bytes at
            // 1 bit.
            const BYTE* last = info + sizeof h + 4 * ((1 << r.depth) - 1);
            EXPECT_EQ(last[0], 255) << r.what << ": the palette runs black to white";
            EXPECT_EQ(info[sizeof h], 0) << r.what;
        }
        EXPECT_EQ(buffer[r.header], 0xEE) << r.what << ": nothing written past the header";
    }
}

// An 8-bit BMP header takes 54 + 1024 = 1078 bytes and the buffer has 100. The refusal must come
// before any writing, so the first byte is still 0xEE.
TEST_F(Transfers, ImageInformationRefusesAHeaderLargerThanTheBuffer) {
    Geometry(850, 100, 8, WiaImgFmt_BMP, TYMED_FILE);
    std::vector<BYTE> buffer(100, 0xEE);
    MINIDRV_TRANSFER_CONTEXT c;
    ZeroMemory(&c, sizeof c);
    c.pTransferBuffer = buffer.data();
    c.lBufferSize = 100;
    EXPECT_EQ(wiasGetImageInformation(device_.feeder, WIAS_INIT_CONTEXT, &c), E_INVALIDARG);
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(wiasGetImageInformation(device_.feeder, 0, nullptr), E_INVALIDARG);
}

TEST_F(Transfers, WriteBufToFileWritesTheItemSizeFromTheBuffer) {
    const std::wstring path = TempFile(L"wiasvc-buf");
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    BYTE buffer[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    MINIDRV_TRANSFER_CONTEXT c;
    ZeroMemory(&c, sizeof c);
    c.hFile = reinterpret_cast<LONG_PTR>(file);
    c.pTransferBuffer = buffer;
    c.lBufferSize = 16;
    c.lItemSize = 5;
    EXPECT_EQ(wiasWriteBufToFile(0, &c), S_OK);
    // One more than lBufferSize. This refusal and the next must write nothing, as the file is
    // later expected to hold just the first five bytes.
    c.lItemSize = 17;
    EXPECT_EQ(wiasWriteBufToFile(0, &c), E_INVALIDARG) << "more than the buffer holds";
    c.lItemSize = -1;
    EXPECT_EQ(wiasWriteBufToFile(0, &c), E_INVALIDARG);
    CloseHandle(file);
    EXPECT_EQ(Contents(path), (std::vector<BYTE>{1, 2, 3, 4, 5}));
    // Back to a good size, so the invalid handle is the one thing left to refuse.
    c.lItemSize = 5;
    c.hFile = reinterpret_cast<LONG_PTR>(INVALID_HANDLE_VALUE);
    EXPECT_EQ(wiasWriteBufToFile(0, &c), E_INVALIDARG);
    DeleteFileW(path.c_str());
}

TEST_F(Transfers, AMemoryTransferDeliversHeaderAndBandsInOrderAndThePageEnd) {
    Geometry(850, 100, 24, WiaImgFmt_MEMORYBMP, TYMED_CALLBACK);
    // Stored now and run inside WiaSvcAcquire. It captures by reference, so what it uses has to
    // live until that call returns.
    driver_.acquire = [&](BYTE* context, PMINIDRV_TRANSFER_CONTEXT t) { return SendPage(context, t, 7); };
    CollectingSink sink;
    WiaSvcTransfer transfer = {};
    transfer.sink = &sink;
    ASSERT_EQ(WiaSvcAcquire(device_.feeder, &transfer), S_OK);
    EXPECT_EQ(driver_.locks, 1);
    EXPECT_EQ(driver_.unlocks, 1);
    EXPECT_EQ(driver_.writeCalls, 1) << "the settings are written before the acquisition";
    EXPECT_EQ(transfer.tymed, TYMED_CALLBACK);
    ASSERT_EQ(sink.bytes.size(), size_t(40 + 2552 * 100));
    BITMAPINFOHEADER h;
    std::memcpy(&h, sink.bytes.data(), sizeof h);
    EXPECT_EQ(h.biWidth, 850);
    // Both sides of the first band boundary (rows 6 and 7) and both ends of the image. An offset
    // error between bands would put the wrong row number there.
    for (LONG row : {0, 6, 7, 99})
        EXPECT_EQ(sink.bytes[40 + row * 2552 + 100], BYTE(row)) << "row " << row;
    // The header, then 15 bands of rows.
    EXPECT_EQ(sink.bands, 1 + 15);
    EXPECT_EQ(transfer.dataCallbacks, 16);
    EXPECT_EQ(transfer.dataBytes, LONG(sink.bytes.size()));
    EXPECT_EQ(sink.pageCounts, (std::vector<LONG>{1}));
    EXPECT_EQ(transfer.pages, 1);
    // transfer.bufferSize was left at zero, so the size comes from the item.
    EXPECT_EQ(driver_.lastTransfer.lBufferSize, 65536) << "the item's Buffer Size";
    EXPECT_TRUE(driver_.lastTransfer.bClassDrvAllocBuf);
    EXPECT_TRUE(driver_.lastTransfer.bTransferDataCB);
}

TEST_F(Transfers, ABandLargerThanTheTransferBufferIsRefused) {
    Geometry(850, 100, 24, WiaImgFmt_MEMORYBMP, TYMED_CALLBACK);
    HRESULT answer = S_OK;
    driver_.acquire = [&](BYTE*, PMINIDRV_TRANSFER_CONTEXT t) {
        // Asks for one byte more than the buffer holds. The answer is kept to check that the
        // minidriver itself sees the refusal, not just the caller of WiaSvcAcquire.
        answer = t->pIWiaMiniDrvCallBack->MiniDrvCallback(IT_MSG_DATA, IT_STATUS_TRANSFER_TO_CLIENT, 0, 0,
                                                          t->lBufferSize + 1, t, 0);
        return answer;
    };
    CollectingSink sink;
    WiaSvcTransfer transfer = {};
    transfer.sink = &sink;
    transfer.bufferSize = 4096;
    EXPECT_EQ(WiaSvcAcquire(device_.feeder, &transfer), E_INVALIDARG);
    EXPECT_EQ(answer, E_INVALIDARG);
    EXPECT_EQ(sink.bands, 0) << "nothing reached the application";
    // The device is unlocked even though the acquisition failed.
    EXPECT_EQ(driver_.unlocks, 1);
}

TEST_F(Transfers, TheApplicationCancelsThroughItsAnswer) {
    Geometry(850, 100, 24, WiaImgFmt_MEMORYBMP, TYMED_CALLBACK);
    HRESULT seen = S_OK;
    driver_.acquire = [&](BYTE* context, PMINIDRV_TRANSFER_CONTEXT t) { return seen = SendPage(context, t, 10); };
    CollectingSink sink;
    // The header is band 1, rows 0 to 9 are band 2 and rows 10 to 19 are band 3. SendPage stops
    // there and sends no page end.
    sink.cancelAtBand = 3;
    WiaSvcTransfer transfer = {};
    transfer.sink = &sink;
    EXPECT_EQ(WiaSvcAcquire(device_.feeder, &transfer), S_FALSE);
    EXPECT_EQ(seen, S_FALSE) << "the minidriver's callback returned the application's answer";
    EXPECT_EQ(sink.bands, 3);
}

TEST_F(Transfers, AFileTransferLeavesTheWholeFile) {
    Geometry(850, 100, 24, WiaImgFmt_BMP, TYMED_FILE);
    driver_.acquire = [&](BYTE* context, PMINIDRV_TRANSFER_CONTEXT t) { return SendPage(context, t, 20); };
    const std::wstring path = TempFile(L"wiasvc-page");
    WiaSvcTransfer transfer = {};
    transfer.fileName = path.c_str();
    ASSERT_EQ(WiaSvcAcquire(device_.feeder, &transfer), S_OK);
    EXPECT_TRUE(transfer.fileKept);
    const std::vector<BYTE> bytes = Contents(path);
    ASSERT_EQ(bytes.size(), size_t(54 + 2552 * 100));
    EXPECT_EQ(transfer.fileBytes, LONG(bytes.size()));
    EXPECT_EQ(bytes[0], 'B');
    // The first byte of row 99, the last one, so the file is complete and its rows are in the
    // order they were sent.
    EXPECT_EQ(bytes[54 + 99 * 2552], 99);
    EXPECT_EQ(driver_.lastTransfer.pIWiaMiniDrvCallBack, nullptr) << "no sink, no callback";
    EXPECT_FALSE(driver_.lastTransfer.bTransferDataCB);
    DeleteFileW(path.c_str());
}

// The minidriver writes the complete page and then reports each result in turn. The result decides
// whether the file stays, not how much was written, and S_FALSE counts as not finished although it
// is a success code.
TEST_F(Transfers, AFailedOrCancelledFileTransferLeavesNoFile) {
    Geometry(850, 100, 24, WiaImgFmt_BMP, TYMED_FILE);
    for (HRESULT end : {S_FALSE, E_FAIL, HRESULT(0x80210003)}) {
        driver_.acquire = [&](BYTE* context, PMINIDRV_TRANSFER_CONTEXT t) {
            SendPage(context, t, 20);
            return end;
        };
        const std::wstring path = TempFile(L"wiasvc-partial");
        WiaSvcTransfer transfer = {};
        transfer.fileName = path.c_str();
        EXPECT_EQ(WiaSvcAcquire(device_.feeder, &transfer), end);
        EXPECT_FALSE(transfer.fileKept) << std::hex << end;
        EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << std::hex << end;
        EXPECT_EQ(transfer.fileBytes, LONG(54 + 2552 * 100)) << "the size it had when it was taken away";
    }
}

// Both refusals must come before the device is locked or the minidriver is called, which the two
// zero counters at the end confirm.
TEST_F(Transfers, AcquisitionNeedsWhatItsMediaTypeNeeds) {
    Geometry(850, 100, 24, WiaImgFmt_BMP, TYMED_FILE);
    WiaSvcTransfer transfer = {};
    EXPECT_EQ(WiaSvcAcquire(device_.feeder, &transfer), E_INVALIDARG) << "a file transfer without a file name";
    Geometry(850, 100, 24, WiaImgFmt_MEMORYBMP, TYMED_CALLBACK);
    EXPECT_EQ(WiaSvcAcquire(device_.feeder, &transfer), E_INVALIDARG) << "a memory transfer without a sink";
    EXPECT_EQ(driver_.acquireCalls, 0);
    EXPECT_EQ(driver_.locks, 0);
}

TEST_F(Transfers, EndOfPageReachesTheCallbackWithThePageCount) {
    CollectingSink sink;
    WiaSvcTransfer transfer = {};
    transfer.sink = &sink;
    Geometry(850, 10, 24, WiaImgFmt_MEMORYBMP, TYMED_CALLBACK);
    // Sends page ends without any image data. The first two results decide what the acquisition
    // returns; the third is kept apart because it is meant to fail.
    driver_.acquire = [&](BYTE* context, PMINIDRV_TRANSFER_CONTEXT t) {
        HRESULT hr = wiasSendEndOfPage(context, 1, t);
        if (SUCCEEDED(hr))
            hr = wiasSendEndOfPage(context, 2, t);
        IWiaMiniDrvCallBack* callback = t->pIWiaMiniDrvCallBack;
        t->pIWiaMiniDrvCallBack = nullptr;
        noCallback_ = wiasSendEndOfPage(context, 3, t);
        // Put back so that the service gets its context back as it handed it over.
        t->pIWiaMiniDrvCallBack = callback;
        return hr;
    };
    ASSERT_EQ(WiaSvcAcquire(device_.feeder, &transfer), S_OK);
    // The third page end, sent without a callback, must not appear here.
    EXPECT_EQ(sink.pageCounts, (std::vector<LONG>{1, 2}));
    EXPECT_EQ(noCallback_, E_INVALIDARG);
}

}  // namespace
