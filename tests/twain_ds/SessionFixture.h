// A data source session over a scanner of the test's own: a page of known rows, the library's
// load and the interface's open answering as a case sets them, and every window recorded.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "twain/ds/DataSource.h"
#include "twain/ds/Fix32.h"
#include "twain/ds/ScanPipeline.h"

namespace quarn::twain::test {

// The byte of row r, column c of the fake page.
inline uint8_t PageByte(int row, int column) { return uint8_t(row * 7 + column * 3 + 1); }

class FakeScanner : public ScannerLink {
public:
    bool found = true;
    LoadResult loadResult = LoadResult::Loaded;
    int32_t openResult = 0;
    int32_t startScan = 1;
    bool loaded = false;
    int width = 850, height = 40;  // pixels and lines of the page at the settings' resolution
    int16_t endOfPageAt = 0;       // with detection on, the scanner's end comes after this many lines
    bool readFails = false;
    int32_t ejectResult = 1;  // 0: the sheet does not leave (a jam)
    int paper = 1;
    int calibrationNeeded = 0;
    int calibrateResult = 1;
    int calls_after_unload = 0;
    int cleans = 0, feeds = 0, endScans = 0, ejects = 0, closes = 0;
    std::vector<int32_t> resolutions{75, 100, 150, 200, 300, 400, 500, 600};
    int lastEopAdjust = 0;
    ScanSettings lastStarted{};

    int bytesPerRow = 0;
    int rowsDone = 0;
    bool scanning = false;

    bool LibraryFound() override { return found; }
    LoadResult Load() override
    {
        loaded = loadResult == LoadResult::Loaded;
        return loadResult;
    }
    void Unload() override { loaded = false; }
    bool IsLoaded() const override { return loaded; }
    int32_t OpenInterface(const char*) override { return Touch(), openResult; }
    int32_t CloseInterface() override { return Touch(), ++closes, 0; }
    int32_t StartScan() override { return Touch(), startScan; }
    int BitsOf(const ScanSettings* s) const { return s->mode == 4 ? 24 : s->mode == 1 ? 8 : 1; }
    int32_t GetPageDimension(const ScanSettings*, int32_t* w, int32_t* h) override
    {
        Touch();
        if (openResult != 0) return 0;
        *w = width;
        *h = height;
        return 1;
    }
    int32_t StartScanPage(const ScanSettings* s, int32_t*, int32_t*) override
    {
        Touch();
        lastStarted = *s;
        bytesPerRow = (width * BitsOf(s) + 7) / 8;
        rowsDone = 0;
        scanning = true;
        return 1;
    }
    int16_t GetImageBlock(uint8_t* buffer, int16_t lines, int16_t* end, int32_t) override
    {
        Touch();
        *end = 0;
        if (readFails || !scanning) return -1;
        int limit = endOfPageAt > 0 ? endOfPageAt : height;
        int n = std::min<int>(lines, limit - rowsDone);
        if (n < 0) n = 0;
        int stride = (bytesPerRow + 3) & ~3;
        for (int r = 0; r < n; ++r) {
            std::memset(buffer + r * stride, 0, stride);
            for (int c = 0; c < bytesPerRow; ++c) buffer[r * stride + c] = PageByte(rowsDone + r, c);
        }
        rowsDone += n;
        if (endOfPageAt > 0 && rowsDone >= endOfPageAt) *end = 1;
        return int16_t(n);
    }
    int32_t EndScanPage() override { return Touch(), scanning = false, ++endScans, 0; }
    int32_t FeedPage() override { return Touch(), ++ejects, ejectResult; }
    int32_t IsPaperOn() override { return Touch(), paper; }
    int32_t IsCalibrationNeeded() override { return Touch(), calibrationNeeded; }
    int32_t CalibrateScanner() override { return Touch(), calibrateResult; }
    int32_t Clean() override { return Touch(), ++cleans, 1; }
    int8_t FeedOn() override { return Touch(), ++feeds, 1; }
    bool GetResolutionList(std::vector<int32_t>& dpis) override
    {
        Touch();
        dpis = resolutions;
        return true;
    }
    int32_t SetEopAdjust(int32_t value) override { return Touch(), lastEopAdjust = value, 0; }

private:
    // Any call while unloaded would be a call into a freed library.
    void Touch()
    {
        if (!loaded) ++calls_after_unload;
    }
};

class RecordingUi : public SessionUi {
public:
    std::vector<std::string> messages;
    int sheetResult = -1;
    bool preScanOk = true;
    bool flowResult = true;
    int flows = 0;
    void Message(HWND, const std::string& text, UINT) override { messages.push_back(text); }
    bool PreScanCheck(HWND) override { return preScanOk; }
    bool RunCalibrationFlow(Flow) override { return ++flows, flowResult; }
    int RunSheet(HWND, int) override { return sheetResult; }
    ProgressWindow* OpenProgress(HWND, int, int, int) override { return nullptr; }
    void CloseProgress(ProgressWindow*) override {}
};

class RecordingDsm : public DsmCallback {
public:
    std::vector<TW_UINT16> messages;
    TW_UINT16 CallDsmEntry(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF) override
    {
        if (dat == DAT_NULL) messages.push_back(msg);
        return TWRC_SUCCESS;
    }
};

class SessionTest : public ::testing::Test {
public:
    SessionTest() : pipeline(scanner, ui), ds(app, scanner, ui, pipeline, dsm)
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        folder = std::string(temp) + "twain_ds_tests\\";
        CreateDirectoryA(folder.c_str(), nullptr);
        DeleteFileA((folder + "QUARN.INI").c_str());
        ds.SetSettingsFolder(folder.c_str());
        std::strcpy(appId.ProductName, "Test Application 2");
    }

    TW_UINT16 Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) { return ds.Entry(&appId, dg, dat, msg, data); }
    TW_UINT16 Status()
    {
        TW_STATUS s{};
        Call(DG_CONTROL, DAT_STATUS, MSG_GET, &s);
        return s.ConditionCode;
    }
    TW_UINT16 Open()
    {
        TW_IDENTITY source{};
        source.Id = 7;
        return Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source);
    }
    TW_UINT16 Enable(bool showUi = false, bool uiOnly = false)
    {
        TW_USERINTERFACE u{TW_BOOL(showUi), 0, window};
        return Call(DG_CONTROL, DAT_USERINTERFACE, uiOnly ? MSG_ENABLEDSUIONLY : MSG_ENABLEDS, &u);
    }
    TW_UINT16 Native(TW_HANDLE* h) { return Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, h); }
    // Brings a fresh session to a state from 3 to 7 by the ordinary path.
    void ToState(int state)
    {
        if (state >= 4) {
            ASSERT_EQ(Open(), TWRC_SUCCESS);
        }
        if (state == 5) {
            ui.sheetResult = -1;
            ASSERT_EQ(Enable(true), TWRC_SUCCESS);
        }
        if (state >= 6) {
            ASSERT_EQ(Enable(false), TWRC_SUCCESS);
        }
        if (state == 7) {
            TW_HANDLE h = nullptr;
            ASSERT_EQ(Native(&h), TWRC_XFERDONE);
            GlobalFree(h);
        }
        ASSERT_EQ(ds.State(), state);
        Status();
    }

    // Capability helpers: a container of the application's, freed after the call.
    static TW_HANDLE OneValue(TW_UINT16 type, uint32_t item)
    {
        TW_HANDLE h = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
        auto* one = static_cast<TW_ONEVALUE*>(GlobalLock(h));
        one->ItemType = type;
        one->Item = item;
        GlobalUnlock(h);
        return h;
    }
    static TW_HANDLE Enumeration(TW_UINT16 type, const std::vector<uint32_t>& items, uint32_t current, size_t extraItems = 0)
    {
        bool wide = type == TWTY_FIX32 || type == TWTY_INT32 || type == TWTY_UINT32;
        size_t itemSize = wide ? 4 : 2;
        TW_HANDLE h = GlobalAlloc(GHND, 14 + itemSize * (items.size() + extraItems));
        auto* e = static_cast<TW_ENUMERATION*>(GlobalLock(h));
        e->ItemType = type;
        e->NumItems = TW_UINT32(items.size());
        e->CurrentIndex = current;
        for (size_t i = 0; i < items.size(); ++i) {
            if (wide) std::memcpy(e->ItemList + 4 * i, &items[i], 4);
            else {
                uint16_t v = uint16_t(items[i]);
                std::memcpy(e->ItemList + 2 * i, &v, 2);
            }
        }
        GlobalUnlock(h);
        return h;
    }
    static TW_HANDLE Range(uint32_t min, uint32_t max, uint32_t step, uint32_t current)
    {
        TW_HANDLE h = GlobalAlloc(GHND, sizeof(TW_RANGE));
        auto* r = static_cast<TW_RANGE*>(GlobalLock(h));
        r->ItemType = TWTY_FIX32;
        r->MinValue = min;
        r->MaxValue = max;
        r->StepSize = step;
        r->CurrentValue = current;
        GlobalUnlock(h);
        return h;
    }
    static uint32_t Fix(double x) { return Fix32Bits(FloatToFix32(x)); }
    TW_UINT16 Set(TW_UINT16 cap, TW_UINT16 conType, TW_HANDLE container)
    {
        TW_CAPABILITY c{cap, conType, container};
        TW_UINT16 rc = Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c);
        GlobalFree(container);
        return rc;
    }
    TW_UINT16 SetOne(TW_UINT16 cap, TW_UINT16 type, uint32_t item) { return Set(cap, TWON_ONEVALUE, OneValue(type, item)); }

    // The answer of a MSG_GET-like message: the container's type and its bytes.
    struct Answer {
        TW_UINT16 rc = 0;
        TW_UINT16 conType = 0;
        std::vector<uint8_t> bytes;
        const TW_ONEVALUE& One() const { return *reinterpret_cast<const TW_ONEVALUE*>(bytes.data()); }
        const TW_ENUMERATION& Enum() const { return *reinterpret_cast<const TW_ENUMERATION*>(bytes.data()); }
        const TW_RANGE& Range() const { return *reinterpret_cast<const TW_RANGE*>(bytes.data()); }
        uint32_t EnumItem(size_t i) const
        {
            uint32_t v = 0;
            const TW_ENUMERATION& e = Enum();
            bool wide = e.ItemType == TWTY_FIX32;
            std::memcpy(&v, bytes.data() + 14 + i * (wide ? 4 : 2), wide ? 4 : 2);
            return v;
        }
    };
    Answer Get(TW_UINT16 cap, TW_UINT16 msg = MSG_GET)
    {
        TW_CAPABILITY c{cap, TWON_DONTCARE16, nullptr};
        Answer a;
        a.rc = Call(DG_CONTROL, DAT_CAPABILITY, msg, &c);
        a.conType = c.ConType;
        if (c.hContainer) {
            SIZE_T n = GlobalSize(c.hContainer);
            auto* p = static_cast<uint8_t*>(GlobalLock(c.hContainer));
            a.bytes.assign(p, p + n);
            GlobalUnlock(c.hContainer);
            GlobalFree(c.hContainer);
        }
        return a;
    }
    double GetFix(TW_UINT16 cap, TW_UINT16 msg = MSG_GETCURRENT)
    {
        Answer a = Get(cap, msg);
        return Fix32ToFloat(Fix32FromBits(a.One().Item));
    }

    CWinAppBase app;
    FakeScanner scanner;
    RecordingUi ui;
    ScanPipeline pipeline;
    RecordingDsm dsm;
    DataSource ds;
    TW_IDENTITY appId{};
    HWND window = nullptr;
    std::string folder;
};

}  // namespace quarn::twain::test
