// The calibrate and clean flows of QUARNWUI.DLL against a fake driver library that stands in
// this program's folder as QUARNLLD.dll: the prompt, the paper loop, the result message and
// that the scanner is closed and the library freed on every way out. The dialogs are pressed
// by messages from this thread while the flow runs on another.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/text/LocalizedStringTable.h"
#include "tests/shellext/UiDriver.h"

using namespace shellext_test;

namespace {

// The class asked of the DLL's own entry point, so the test needs no registration of the
// extension.
const CLSID kShellExt = {0x7D4E2B90, 0x5A13, 0x4C8F, {0x9E, 0x27, 0xB1, 0x64, 0x0F, 0x3A, 0xC8, 0x52}};

std::string ThisFolder()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path);
    // Drops the last backslash too; callers add their own separator.
    return p.substr(0, p.find_last_of('\\'));
}

// Expected texts follow the machine's system language, so the test is not tied to one translation.
std::string Text(int row) { return LocalizedText(GetSystemLanguage(), row); }

struct Flow {
    const char* name;
    int verb;                                      // 0 calibrate, 1 clean
    // Set before the flow starts and removed after it, to steer the fake library.
    std::vector<std::pair<const char*, const char*>> environment;
    std::vector<int> prompts;                      // the button pressed at each prompt shown
    // Row 0 is a real message, so absence needs a negative number.
    int messageRow;                                // -1: no message expected
    HRESULT result;
    // Compared whole: a call that is missing, extra or out of order fails the flow.
    const char* log;                               // the library's calls, in order
};

void PrintTo(const Flow& flow, std::ostream* out) { *out << flow.name; }

class FlowTest : public ::testing::TestWithParam<Flow> {
protected:
    static void SetUpTestSuite()
    {
        UseUnmanagedWindows();
        // The DLL under test is one folder above this program, whose own folder holds the fake
        // library.
        module_ = LoadLibraryA((ThisFolder() + "\\..\\QUARNWUI.DLL").c_str());
        ASSERT_NE(module_, nullptr);
        auto get = reinterpret_cast<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(
            GetProcAddress(module_, "DllGetClassObject"));
        ASSERT_NE(get, nullptr);
        ASSERT_EQ(get(kShellExt, IID_IClassFactory, reinterpret_cast<void**>(&factory_)), S_OK);
    }
    static void TearDownTestSuite()
    {
        if (factory_ != nullptr)
            factory_->Release();
        factory_ = nullptr;
    }

    void SetUp() override
    {
        // Stops the test body when the suite's setup got no factory.
        ASSERT_NE(factory_, nullptr);
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        // The process id keeps simultaneous runs apart. Flows in one run share the name, so the
        // file is deleted before and after each.
        log_ = std::string(temp) + "quarn-flow-" + std::to_string(GetCurrentProcessId()) + ".log";
        DeleteFileA(log_.c_str());
        SetEnvironmentVariableA("QUARN_FAKE_LOG", log_.c_str());
    }
    void TearDown() override { DeleteFileA(log_.c_str()); }

    std::string Log() const
    {
        // A file that was not created reads as an empty string, which is what the flow whose
        // library refuses to load expects.
        std::ifstream in(log_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    static HMODULE module_;
    static IClassFactory* factory_;
    std::string log_;
};
HMODULE FlowTest::module_ = nullptr;
IClassFactory* FlowTest::factory_ = nullptr;

// Shared with the worker thread without a lock: the result is read only after the wait for that
// thread has succeeded.
struct Invocation {
    IContextMenu* menu;
    int verb;
    HRESULT result;
};

DWORD WINAPI Invoke(LPVOID parameter)
{
    auto* call = static_cast<Invocation*>(parameter);
    CMINVOKECOMMANDINFO info = {};
    info.cbSize = sizeof(info);
    // The verb is passed as a command number in place of a string pointer, as the shell does for a
    // chosen menu item.
    info.lpVerb = MAKEINTRESOURCEA(call->verb);
    info.nShow = SW_SHOWNORMAL;
    call->result = call->menu->InvokeCommand(&info);
    return 0;
}

TEST_P(FlowTest, RunsToItsEnd)
{
    const Flow& flow = GetParam();
    for (const auto& [name, value] : flow.environment)
        SetEnvironmentVariableA(name, value);

    IContextMenu* menu = nullptr;
    ASSERT_EQ(factory_->CreateInstance(nullptr, IID_IContextMenu, reinterpret_cast<void**>(&menu)), S_OK);
    // No flow expects E_UNEXPECTED, so a result the worker did not write cannot pass.
    Invocation call = {menu, flow.verb, E_UNEXPECTED};
    DWORD thread = 0;
    // InvokeCommand blocks while its dialogs are open, so it needs its own thread; the thread id
    // is used to find those dialogs.
    HANDLE worker = CreateThread(nullptr, 0, Invoke, &call, 0, &thread);
    ASSERT_NE(worker, nullptr);

    // This row is both the window caption and the text of the OK button.
    const int captionRow = flow.verb == 0 ? 29 : 30;
    for (size_t i = 0; i < flow.prompts.size(); ++i) {
        SCOPED_TRACE("prompt " + std::to_string(i));
        HWND prompt = WaitForDialog(thread, 0, 1022);
        ASSERT_NE(prompt, nullptr) << "no prompt";
        EXPECT_EQ(WindowText(prompt), Text(captionRow));
        EXPECT_EQ(ControlText(prompt, 1022), Text(flow.verb == 0 ? 26 : 28));
        EXPECT_EQ(ControlText(prompt, IDOK), Text(captionRow));
        EXPECT_EQ(ControlText(prompt, IDCANCEL), Text(20));
        Press(prompt, flow.prompts[i]);
        // Without this wait the next round could find the closing prompt again and press it twice.
        ASSERT_TRUE(WaitGone(prompt));
    }
    if (flow.messageRow >= 0) {
        HWND box = WaitForDialog(thread, 0, kMessageBoxText);
        ASSERT_NE(box, nullptr) << "no message";
        EXPECT_EQ(WindowText(box), Text(captionRow));
        EXPECT_EQ(ControlText(box, kMessageBoxText), Text(flow.messageRow));
        Press(box, IDOK);
    }
    // A prompt or message the flow did not list stays open unanswered, so it ends up here as a
    // timeout.
    ASSERT_EQ(WaitForSingleObject(worker, 20000), WAIT_OBJECT_0) << "the flow did not end";
    CloseHandle(worker);
    menu->Release();
    // The flows run in one process, so a setting left behind would steer the next one.
    for (const auto& [name, value] : flow.environment)
        SetEnvironmentVariableA(name, nullptr);

    EXPECT_EQ(call.result, flow.result);
    EXPECT_EQ(Log(), flow.log);
    // The handle is null only once the last reference to the library is gone, which the log alone
    // would not prove.
    EXPECT_EQ(GetModuleHandleA("QUARNLLD.dll"), nullptr) << "the library stayed loaded";
}

// Paper answers "0,0,1" mean two more prompts before the third query finds a sheet, hence three OK
// presses and three "paper" lines. With "0" the second prompt is cancelled, so one query is
// logged. Cancelling returns S_OK without a message. Calibration result 2112 counts as success and
// 2050 as failure with row 3. A failed open or load shows row 7, while a failed paper query or
// cleaning returns E_FAIL silently. Wherever the open succeeded, "close" precedes "unload".
INSTANTIATE_TEST_SUITE_P(
    Flows, FlowTest,
    ::testing::Values(
        Flow{"CalibrateWithTheSheet", 0, {}, {IDOK}, 0, S_OK,
             "load\nopen Quarn\npaper\ncalibrate 0 no-callback\nclose\nunload\n"},
        Flow{"CalibrateWhiteOnly", 0, {{"QUARN_FAKE_CALIBRATE", "2112"}}, {IDOK}, 0, S_OK,
             "load\nopen Quarn\npaper\ncalibrate 0 no-callback\nclose\nunload\n"},
        Flow{"CalibrationFails", 0, {{"QUARN_FAKE_CALIBRATE", "2050"}}, {IDOK}, 3, E_FAIL,
             "load\nopen Quarn\npaper\ncalibrate 0 no-callback\nclose\nunload\n"},
        Flow{"PromptAgainUntilASheetIsIn", 0, {{"QUARN_FAKE_PAPER", "0,0,1"}}, {IDOK, IDOK, IDOK}, 0, S_OK,
             "load\nopen Quarn\npaper\npaper\npaper\ncalibrate 0 no-callback\nclose\nunload\n"},
        Flow{"CancelAtThePrompt", 0, {{"QUARN_FAKE_PAPER", "0"}}, {IDOK, IDCANCEL}, -1, S_OK,
             "load\nopen Quarn\npaper\nclose\nunload\n"},
        Flow{"ScannerDoesNotOpen", 0, {{"QUARN_FAKE_OPEN", "11"}}, {}, 7, E_FAIL, "load\nopen Quarn\nunload\n"},
        Flow{"LibraryDoesNotLoad", 0, {{"QUARN_FAKE_REFUSE_LOAD", "1"}}, {}, 7, E_FAIL, ""},
        Flow{"PaperQueryFails", 0, {{"QUARN_FAKE_PAPER_RESULT", "256"}}, {IDOK}, -1, E_FAIL,
             "load\nopen Quarn\npaper\nclose\nunload\n"},
        Flow{"Clean", 1, {}, {IDOK}, -1, S_OK, "load\nopen Quarn\npaper\nclean no-callback\nclose\nunload\n"},
        Flow{"CleaningFails", 1, {{"QUARN_FAKE_CLEAN", "256"}}, {IDOK}, -1, E_FAIL,
             "load\nopen Quarn\npaper\nclean no-callback\nclose\nunload\n"},
        Flow{"CleanCancelled", 1, {}, {IDCANCEL}, -1, S_OK, "load\nopen Quarn\nclose\nunload\n"},
        Flow{"CleanScannerDoesNotOpen", 1, {{"QUARN_FAKE_OPEN", "11"}}, {}, 7, E_FAIL, "load\nopen Quarn\nunload\n"}),
    [](const ::testing::TestParamInfo<Flow>& info) { return std::string(info.param.name); });

}  // namespace
