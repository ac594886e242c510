// The extension as the shell uses it, against the simulated scanner: registered with regsvr32,
// created by the host from the shell class's handler entries, initialised through the WIA
// device manager stand-in, and its Advanced page and context-menu commands pressed by messages
// while the simulator holds the sheet. After every flow this process opens the scanner at once.
// Also the prefeed values the module writes at load, through the Still Image stand-in.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "client/binding/SIFunctions.h"
#include "client/text/LocalizedStringTable.h"
#include "sim/control/SimControl.h"
#include "tests/scan/CalibrationFileKeeper.h"
#include "tests/shellext/UiDriver.h"

using namespace shellext_test;

namespace {

std::string BinDir()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path);
    return p.substr(0, p.find_last_of('\\'));
}

// Runs a command to its end and gives its exit code; 0 alone means success. 0xFFFFFFFF stands for
// a process that could not be started, and one still running after the 60 seconds reads as
// STILL_ACTIVE (259), which is not 0 either.
DWORD RunAndWait(const std::string& commandLine)
{
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return 0xFFFFFFFF;
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 0xFFFFFFFE;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

std::string Text(int row) { return LocalizedText(GetSystemLanguage(), row); }

// One run of shellhost.exe, started by the constructor and ended at the latest by the destructor.
// A test checks Started(), finds the host's windows by its process id, and calls Wait() before
// Output().
class Host {
public:
    // `captureOutput`: the host's standard output (the menu it built) goes to a file of its own.
    explicit Host(const std::string& arguments, bool captureOutput = false)
    {
        STARTUPINFOA si = {};
        si.cb = sizeof(si);
        std::string line = "\"" + BinDir() + "\\shellhost.exe\" " + arguments;
        if (captureOutput) {
            char temp[MAX_PATH];
            GetTempPathA(MAX_PATH, temp);
            output_ = std::string(temp) + "quarn-host-" + std::to_string(GetCurrentProcessId()) + ".txt";
            // The handle must be inheritable, and CreateProcessA below must be told to pass
            // handles on; with one of the two missing the host could not write to the file.
            SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
            out_ = CreateFileA(output_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
            // With this flag the host takes all three standard handles from the structure, so
            // error and input are filled with this process's own.
            si.dwFlags = STARTF_USESTDHANDLES;
            si.hStdOutput = out_;
            si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
            si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        }
        started_ = CreateProcessA(nullptr, &line[0], nullptr, nullptr, captureOutput, 0, nullptr, nullptr, &si, &pi_) != 0;
    }
    // Closes this process's own handle and reads the file from its start. Call it after Wait(),
    // when the host has written everything; without capturing, `output_` is empty, the open fails
    // and the result is an empty string.
    std::string Output()
    {
        if (out_ != INVALID_HANDLE_VALUE) {
            CloseHandle(out_);
            out_ = INVALID_HANDLE_VALUE;
        }
        std::string text;
        // Write sharing lets the open succeed even while the host still has its inherited writing
        // handle.
        HANDLE f = CreateFileA(output_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        char buffer[4096];
        DWORD n = 0;
        while (f != INVALID_HANDLE_VALUE && ReadFile(f, buffer, sizeof(buffer), &n, nullptr) && n > 0)
            text.append(buffer, n);
        if (f != INVALID_HANDLE_VALUE)
            CloseHandle(f);
        return text;
    }
    // Ends a host that is still running, so a test that left early through a failed ASSERT does
    // not leave its dialog open for the next one.
    ~Host()
    {
        if (!started_)
            return;
        if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(pi_.hProcess, 99);
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
        if (out_ != INVALID_HANDLE_VALUE)
            CloseHandle(out_);
        if (!output_.empty())
            DeleteFileA(output_.c_str());
    }
    bool Started() const { return started_; }
    DWORD Process() const { return pi_.dwProcessId; }
    // The host's exit code once it ended, 0xFFFFFFFF when it did not within the time.
    DWORD Wait(DWORD timeoutMs = 30000)
    {
        if (WaitForSingleObject(pi_.hProcess, timeoutMs) != WAIT_OBJECT_0)
            return 0xFFFFFFFF;
        DWORD code = 0;
        GetExitCodeProcess(pi_.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION pi_ = {};
    bool started_ = false;
    HANDLE out_ = INVALID_HANDLE_VALUE;
    std::string output_;
};

// The suite registers the modules once, each test starts from a reset simulator, and the helpers
// play the user's part. A failed ASSERT inside a helper returns from that helper only, so the test
// goes on after it.
class HostFlow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        UseUnmanagedWindows();
        // If regsvr32 fails, the second command is not run. The result is only stored here; SetUp
        // checks it and fails each test with a message.
        registered_ = RunAndWait("C:\\windows\\system32\\regsvr32.exe /s \"" + BinDir() + "\\QUARNWUI.DLL\"") == 0 &&
                      RunAndWait("\"" + BinDir() + "\\quarn_wiadevmgr.exe\" /RegServer") == 0;
    }
    static void TearDownTestSuite()
    {
        RunAndWait("C:\\windows\\system32\\regsvr32.exe /s /u \"" + BinDir() + "\\QUARNWUI.DLL\"");
    }

    void SetUp() override
    {
        ASSERT_TRUE(registered_) << "registering the extension or the device manager stand-in failed";
        std::string reply;
        ASSERT_TRUE(quarnsim::SimCommand("reset", &reply)) << "the simulated scanner is not running: " << reply;
    }
    void TearDown() override
    {
        // Plugging in comes first, so a test that stopped between `unplug` and `plug` does not
        // pass an unplugged scanner on.
        quarnsim::SimCommand("plug");
        quarnsim::SimCommand("reset");
    }

    // The prompt of the host's flow, checked and answered.
    void AnswerPrompt(const Host& host, int captionRow, int textRow, int button)
    {
        HWND prompt = WaitForDialog(0, host.Process(), 1022);
        ASSERT_NE(prompt, nullptr) << "no prompt";
        EXPECT_EQ(WindowText(prompt), Text(captionRow));
        EXPECT_EQ(ControlText(prompt, 1022), Text(textRow));
        Press(prompt, button);
        // The prompt must be gone before this returns: a flow can ask twice with the same caption
        // and text, and a second call could otherwise find the window just answered.
        ASSERT_TRUE(WaitGone(prompt));
    }
    void AnswerMessage(const Host& host, int captionRow, int textRow, DWORD timeoutMs = 120000)
    {
        HWND box = WaitForDialog(0, host.Process(), kMessageBoxText, timeoutMs);
        ASSERT_NE(box, nullptr) << "no message";
        EXPECT_EQ(WindowText(box), Text(captionRow));
        EXPECT_EQ(ControlText(box, kMessageBoxText), Text(textRow));
        Press(box, IDOK);
    }
    // No other window of the host's flow shows up (a dialog with the message text, say).
    void ExpectNoMessage(const Host& host) { EXPECT_EQ(WaitForDialog(0, host.Process(), kMessageBoxText, 500), nullptr); }

    // Right after a flow, another process gets the scanner without waiting.
    void ExpectScannerFree()
    {
        // Loads the driver library into this process and opens the interface once, without a
        // retry, so a host that still held the scanner would show up as a failed SI_OpenInterface.
        quarn::client::BoundLibrary library;
        quarn::client::SIFunctions si;
        ASSERT_EQ(quarn::client::BindSIFunctions(library, (BinDir() + "\\QUARNLLD.DLL").c_str(), si),
                  quarn::client::BoundLibrary::Result::Bound);
        EXPECT_EQ(si.SI_OpenInterface("Quarn"), SI_OK);
        EXPECT_EQ(si.SI_CloseInterface(), SI_OK);
    }

    static bool registered_;
    // The tests read a true Clear() as "there was no calibration file": false is expected after a
    // calibration, true after a cancelled one.
    scantest::CalibrationFileKeeper calibration_;
};
bool HostFlow::registered_ = false;

#ifdef QUARN_GERMAN_RUN

// Compares with the German rows directly rather than through Text(), and cancels the prompt, so no
// sheet and no calibration are needed. The menu printed by the host must pair the English verb
// with the German caption, as in "item 0 Calibrate " followed by row 29.
TEST_F(HostFlow, GermanSystemLanguageGermanTextsEnglishVerbs)
{
    ASSERT_EQ(GetSystemLanguage(), UI_LANGUAGE_GERMAN) << "this run is meant to have a German system";
    Host host("menu --invoke Calibrate", true);
    ASSERT_TRUE(host.Started());
    HWND prompt = WaitForDialog(0, host.Process(), 1022);
    ASSERT_NE(prompt, nullptr) << "no prompt";
    EXPECT_EQ(WindowText(prompt), LocalizedText(UI_LANGUAGE_GERMAN, 29));
    EXPECT_EQ(ControlText(prompt, 1022), LocalizedText(UI_LANGUAGE_GERMAN, 26));
    EXPECT_EQ(ControlText(prompt, IDCANCEL), LocalizedText(UI_LANGUAGE_GERMAN, 20));
    Press(prompt, IDCANCEL);
    EXPECT_EQ(host.Wait(), 0u);
    const std::string menu = host.Output();
    EXPECT_NE(menu.find(std::string("item 0 Calibrate ") + LocalizedText(UI_LANGUAGE_GERMAN, 29)), std::string::npos)
        << menu;
    EXPECT_NE(menu.find(std::string("item 1 Clean ") + LocalizedText(UI_LANGUAGE_GERMAN, 30)), std::string::npos) << menu;
}

#else  // the machine's own language

TEST_F(HostFlow, CalibrateFromTheAdvancedPageWithTheCalibrationSheet)
{
    ASSERT_TRUE(quarnsim::SimCommand("insert calibration"));
    Host host("sheet");
    ASSERT_TRUE(host.Started());
    HWND sheet = WaitForDialog(0, host.Process(), 1001);
    ASSERT_NE(sheet, nullptr) << "no sheet with the Advanced page";
    // The button sits in the page, a window below the sheet, so it is located first and its text
    // is then asked from its direct parent.
    EXPECT_EQ(ControlText(GetParent(FindControl(sheet, 1001)), 1001), Text(29));
    EXPECT_EQ(ControlText(GetParent(FindControl(sheet, 1002)), 1002), Text(30));
    Press(sheet, 1001);
    AnswerPrompt(host, 29, 26, IDOK);
    AnswerMessage(host, 29, 0);
    // Posted, not sent, so the test does not block on the sheet's own processing; the cancel
    // closes the sheet and lets the host end.
    PostMessageA(sheet, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(host.Wait(), 0u);
    ExpectScannerFree();
    EXPECT_FALSE(calibration_.Clear()) << "no calibration file was written";
}

TEST_F(HostFlow, CalibrateFromTheMenuWithAWhiteSheetReportsSuccess)
{
    ASSERT_TRUE(quarnsim::SimCommand("insert white"));
    Host host("menu --invoke Calibrate");
    ASSERT_TRUE(host.Started());
    AnswerPrompt(host, 29, 26, IDOK);
    AnswerMessage(host, 29, 0);
    EXPECT_EQ(host.Wait(), 0u);
    ExpectScannerFree();
}

TEST_F(HostFlow, SheetInsertedWhileThePromptWaits)
{
    Host host("menu --invoke Calibrate");
    ASSERT_TRUE(host.Started());
    AnswerPrompt(host, 29, 26, IDOK);  // no sheet yet: asked again
    ASSERT_TRUE(quarnsim::SimCommand("insert calibration"));
    AnswerPrompt(host, 29, 26, IDOK);
    AnswerMessage(host, 29, 0);
    EXPECT_EQ(host.Wait(), 0u);
    ExpectScannerFree();
}

TEST_F(HostFlow, CleanFromTheMenu)
{
    ASSERT_TRUE(quarnsim::SimCommand("insert white"));
    Host host("menu --invoke Clean");
    ASSERT_TRUE(host.Started());
    AnswerPrompt(host, 30, 28, IDOK);
    // A finished cleaning shows no message, so the exit code is what reports it.
    EXPECT_EQ(host.Wait(60000), 0u);
    ExpectScannerFree();
}

TEST_F(HostFlow, CleanFromTheAdvancedPage)
{
    ASSERT_TRUE(quarnsim::SimCommand("insert white"));
    Host host("sheet");
    ASSERT_TRUE(host.Started());
    HWND sheet = WaitForDialog(0, host.Process(), 1002);
    ASSERT_NE(sheet, nullptr);
    Press(sheet, 1002);
    AnswerPrompt(host, 30, 28, IDOK);
    ExpectNoMessage(host);
    PostMessageA(sheet, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(host.Wait(60000), 0u);
    ExpectScannerFree();
}

TEST_F(HostFlow, CancelAtThePrompt)
{
    Host host("menu --invoke Calibrate");
    ASSERT_TRUE(host.Started());
    AnswerPrompt(host, 29, 26, IDCANCEL);
    // Cancelling is not a failure: the host ends with 0, as after a success.
    EXPECT_EQ(host.Wait(), 0u);
    ExpectScannerFree();
    EXPECT_TRUE(calibration_.Clear()) << "a cancelled calibration wrote a file";
}

TEST_F(HostFlow, ScannerUnpluggedShowsItsTextAndFails)
{
    ASSERT_TRUE(quarnsim::SimCommand("unplug"));
    for (const char* verb : {"Calibrate", "Clean"}) {
        SCOPED_TRACE(verb);
        Host host(std::string("menu --invoke ") + verb);
        ASSERT_TRUE(host.Started());
        // The second letter tells the verbs apart: "Calibrate" has 'a' and takes caption row 29,
        // "Clean" has 'l' and takes row 30. The message with text row 7 comes in place of the
        // prompt.
        AnswerMessage(host, verb[1] == 'a' ? 29 : 30, 7, 30000);
        EXPECT_EQ(host.Wait(), 2u);
    }
    ASSERT_TRUE(quarnsim::SimCommand("plug"));
    ExpectScannerFree();
}

TEST_F(HostFlow, ADeviceTheManagerDoesNotKnowGetsNoPageAndNoCommands)
{
    for (const char* mode : {"sheet", "menu --invoke Calibrate"}) {
        SCOPED_TRACE(mode);
        Host host(std::string(mode) + " --device {6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0099");
        ASSERT_TRUE(host.Started());
        EXPECT_EQ(host.Wait(), mode[0] == 's' ? 4u : 3u);
    }
}

TEST_F(HostFlow, StillImagePageExportOnlyOnWindows2000)
{
    // The host's own Windows version, as the control panel of that system would see it.
    const char* key = "Software\\Wine\\AppDefaults\\shellhost.exe";
    HKEY k;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    struct Case {
        const char* version;
        DWORD exit;
    } cases[] = {{"win2k", 0}, {"winxp", 4}, {"win7", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Written before each host starts, since Wine settles a program's version when its process
        // starts. The key names shellhost.exe, so this test process keeps its own version. The
        // size counts the closing zero: "win2k" gives 6 bytes.
        RegSetValueExA(k, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.version),
                       static_cast<DWORD>(strlen(c.version) + 1));
        Host host("stipages");
        ASSERT_TRUE(host.Started());
        if (c.exit == 0) {
            HWND sheet = WaitForDialog(0, host.Process(), 1001);
            ASSERT_NE(sheet, nullptr) << "no page";
            PostMessageA(sheet, WM_COMMAND, IDCANCEL, 0);
        }
        EXPECT_EQ(host.Wait(), c.exit);
    }
    // Without this, later runs of shellhost.exe would still see the last version written, win7.
    RegDeleteValueA(k, "Version");
    RegCloseKey(k);
}

// ---- the prefeed values through the Still Image stand-in ----

const char kDeviceData[] =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{6bdd1fc6-810f-11d0-bec7-08002be2092f}\\0000\\DeviceData";

// Works on the device's own registry values: SetUp saves the six, TearDown puts them back, and in
// between a test arranges them, loads the extension and reads what became of them.
class PrefeedDefaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDeviceData, 0, KEY_ALL_ACCESS, &key_), ERROR_SUCCESS)
            << "the simulated scanner's device is not installed";
        for (const char* name : kNames) {
            DWORD v = 0, size = 4, type = 0;
            // The saved values are wider than a DWORD, so -1 can mark a missing value without a
            // clash: even 0xFFFFFFFF is kept as 4294967295.
            saved_[Index(name)] = RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) ==
                                          ERROR_SUCCESS
                                      ? static_cast<long long>(v)
                                      : -1;
        }
    }
    void TearDown() override
    {
        for (const char* name : kNames) {
            const long long v = saved_[Index(name)];
            if (v < 0) {
                RegDeleteValueA(key_, name);
            } else {
                const DWORD d = static_cast<DWORD>(v);
                RegSetValueExA(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), 4);
            }
        }
        RegCloseKey(key_);
    }
    // Gives the place of the name in `kNames`, and so its slot in `saved_`. A name outside the
    // list would land in slot 0, so pass only names from it.
    static int Index(const char* name)
    {
        for (int i = 0; i < 6; ++i)
            if (strcmp(kNames[i], name) == 0)
                return i;
        return 0;
    }
    void Put(const char* name, DWORD v) { RegSetValueExA(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4); }
    void PutText(const char* name, const char* text)
    {
        RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(strlen(text) + 1));
    }
    // Returns the value as a number, or -1 when it is missing or longer than four bytes. The bytes
    // are taken as they are, whatever the type: the text "20" is three bytes and would read as
    // 0x3032, 12338. That is why a caller can ask for the type too.
    long long Get(const char* name, DWORD* type = nullptr)
    {
        DWORD v = 0, size = 4, t = 0;
        if (RegQueryValueExA(key_, name, nullptr, &t, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS)
            return -1;
        if (type)
            *type = t;
        return v;
    }
    // What a process that loads the extension does to the values.
    void LoadTheExtension()
    {
        // The values are written while the library loads, so it must not be in this process
        // already; a second LoadLibraryA would only raise its count. Freeing it here lets the next
        // test's load do the work again.
        HMODULE m = LoadLibraryA((BinDir() + "\\QUARNWUI.DLL").c_str());
        ASSERT_NE(m, nullptr);
        FreeLibrary(m);
    }

    static constexpr const char* kNames[6] = {"PrefeedEnable",    "PrefeedEnableDef",   "PrefeedDelayInMs",
                                              "PrefeedDelayInMsDef", "PrefeedDistance", "PrefeedDistanceDef"};
    HKEY key_ = nullptr;
    long long saved_[6] = {};
};

TEST_F(PrefeedDefaults, MissingValuesAreWrittenWithTheirDefaultsAtLoad)
{
    // All six go, so each value expected below comes from the load: 1, 1500 and 13, the same for a
    // value and its Def partner.
    for (const char* name : kNames)
        RegDeleteValueA(key_, name);
    LoadTheExtension();
    EXPECT_EQ(Get("PrefeedEnable"), 1);
    EXPECT_EQ(Get("PrefeedEnableDef"), 1);
    EXPECT_EQ(Get("PrefeedDelayInMs"), 1500);
    EXPECT_EQ(Get("PrefeedDelayInMsDef"), 1500);
    EXPECT_EQ(Get("PrefeedDistance"), 13);
    EXPECT_EQ(Get("PrefeedDistanceDef"), 13);
}

// A value without a Def partner gets one with its own content: 2000 is copied as 2000, and the
// text "20" becomes the number 20 in a REG_DWORD. The pair with both values present keeps its 0
// and 1, so an existing Def value is not overwritten.
TEST_F(PrefeedDefaults, PresentValuesAreKeptAndGiveTheirCopies)
{
    for (const char* name : kNames)
        RegDeleteValueA(key_, name);
    Put("PrefeedEnable", 0);
    Put("PrefeedDelayInMs", 2000);
    PutText("PrefeedDistance", "20");
    Put("PrefeedEnableDef", 1);  // this pair is done already: nothing changes for it
    LoadTheExtension();
    EXPECT_EQ(Get("PrefeedEnable"), 0);
    EXPECT_EQ(Get("PrefeedEnableDef"), 1);
    EXPECT_EQ(Get("PrefeedDelayInMs"), 2000);
    EXPECT_EQ(Get("PrefeedDelayInMsDef"), 2000);
    DWORD type = 0;
    Get("PrefeedDistanceDef", &type);
    EXPECT_EQ(Get("PrefeedDistanceDef"), 20);
    EXPECT_EQ(type, DWORD(REG_DWORD));
}

#endif  // QUARN_GERMAN_RUN

}  // namespace
