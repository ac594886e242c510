// Messages to the user from the service: which implementation each system gets, and what the
// user would see (text, caption, style) and answer, through the message box and the
// terminal-services message each implementation sends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>

#include "wia/UserServices.h"

namespace {

using quarnwia::MultiUserServices;
using quarnwia::SingleUserServices;
using quarnwia::SingleUserServices2000;
using quarnwia::UserServices;

struct Seen {
    int calls = 0;
    std::string text;
    std::string caption;
    DWORD style = 0;
    DWORD session = 0;
    DWORD titleLength = 0;
    DWORD messageLength = 0;
    DWORD timeout = 1;
    BOOL wait = FALSE;
    int answer = 0;
    BOOL sendSucceeds = TRUE;
    DWORD consoleSession = 1;
};
Seen g_seen;

int WINAPI FakeMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style)
{
    ++g_seen.calls;
    g_seen.text = text;
    g_seen.caption = caption;
    g_seen.style = style;
    return g_seen.answer;
}

TEST(UserServices, EachSystemVersionGetsItsImplementation)
{
    struct Case {
        DWORD major, minor;
        const std::type_info& expected;
    };
    const Case cases[] = {
        {4, 10, typeid(SingleUserServices)}, {4, 90, typeid(SingleUserServices)},
        {5, 0, typeid(SingleUserServices2000)}, {5, 1, typeid(MultiUserServices)},
        {5, 2, typeid(MultiUserServices)},      {6, 1, typeid(MultiUserServices)},
        {10, 0, typeid(MultiUserServices)},
    };
    for (const Case& c : cases) {
        UserServices* made = UserServices::MakeImplementationFor(c.major, c.minor);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(typeid(*made), c.expected) << c.major << "." << c.minor;
        delete made;
    }
}

TEST(UserServices, MessageBoxGetsTheTextCaptionAndServiceNotificationStyle)
{
    for (int answer : {IDOK, IDCANCEL, IDYES, 0}) {
        g_seen = Seen();
        g_seen.answer = answer;
        UserServices services;
        services.AdoptImplementation(new SingleUserServices2000(&FakeMessageBox));
        EXPECT_EQ(services.ShowMessage("Insert the calibration sheet.", "Quarn", 0x00040001), answer);
        EXPECT_EQ(g_seen.calls, 1);
        EXPECT_EQ(g_seen.text, "Insert the calibration sheet.");
        EXPECT_EQ(g_seen.caption, "Quarn");
        EXPECT_EQ(g_seen.style, 0x00240001u) << "MB_OKCANCEL | MB_TOPMOST | MB_SERVICE_NOTIFICATION";
    }
}

TEST(UserServices, NothingShownWithoutAnImplementation)
{
    g_seen = Seen();
    UserServices services;
    EXPECT_EQ(services.ShowMessage("text", "caption", MB_OK), 0);
    services.AdoptImplementation(new SingleUserServices(&FakeMessageBox));
    services.ReleaseImplementation();
    EXPECT_EQ(services.ShowMessage("text", "caption", MB_OK), 0);
    EXPECT_EQ(g_seen.calls, 0);
}

// The terminal-services pair from a library of the test's own (Wine's WTSSendMessageA fails).
using ConfigureFn = void(WINAPI*)(DWORD session, BOOL succeeds, DWORD answer);
using SeenFn = void(WINAPI*)(char* text, char* caption, DWORD* numbers);

class TerminalServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_ = LoadLibraryA("wia_fake_wts.dll");
        ASSERT_NE(fake_, nullptr) << GetLastError();
        configure_ = reinterpret_cast<ConfigureFn>(reinterpret_cast<void*>(GetProcAddress(fake_, "FakeWtsConfigure")));
        seen_ = reinterpret_cast<SeenFn>(reinterpret_cast<void*>(GetProcAddress(fake_, "FakeWtsSeen")));
        ASSERT_TRUE(configure_ && seen_);
    }
    void TearDown() override
    {
        if (fake_)
            FreeLibrary(fake_);
    }
    HMODULE fake_ = nullptr;
    ConfigureFn configure_ = nullptr;
    SeenFn seen_ = nullptr;
};

TEST_F(TerminalServices, MessageGoesToTheConsoleSessionAndTheAnswerComesBack)
{
    for (DWORD answer : {DWORD(IDOK), DWORD(IDCANCEL)}) {
        configure_(7, TRUE, answer);
        UserServices services;
        services.AdoptImplementation(new MultiUserServices("wia_fake_wts.dll", "wia_fake_wts.dll"));
        EXPECT_EQ(services.ShowMessage("Please insert the item to scan.", "Quarn Scanner", 0x00040001),
                  int32_t(answer));
        char text[256] = {};
        char caption[256] = {};
        DWORD n[8] = {};
        seen_(text, caption, n);
        EXPECT_EQ(n[0], 1u) << "one message sent";
        EXPECT_STREQ(text, "Please insert the item to scan.");
        EXPECT_STREQ(caption, "Quarn Scanner");
        EXPECT_EQ(n[1], 7u) << "to the console session";
        EXPECT_EQ(n[2], DWORD(std::strlen("Quarn Scanner"))) << "title length without the NUL";
        EXPECT_EQ(n[3], DWORD(std::strlen("Please insert the item to scan.")));
        EXPECT_EQ(n[4], 0x00040001u) << "style as given";
        EXPECT_EQ(n[5], 0u) << "no time-out";
        EXPECT_EQ(n[6], 1u) << "waits for the answer";
        EXPECT_EQ(n[7], 1u) << "on the current server";
    }
}

TEST_F(TerminalServices, EveryFailureAnswersZero)
{
    struct Case {
        const char* what;
        DWORD session;
        BOOL succeeds;
        DWORD expectedSends;
    };
    const Case cases[] = {
        {"nobody at the console", 0xFFFFFFFF, TRUE, 0},
        {"the send fails", 1, FALSE, 1},
    };
    for (const Case& c : cases) {
        configure_(c.session, c.succeeds, IDOK);
        MultiUserServices services("wia_fake_wts.dll", "wia_fake_wts.dll");
        ASSERT_TRUE(services.Initialize());
        EXPECT_EQ(services.ShowMessage("text", "caption", MB_OK), 0) << c.what;
        char text[256] = {};
        char caption[256] = {};
        DWORD n[8] = {};
        seen_(text, caption, n);
        EXPECT_EQ(n[0], c.expectedSends) << c.what;
    }
}

TEST(UserServicesBinding, MissingEntryPointsShowNothing)
{
    // Kernel32 has no WTSSendMessageA; a library that does not exist binds nothing either.
    for (const char* wts : {"Kernel32.dll", "no_such_wtsapi.dll"}) {
        MultiUserServices services(wts, "Kernel32.dll");
        EXPECT_FALSE(services.Initialize()) << wts;
        EXPECT_FALSE(services.Bound());
        EXPECT_EQ(services.ShowMessage("text", "caption", MB_OK), 0);
    }
    MultiUserServices system;
    EXPECT_TRUE(system.Initialize()) << "the system's wtsapi32 and kernel32 bind";
}

}  // namespace
