// The minidriver's process-wide log through its seams: a logging object of the test's own in
// place of the service's, the device control double for the Still Image error log, and the
// service's formatter given by the test program.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/wia/ControlDouble.h"
#include "wia/Log.h"

// What the service's formatter does with the minidriver's lines: printf-style into a BSTR.
extern "C" BSTR __cdecl wiasFormatArgs(LPCSTR format, ...)
{
    // Longer lines are cut to 1023 characters plus the terminator, which vsnprintf writes in
    // either case.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Widens byte by byte without a code page, which is enough for the ASCII lines these tests
    // log.
    std::wstring wide(text, text + std::strlen(text));
    // The caller owns the string and frees it with SysFreeString.
    return SysAllocString(wide.c_str());
}

namespace {

using namespace quarnwia;

struct Entry {
    LONG flags, resource, detail;
    std::wstring text;
};

// Counts references without ever deleting itself, because it lives inside the fixture. The count
// can therefore still be read after the log has let go of the object.
class LogObject : public IWiaLog {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return ULONG(--references); }
    HRESULT STDMETHODCALLTYPE InitializeLog(LONG instance) override
    {
        initialized = instance;
        ++initializations;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE hResult(HRESULT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Log(LONG flags, LONG resource, LONG detail, BSTR text) override
    {
        // The text is copied, so the caller may free its BSTR after the call; a null text is kept
        // as an empty one.
        entries.push_back({flags, resource, detail, text != nullptr ? text : L""});
        return S_OK;
    }
    LONG references = 1;  // the factory's reference, handed over
    LONG initialized = 0;
    int initializations = 0;
    std::vector<Entry> entries;
};

// The log takes its factory as a plain function, which can carry no state, so the object to hand
// out and the count of requests are globals that SetUp resets.
LogObject* g_object = nullptr;
int g_made = 0;

HRESULT MakeObject(IWiaLog** log)
{
    ++g_made;
    // Starts again at one, as a newly created COM object arrives with one reference that the
    // receiver must release.
    g_object->references = 1;
    *log = g_object;
    return S_OK;
}

// Acts like a system where the logging class is not registered: the attempt is counted, the
// pointer is nulled and an error comes back.
HRESULT FailObject(IWiaLog** log)
{
    ++g_made;
    *log = nullptr;
    return REGDB_E_CLASSNOTREG;
}

class SharedLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_object = &object_;
        g_made = 0;
        // The log belongs to the process, not to the fixture. One left over from an earlier test
        // would be shared by the first CreateLogFor, and the factory would not be asked.
        ASSERT_EQ(SharedLogCount(), 0);
    }
    void TearDown() override
    {
        // Drops whatever a test still holds, including one that stopped at a failed ASSERT, while
        // object_ and control_ still exist for the log to release.
        while (SharedLogCount() > 0)
            ReleaseLog();
    }
    LogObject object_;
    wiatest::ControlDouble control_;
};

// The second CreateLogFor only raises the count: no new object, no second creation line. The
// logging object's single reference belongs to the shared log and goes with the last ReleaseLog,
// not with the first.
TEST_F(SharedLogTest, ServiceLogOnNewerSystemsIsSharedAndCounted)
{
    // Version 4.90 belongs here while 5.0 takes the Still Image path below, so neither the major
    // number alone nor a single lower bound tells the two apart.
    const struct {
        DWORD major, minor;
    } versions[] = {{6, 1}, {5, 1}, {4, 90}};
    for (const auto& v : versions) {
        SCOPED_TRACE(std::to_string(v.major) + "." + std::to_string(v.minor));
        // Assigning resets the counts and entries but keeps the address, so g_object stays valid.
        object_ = LogObject();
        g_made = 0;
        EXPECT_TRUE(CreateLogFor(&control_, v.major, v.minor, &MakeObject));
        EXPECT_TRUE(CreateLogFor(&control_, v.major, v.minor, &MakeObject));
        EXPECT_EQ(SharedLogCount(), 2);
        EXPECT_EQ(g_made, 1) << "one logging object for the process";
        ASSERT_EQ(object_.entries.size(), 1u) << "one creation line";
        EXPECT_EQ(object_.entries[0].flags, 1);
        EXPECT_EQ(object_.entries[0].detail, 1);
        EXPECT_EQ(object_.entries[0].text, L"Logging COM object created successfully");
        EXPECT_EQ(object_.initializations, 1);
        EXPECT_EQ(control_.References(), 0) << "the service log holds no device control";
        ReleaseLog();
        EXPECT_EQ(object_.references, 1) << "still in use by the second device";
        ReleaseLog();
        EXPECT_EQ(SharedLogCount(), 0);
        EXPECT_EQ(object_.references, 0) << "the last device's release lets the logging object go";
    }
}

// Entry 0 is the creation line, so the error is entry 1. The %s in the message has no argument
// behind it; it must arrive as plain characters after the process id in braces.
TEST_F(SharedLogTest, ErrorLineCarriesTheProcessIdAndTheErrorFlag)
{
    ASSERT_TRUE(CreateLogFor(&control_, 6, 1, &MakeObject));
    LogErrorText("The bitmap header could not be corrected: 100%s");
    ASSERT_EQ(object_.entries.size(), 2u);
    const std::string expected =
        "{" + std::to_string(GetCurrentProcessId()) + "} The bitmap header could not be corrected: 100%s";
    EXPECT_EQ(object_.entries[1].flags, 4);
    EXPECT_EQ(object_.entries[1].resource, 0);
    EXPECT_EQ(object_.entries[1].detail, 0);
    EXPECT_EQ(object_.entries[1].text, std::wstring(expected.begin(), expected.end()))
        << "the text is not taken as a format";
}

TEST_F(SharedLogTest, StillImageErrorLogOnOlderSystems)
{
    // The two minor numbers stand for versions 5.0 and 4.10.
    for (DWORD minor : {DWORD(0), DWORD(10)}) {
        const DWORD major = minor == 0 ? 5 : 4;
        wiatest::ControlDouble control;
        ASSERT_TRUE(CreateLogFor(&control, major, minor, &MakeObject));
        EXPECT_EQ(g_made, 0) << "no service logging object asked for";
        EXPECT_TRUE(control.Lines().empty()) << "nothing written at creation";
        EXPECT_EQ(control.References(), 1) << "the log keeps the first device's control";
        // An informational write comes first so that both line types are seen, 1 and then 4, the
        // same numbers the service log gets as flags. The error text has no process id in front
        // here.
        SharedLogObject()->LogInfo();  // whatever LogStream holds
        LogErrorText("Header error");
        const auto lines = control.Lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].type, 1u);
        EXPECT_EQ(lines[1].type, 4u);
        EXPECT_EQ(lines[1].text, L"Header error");
        EXPECT_EQ(lines[1].error, 0u);
        // The log holds a reference to this round's control, so it must let go before the control
        // leaves scope.
        ReleaseLog();
        EXPECT_EQ(control.References(), 0);
    }
}

// A missing logging object does not make CreateLogFor fail, and the log does not turn to the
// device control instead. The second device does not retry the factory; that happens only after
// the count has dropped to 0, which is why g_made goes from 1 to 2 at the end.
TEST_F(SharedLogTest, WithoutTheServiceObjectTheLogCountsAndDropsWrites)
{
    ASSERT_TRUE(CreateLogFor(&control_, 6, 1, &FailObject));
    ASSERT_TRUE(CreateLogFor(&control_, 6, 1, &FailObject));
    EXPECT_EQ(SharedLogCount(), 2);
    EXPECT_EQ(g_made, 1);
    LogErrorText("dropped");
    EXPECT_TRUE(control_.Lines().empty());
    ReleaseLog();
    ReleaseLog();
    EXPECT_EQ(SharedLogCount(), 0);
    ASSERT_TRUE(CreateLogFor(&control_, 6, 1, &MakeObject)) << "a later device makes a new log";
    EXPECT_EQ(g_made, 2);
}

}  // namespace
