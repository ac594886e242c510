// The service's logging class as the prefix registers it (scripts/wia-install): made through COM
// as a minidriver makes it, each call one line in the file the test names.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "sdk/wia/WiaTypes.h"

namespace {

// Each test gets its own COM initialisation and an empty log path; an object from Make must be
// released before TearDown ends COM.
class WiaLogClass : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        wchar_t dir[MAX_PATH];
        GetTempPathW(MAX_PATH, dir);
        // The process id in the name keeps two test runs at the same time out of each other's
        // file.
        path_ = std::wstring(dir) + L"wialog-test" + std::to_wstring(GetCurrentProcessId()) + L".txt";
        // A file left by an earlier run would add lines and break the exact comparisons.
        DeleteFileW(path_.c_str());
        SetEnvironmentVariableW(L"QUARN_WIALOG_FILE", path_.c_str());
    }
    void TearDown() override {
        // A null value removes the variable, so later tests in this process do not inherit the
        // path.
        SetEnvironmentVariableW(L"QUARN_WIALOG_FILE", nullptr);
        DeleteFileW(path_.c_str());
        CoUninitialize();
    }
    // Returns a reference the caller must release. EXPECT_EQ does not stop the test, so a failed
    // creation comes back as null and the callers assert on the pointer before using it.
    IWiaLog* Make() {
        IWiaLog* log = nullptr;
        const HRESULT hr =
            CoCreateInstance(CLSID_WiaLog, nullptr, CLSCTX_INPROC_SERVER, IID_IWiaLog, reinterpret_cast<void**>(&log));
        EXPECT_EQ(hr, S_OK) << "the logging class is not registered in this prefix (scripts/wia-install)";
        return log;
    }
    std::string Lines() {
        // Sharing for writing lets the file be read even while another handle has it open for
        // writing.
        HANDLE f = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        // A missing file reads as empty text, which then fails the comparison in the test.
        if (f == INVALID_HANDLE_VALUE)
            return "";
        std::string text(GetFileSize(f, nullptr), '\0');
        DWORD read = 0;
        if (!text.empty())
            ReadFile(f, &text[0], static_cast<DWORD>(text.size()), &read, nullptr);
        CloseHandle(f);
        return text;
    }

    std::wstring path_;
};

TEST_F(WiaLogClass, WritesEachCallAsOneLineWithTheProcessId) {
    IWiaLog* log = Make();
    ASSERT_NE(log, nullptr);
    const std::string pid = std::to_string(GetCurrentProcessId());
    EXPECT_EQ(log->InitializeLog(0x1234), S_OK);
    BSTR text = SysAllocString(L"{77} Logging COM object created successfully");
    EXPECT_EQ(log->Log(WIALOG_TRACE, 0, 1, text), S_OK);
    SysFreeString(text);
    // The carriage return and the line feed each become a space, hence the two spaces expected
    // before "from"; otherwise one call would spread over two lines.
    text = SysAllocString(L"Header was not read\r\nfrom the file");
    EXPECT_EQ(log->Log(WIALOG_ERROR, 0, 0, text), S_OK);
    SysFreeString(text);
    EXPECT_EQ(log->hResult(E_FAIL), S_OK);
    log->Release();
    EXPECT_EQ(Lines(), pid + " init 1234\r\n" + pid + " log 1 0 1 {77} Logging COM object created successfully\r\n" +
                           pid + " log 4 0 0 Header was not read  from the file\r\n" + pid + " hresult 0x80004005\r\n");
}

TEST_F(WiaLogClass, TwoObjectsShareTheFileLineByLine) {
    IWiaLog* a = Make();
    IWiaLog* b = Make();
    ASSERT_TRUE(a && b);
    BSTR one = SysAllocString(L"one");
    BSTR two = SysAllocString(L"two");
    a->Log(WIALOG_WARNING, 0, 0, one);
    b->Log(WIALOG_WARNING, 0, 0, two);
    // Going back to the first object after the second has written shows that neither overwrites
    // the other's lines.
    a->Log(WIALOG_WARNING, 0, 0, one);
    SysFreeString(one);
    SysFreeString(two);
    a->Release();
    b->Release();
    std::istringstream lines(Lines());
    std::string line;
    int count = 0;
    while (std::getline(lines, line))
        ++count;
    EXPECT_EQ(count, 3);
}

TEST_F(WiaLogClass, AnswersOnlyForItsOwnInterface) {
    IUnknown* object = nullptr;
    IWiaLog* log = Make();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&object)), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    log->Release();
}

}  // namespace
