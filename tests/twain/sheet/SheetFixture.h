// The data source's session with its real sheet over a scanner of the test's own: the session
// opened for an application, an owner window standing for the application's, and the settings
// file in a folder of the test's.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "client/text/LocalizedStringTable.h"
#include "tests/twain/sheet/SheetDriver.h"
#include "tests/twain_ds/SessionFixture.h"
#include "twain/settings/Settings.h"
#include "twain/sheet/MainPage.h"
#include "twain/sheet/ScanSheet.h"
#include "twain/sheet/SheetUi.h"

namespace quarn::twain::test {

template <class Scanner>
class SheetTestOf : public ::testing::Test {
protected:
    SheetTestOf() : ui(scanner), pipeline(scanner, ui), ds(app, scanner, ui, pipeline, dsm)
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        // One folder per process: the cases run as processes of their own, side by side.
        folder = std::string(temp) + "twain_sheet_tests-" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(folder.c_str(), nullptr);
        DeleteFileA((folder + "QUARN.INI").c_str());
        ds.SetSettingsFolder(folder.c_str());
        ui.SetHost(&ds);
        std::strcpy(appId.ProductName, "Test Application 3");
        owner = CreateWindowExA(0, "STATIC", "application", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200, nullptr,
                                nullptr, nullptr, nullptr);
    }
    ~SheetTestOf() override
    {
        if (IsWindow(owner)) DestroyWindow(owner);
        SetCurrentLanguage(UI_LANGUAGE_ENGLISH);
        DeleteFileA(Ini().c_str());
        RemoveDirectoryA(folder.c_str());
    }
    void SetUp() override
    {
        SetCurrentLanguage(UI_LANGUAGE_ENGLISH);
        CMainPage::ForgetLastSlider();
        TW_IDENTITY source{};
        source.Id = 7;
        ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
        // The open reads the language from the file; the cases choose theirs.
        SetCurrentLanguage(UI_LANGUAGE_ENGLISH);
    }

    TW_UINT16 Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) { return ds.Entry(&appId, dg, dat, msg, data); }

    std::string Ini() const { return folder + "QUARN.INI"; }
    int IniInt(const char* section, const char* key, int fallback = -12345) const
    {
        return int(GetPrivateProfileIntA(section, key, fallback, Ini().c_str()));
    }

    // Runs a sheet over the session on the given page while the driver plays the steps; the
    // owner must be usable again afterwards, and no window of the sheet may remain.
    int Run(int firstPage, std::vector<SheetDriver::Step> steps)
    {
        CScanSheet sheet(ds, owner, firstPage);
        SheetDriver driver(std::move(steps));
        int result = sheet.DoModal();
        EXPECT_FALSE(driver.GaveUp()) << "the sheet was left after step " << driver.StepsDone();
        EXPECT_TRUE(IsWindowEnabled(owner)) << "the application's window stays disabled";
        EXPECT_EQ(SheetDriver::Front(), nullptr) << "a window of the sheet outlived it";
        beeps = sheet.Beeps();
        return result;
    }

    // The events the session posted to the application's window.
    std::vector<WPARAM> PostedEvents()
    {
        std::vector<WPARAM> events;
        MSG m;
        while (ds.EventMessage() && PeekMessageA(&m, owner, ds.EventMessage(), ds.EventMessage(), PM_REMOVE))
            events.push_back(m.wParam);
        return events;
    }

    CWinAppBase app;
    Scanner scanner;
    SheetUi ui;
    ScanPipeline pipeline;
    RecordingDsm dsm;
    DataSource ds;
    TW_IDENTITY appId{};
    std::string folder;
    HWND owner = nullptr;
    int beeps = 0;
};

using SheetTest = SheetTestOf<FakeScanner>;

}  // namespace quarn::twain::test
