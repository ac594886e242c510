// The interface state behind the exported functions: open/close/start/read/end in right and
// wrong orders, the guards of every function, and the result texts.
#include "tests/core/ExportsTestSupport.h"

#include "core/log/Log.h"

namespace {

// The calls run without a prior Open, so each one must be refused by the open check, ahead of
// whatever else it would test.
TEST_F(ExportsTest, ClosedInterfaceAnswers17AndStoresIt)
{
    for (const NamedCall& c : CallsNeedingAnOpenInterface()) {
        SI_OpenInterface(nullptr);  // stores 14, so the 17 below is freshly stored
        // Getting 14 here also shows that the interface is still closed: with an open interface
        // the null name would be answered with 15.
        ASSERT_EQ(SI_GetLastError(), SI_ERR_INVALID_PARAMETER);
        EXPECT_EQ(c.call(), SI_ERR_NOT_OPEN) << c.name;
        EXPECT_EQ(SI_GetLastError(), SI_ERR_NOT_OPEN) << c.name;
    }
}

// The values index the name table in OpName from 0, so both must keep the same order.
enum Op { kOpen, kClose, kStart, kRead, kEnd };

// State carries over from one step to the next, so a result holds only at its place in the walk.
// Inserting or removing a step can change what the later ones must answer.
struct Step {
    Op op;
    int32_t result;
};

// There is no range check: a new Op needs its name at the same position in the table.
const char* OpName(Op op)
{
    static const char* const names[] = {"open", "close", "start", "read", "end"};
    return names[op];
}

// One long walk through right and wrong orders; every step's result is also the last result.
const Step kWalk[] = {
    {kClose, SI_ERR_NOT_OPEN}, {kStart, SI_ERR_NOT_OPEN}, {kRead, SI_ERR_NOT_OPEN},
    {kEnd, SI_ERR_NOT_OPEN},   {kOpen, SI_OK},            {kOpen, SI_ERR_ALREADY_OPEN},
    {kRead, SI_ERR_NO_SCAN},   {kEnd, SI_OK},             {kStart, SI_OK},
    {kStart, SI_ERR_BUSY},     {kRead, SI_OK},            {kRead, SI_OK},
    {kEnd, SI_OK},             {kEnd, SI_OK},             {kRead, SI_ERR_NO_SCAN},
    {kStart, SI_OK},           {kClose, SI_OK},           {kRead, SI_ERR_NOT_OPEN},
    {kEnd, SI_ERR_NOT_OPEN},   {kOpen, SI_OK},            {kRead, SI_ERR_NO_SCAN},
    {kStart, SI_OK},           {kEnd, SI_OK},             {kClose, SI_OK},
    {kClose, SI_ERR_NOT_OPEN},
};

// Drives one interface through kWalk, which begins and ends closed. It calls SI_OpenInterface
// directly because the walk also contains an open that must be refused.
TEST_F(ExportsTest, OpenStartReadEndCloseInRightAndWrongOrders)
{
    const std::string name = Fakes().Name();
    // Each read asks for one line, so these 65536 bytes have to hold just a single line.
    std::vector<uint8_t> buffer(1 << 16);
    int step = 0;
    for (const Step& s : kWalk) {
        // No step of the walk expects -1, so an Op without a case below would fail its check
        // instead of passing on an old value.
        int32_t result = -1;
        switch (s.op) {
        case kOpen:
            result = SI_OpenInterface(name.c_str());
            // Steps 4 and 5 both open. Only the first succeeds and gets this setup; the refused
            // second one leaves the interface as it was.
            if (result == SI_OK)
                ReadStraightFromTheScanner();
            break;
        case kClose:
            result = SI_CloseInterface();
            break;
        case kStart:
            result = SI_StartScan();
            break;
        case kRead: {
            // The count is checked only after a successful read, since a refused one need not
            // write it.
            int32_t lines = -1;
            result = SI_ReadImageData(buffer.data(), 1, 0, &lines);
            if (result == SI_OK) {
                EXPECT_EQ(lines, 1) << "step " << step;
            }
            break;
        }
        case kEnd:
            result = SI_EndScan();
            break;
        }
        EXPECT_EQ(result, s.result) << "step " << step << " " << OpName(s.op);
        EXPECT_EQ(SI_GetLastError(), s.result) << "step " << step << " " << OpName(s.op);
        ++step;
    }
}

// The page has three lines, read as a request for 2, then a request for 4 that can only get 1,
// then a request that gets none. The scanner hands out at most one line per read, so the first
// request has to be put together from several scanner reads.
TEST_F(ExportsTest, AFullPageReadsInterleavedThenEndsWith20)
{
    FakeScript script;
    script.pageLines = 3;
    script.maxLinesPerRead = 1;
    FakeScanner& fake = Open(script);
    fake.SetGeometry(5, 2);
    ASSERT_EQ(SI_StartScan(), SI_OK);

    // Five pixels with three samples each make 15 bytes a line, and the largest request below is 4
    // lines, so 60 bytes are needed.
    std::vector<uint8_t> out(15 * 4, 0);
    int32_t lines = -1;
    ASSERT_EQ(SI_ReadImageData(out.data(), 2, 0, &lines), SI_OK);
    ASSERT_EQ(lines, 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 5; ++x)
            for (int32_t c = 0; c < 3; ++c)
                ASSERT_EQ(out[static_cast<size_t>(y * 15 + 3 * x + c)], FakeSample(y, c, x)) << y << " " << x << " " << c;
    // A short read at the end of the page is still a success. The 20 comes only with the next
    // call, which has no line left to deliver.
    ASSERT_EQ(SI_ReadImageData(out.data(), 4, 0, &lines), SI_OK);
    EXPECT_EQ(lines, 1);
    // Overwrites the 1 from the previous read, so that the 0 below proves the end-of-page answer
    // writes the count too.
    lines = -1;
    EXPECT_EQ(SI_ReadImageData(out.data(), 4, 0, &lines), SI_END_OF_PAGE);
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(SI_EndScan(), SI_OK);
    // Reaching the end of the page does not replace SI_EndScan: the scan is closed by that call,
    // and the scanner sees exactly one start and one end.
    EXPECT_EQ(fake.starts, 1);
    EXPECT_EQ(fake.ends, 1);
}

// A 1 written through the interface arrives as 0 in the scanner's own property, and the samples of
// each pixel come out in reverse. For x = 1, bytes 3, 4 and 5 hold colours 2, 1 and 0.
TEST_F(ExportsTest, ColourOrderWrittenThroughTheInterfaceReversesThePixels)
{
    FakeScanner& fake = Open();
    fake.SetGeometry(3, 2);
    SIProperty order = IntRecord(SI_PROP_COLOR_ORDER, 1);
    ASSERT_EQ(SI_SetProperty(&order), SI_OK);
    EXPECT_EQ(fake.colorOrder.GetInt(), 0);  // the stage's property took it
    ASSERT_EQ(SI_StartScan(), SI_OK);
    // One line of 3 pixels with 3 samples each.
    uint8_t out[9];
    int32_t lines = 0;
    ASSERT_EQ(SI_ReadImageData(out, 1, 0, &lines), SI_OK);
    for (int32_t x = 0; x < 3; ++x)
        for (int32_t c = 0; c < 3; ++c)
            EXPECT_EQ(out[3 * x + c], FakeSample(0, 2 - c, x));
    EXPECT_EQ(SI_EndScan(), SI_OK);
}

// The packing property reads 1 through the interface while the scanner's own copy is 0. The answer
// therefore comes from a later stage, which has its own value for an id that the scanner also
// knows.
TEST_F(ExportsTest, PropertiesAreLookedUpFromTheOutputStage)
{
    FakeScanner& fake = Open();
    SIProperty p = Record(SI_PROP_CHUNKY);
    ASSERT_EQ(SI_GetProperty(&p), SI_OK);
    EXPECT_EQ(p.id, SI_PROP_CHUNKY);  // never written
    EXPECT_EQ(SlotInt(p, 0), 1);
    EXPECT_EQ(fake.chunky.GetInt(), 0);

    p = Record(SI_PROP_COLOR_MODE);
    ASSERT_EQ(SI_GetProperty(&p), SI_OK);
    EXPECT_EQ(p.container, SI_CONTAINER_LIST);
    EXPECT_EQ(SlotInt(p, 1), 2);

    // Two-sided scanning does not exist with a one-sided sensor.
    p = Record(SI_PROP_DUPLEX_ENABLED);
    EXPECT_EQ(SI_GetProperty(&p), SI_ERR_PROPERTY_NOT_SUPPORTED);
    p = IntRecord(SI_PROP_DUPLEX_ENABLED, 1);
    EXPECT_EQ(SI_SetProperty(&p), SI_ERR_PROPERTY_NOT_SUPPORTED);
}

// All rows write to the same open interface, and only the first may succeed. The mode is read back
// at the end to show that the refused writes after it changed nothing.
TEST_F(ExportsTest, PropertyWritesAreCheckedByTheProperty)
{
    FakeScanner& fake = Open();
    struct Case {
        const char* what;
        SIProperty record;
        int32_t result;
    };
    // Same id as the first two rows, but marked as a float. A wrong type gets the same answer as a
    // wrong value.
    SIProperty floatToList = Record(SI_PROP_COLOR_MODE, SI_CONTAINER_SINGLE, SI_TYPE_FLOAT);
    const Case cases[] = {
        {"value in the list", IntRecord(SI_PROP_COLOR_MODE, 1), SI_OK},
        {"value not in the list", IntRecord(SI_PROP_COLOR_MODE, 7), SI_ERR_INVALID_PROPERTY_VALUE},
        {"wrong value type", floatToList, SI_ERR_INVALID_PROPERTY_VALUE},
        {"read-only property", IntRecord(SI_PROP_CHUNKY, 0), SI_ERR_INVALID_PROPERTY_VALUE},
        {"unknown id", IntRecord(9999, 0), SI_ERR_PROPERTY_NOT_SUPPORTED},
        {"range value out of range", IntRecord(SI_PROP_SCAN_WIDTH, 6000), SI_ERR_INVALID_PROPERTY_VALUE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SI_SetProperty(&c.record), c.result) << c.what;
        EXPECT_EQ(SI_GetLastError(), c.result) << c.what;
    }
    // Still the 1 from the first row; neither the 7 nor the float record reached the property.
    EXPECT_EQ(fake.mode.GetInt(), 1);
}

// The table covers null pointers and a button number out of range, all answered with 14. The event
// record and the text lookup follow separately because they answer or store differently.
TEST_F(ExportsTest, EveryFunctionChecksItsArguments)
{
    FakeScanner& fake = Open();
    int32_t value = 0;
    SIEvent twoBytes = {};
    twoBytes.count = 2;
    const NamedCall calls[] = {
        {"GetProperty null", [] { return SI_GetProperty(nullptr); }},
        {"SetProperty null", [] { return SI_SetProperty(nullptr); }},
        {"GetScannerStatus null", [] { return SI_GetScannerStatus(nullptr); }},
        {"GetPaperStatus null", [] { return SI_GetPaperStatus(nullptr); }},
        {"GetButtonStatus null", [] { return SI_GetButtonStatus(0, nullptr); }},
        {"Diagnostic null", [] { return SI_Diagnostic(0, nullptr); }},
        {"GetEvent null", [] { return SI_GetEvent(nullptr); }},
        {"IsCalibrated null", [] { return SI_IsCalibrated(nullptr); }},
        {"GetButtonStatus button 1", [&] { return SI_GetButtonStatus(1, &value); }},
    };
    for (const NamedCall& c : calls) {
        EXPECT_EQ(c.call(), SI_ERR_INVALID_PARAMETER) << c.name;
        EXPECT_EQ(SI_GetLastError(), SI_ERR_INVALID_PARAMETER) << c.name;
    }
    // The event record must carry exactly one interrupt byte.
    EXPECT_EQ(SI_GetEvent(&twoBytes), SI_ERR_UNKNOWN);
    SIEvent one = {};
    one.count = 1;
    one.data[0] = 0x11;
    EXPECT_EQ(SI_GetEvent(&one), SI_OK);
    // The single data byte comes back as the event value.
    EXPECT_EQ(one.events, 0x11u);

    // The text lookup stores nothing, not even its own 14.
    SI_GetButtonStatus(1, &value);
    EXPECT_EQ(SI_GetLastErrorText(nullptr), SI_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SI_GetLastError(), SI_ERR_INVALID_PARAMETER);
    // Before this call a 14 was already stored, so a lookup that wrongly stored its own 14 would
    // go unnoticed. With 0 stored first, the repeated check can tell the difference.
    SI_IsCalibrated(&value);
    EXPECT_EQ(SI_GetLastErrorText(nullptr), SI_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SI_GetLastError(), SI_OK);
    (void)fake;
}

// The scanning check comes before the argument checks, so the same null pointers give 21 without a
// scan and 14 during one.
TEST_F(ExportsTest, ReadChecksItsArgumentsOnlyWhileScanning)
{
    Open();
    uint8_t buffer[64];
    int32_t lines = 99;
    // Not scanning: 21 even with null pointers.
    EXPECT_EQ(SI_ReadImageData(nullptr, 1, 0, nullptr), SI_ERR_NO_SCAN);
    ASSERT_EQ(SI_StartScan(), SI_OK);
    EXPECT_EQ(SI_ReadImageData(nullptr, 1, 0, &lines), SI_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SI_ReadImageData(buffer, 1, 0, nullptr), SI_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SI_ReadImageData(buffer, 1, 2, &lines), SI_ERR_INVALID_PARAMETER);
    // None of the refused reads above wrote the count.
    EXPECT_EQ(lines, 99);
    // Asking for zero lines is valid: it succeeds, sets the count to 0 and leaves the scan running
    // for the next read.
    EXPECT_EQ(SI_ReadImageData(buffer, 0, 0, &lines), SI_OK);
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(Fakes().live->linesDelivered[0], 0);  // nothing was read for it
    EXPECT_EQ(SI_ReadImageData(buffer, 1, 1, &lines), SI_OK);  // the back side is allowed
    EXPECT_EQ(SI_EndScan(), SI_OK);
}

// One way for an open to fail: how the next scanner behaves, the name to open it by and the
// expected answer.
struct OpenFailure {
    const char* what;
    FakeScript script;
    // The value "fake" is a marker that the test replaces with the fixture's own scanner name.
    // Other values are passed on as they are.
    const char* name;
    int32_t result;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of the type. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const OpenFailure& c, std::ostream* os)
{
    *os << c.what;
}

// Builds a changed script inside an expression, so a table row can name just the fields that
// differ from a default FakeScript.
FakeScript With(std::function<void(FakeScript&)> change)
{
    FakeScript s;
    change(s);
    return s;
}

class ExportsOpenFailure : public ExportsTest, public ::testing::WithParamInterface<OpenFailure> {};

// After the failed open, the closed log and the 17 from the close show that nothing stayed half
// open. A second open with a default script then proves that the failure does not block later
// ones.
TEST_P(ExportsOpenFailure, AFailedOpenLeavesTheInterfaceClosed)
{
    const OpenFailure c = GetParam();
    // The script has to be in place before the open, because the scanner it applies to is created
    // during that call.
    Fakes().next = c.script;
    const std::string name = std::string(c.name) == "fake" ? Fakes().Name() : c.name;
    EXPECT_EQ(SI_OpenInterface(name.c_str()), c.result);
    EXPECT_EQ(SI_GetLastError(), c.result);
    EXPECT_EQ(GetScanLogOpenCount(), 0) << "the log is closed again";
    EXPECT_EQ(SI_CloseInterface(), SI_ERR_NOT_OPEN);
    // A later open may be tried, and succeeds with a working scanner.
    Fakes().next = FakeScript();
    EXPECT_EQ(SI_OpenInterface(Fakes().Name().c_str()), SI_OK);
    EXPECT_EQ(GetScanLogOpenCount(), 1);
    EXPECT_EQ(SI_CloseInterface(), SI_OK);
    EXPECT_EQ(GetScanLogOpenCount(), 0);
}

// Known thrown codes come back unchanged, the unlisted code 5 turns into SI_ERR_COMMUNICATION, and
// a different kind of exception becomes SI_ERR_INIT_FAILED. The last two rows fail with the same
// code because the scanner's packing property is 1 or absent.
INSTANTIATE_TEST_SUITE_P(
    Results, ExportsOpenFailure,
    ::testing::Values(
        OpenFailure{"unknown name", FakeScript(), "Nothing", SI_ERR_UNKNOWN_SCANNER},
        OpenFailure{"empty name", FakeScript(), "", SI_ERR_UNKNOWN_SCANNER},
        OpenFailure{"underscore", FakeScript(), "_", SI_ERR_UNKNOWN_SCANNER},
        OpenFailure{"only the suffix", FakeScript(), "__", SI_ERR_UNKNOWN_SCANNER},
        OpenFailure{"no hardware", With([](FakeScript& s) { s.openResult = false; }), "fake", SI_ERR_NO_HARDWARE},
        OpenFailure{"device busy", With([](FakeScript& s) { s.openThrows = SI_ERR_BUSY; }), "fake", SI_ERR_BUSY},
        OpenFailure{"transfer failed", With([](FakeScript& s) { s.openThrows = SI_ERR_COMMUNICATION; }), "fake",
                    SI_ERR_COMMUNICATION},
        OpenFailure{"hardware refuses the settings",
                    With([](FakeScript& s) { s.openThrows = SI_ERR_INVALID_PARAMETER; }), "fake",
                    SI_ERR_INVALID_PARAMETER},
        OpenFailure{"odd transport code", With([](FakeScript& s) { s.openThrows = 5; }), "fake", SI_ERR_COMMUNICATION},
        OpenFailure{"other exception", With([](FakeScript& s) { s.openThrowsOther = true; }), "fake",
                    SI_ERR_INIT_FAILED},
        OpenFailure{"interleaved scanner", With([](FakeScript& s) { s.chunkyValue = 1; }), "fake", SI_ERR_INIT_FAILED},
        OpenFailure{"no packing property", With([](FakeScript& s) { s.hasChunky = false; }), "fake",
                    SI_ERR_INIT_FAILED}),
    [](const ::testing::TestParamInfo<OpenFailure>& info) {
        // GoogleTest allows only letters, digits and underscores in these names, and they must be
        // unique. "no hardware" becomes "no_hardware".
        std::string n = info.param.what;
        for (char& ch : n)
            if (ch == ' ')
                ch = '_';
        return n;
    });

// The packing value 1 makes the open fail when the scanner object already exists, so the failing
// open itself has to delete it.
TEST_F(ExportsTest, APipelineFailureDeletesTheScanner)
{
    FakeScript script;
    script.chunkyValue = 1;
    Fakes().next = script;
    const int32_t destroyed = Fakes().destroyed;
    EXPECT_EQ(SI_OpenInterface(Fakes().Name().c_str()), SI_ERR_INIT_FAILED);
    EXPECT_EQ(Fakes().destroyed, destroyed + 1);
    EXPECT_EQ(Fakes().live, nullptr);
}

// The null name is tried on both sides of a successful open, which fixes the order of the two
// checks.
TEST_F(ExportsTest, SecondOpenIs15AndNullNameIs14)
{
    EXPECT_EQ(SI_OpenInterface(nullptr), SI_ERR_INVALID_PARAMETER);
    Open();
    EXPECT_EQ(SI_OpenInterface(Fakes().Name().c_str()), SI_ERR_ALREADY_OPEN);
    EXPECT_EQ(SI_OpenInterface(nullptr), SI_ERR_ALREADY_OPEN);  // the open check comes first
    EXPECT_EQ(SI_GetLastError(), SI_ERR_ALREADY_OPEN);
}

TEST_F(ExportsTest, CloseResetsTheStateAndDeletesTheScanner)
{
    Open();
    int32_t pressed;
    // Button 1 is refused and stores 14, so the 0 seen after the close cannot be left over from
    // the open.
    SI_GetButtonStatus(1, &pressed);
    const int32_t destroyed = Fakes().destroyed;
    EXPECT_EQ(SI_CloseInterface(), SI_OK);
    EXPECT_EQ(SI_GetLastError(), SI_OK);
    EXPECT_EQ(Fakes().destroyed, destroyed + 1);
    EXPECT_EQ(Fakes().live, nullptr);
}

// Each row opens the interface with its own script, fails the first read and then looks at whether
// the scan survived. Transport errors end it without an end call to the scanner; another exception
// leaves it running.
TEST_F(ExportsTest, ReadFailuresEndTheScanOnlyForTransportErrors)
{
    struct Case {
        const char* what;
        int32_t code;
        // Selects an exception that is not a transport error; the code is then not the one
        // expected back.
        bool other;
        int32_t result;
        bool stillScanning;
    };
    const Case cases[] = {
        {"transfer failed", SI_ERR_COMMUNICATION, false, SI_ERR_COMMUNICATION, false},
        {"device busy", SI_ERR_BUSY, false, SI_ERR_BUSY, false},
        {"other exception", 0, true, SI_ERR_UNKNOWN, true},
    };
    for (const Case& c : cases) {
        FakeScript script;
        script.readThrowsAtLine = c.other ? -1 : 0;
        script.readThrowCode = c.code;
        script.readThrowsOther = c.other;
        Open(script);
        ASSERT_EQ(SI_StartScan(), SI_OK);
        uint8_t buffer[64];
        int32_t lines = 77;
        EXPECT_EQ(SI_ReadImageData(buffer, 1, 0, &lines), c.result) << c.what;
        // A failed read leaves the caller's count as it was.
        EXPECT_EQ(lines, 77) << c.what;
        int32_t status = -1;
        // The 256 needs its own branch because it is sticky: the read and status queries of the
        // other branch would not show the scan state while it is stored.
        if (c.result == SI_ERR_COMMUNICATION) {
            // Sticky: a fresh start is refused until another result is stored.
            EXPECT_EQ(SI_StartScan(), SI_ERR_COMMUNICATION);
            EXPECT_EQ(SI_EndScan(), SI_OK) << "the scan already ended";
            EXPECT_EQ(Fakes().live->ends, 0) << "the pipeline is not ended";
            EXPECT_EQ(SI_StartScan(), SI_OK);
            EXPECT_EQ(SI_EndScan(), SI_OK);
        } else {
            // After a busy error the scan is gone, so a second read gives 21. After the other
            // exception it is still running and the read fails in the same way again.
            EXPECT_EQ(SI_ReadImageData(buffer, 1, 0, &lines), c.stillScanning ? c.result : SI_ERR_NO_SCAN) << c.what;
            ASSERT_EQ(SI_GetScannerStatus(&status), SI_OK);
            EXPECT_EQ(status, c.stillScanning ? 2 : 1) << c.what;
            EXPECT_EQ(SI_EndScan(), SI_OK);
            // SI_EndScan succeeds in both cases but reaches the scanner only if a scan was still
            // running.
            EXPECT_EQ(Fakes().live->ends, c.stillScanning ? 1 : 0) << c.what;
        }
        // The next row opens again and would otherwise be refused with 15.
        SI_CloseInterface();
    }
}

TEST_F(ExportsTest, StartFailures)
{
    FakeScript script;
    script.startResult = false;
    FakeScanner& fake = Open(script);
    EXPECT_EQ(SI_StartScan(), SI_ERR_UNKNOWN);
    // The 21 shows that the refused start did not leave a scan behind.
    EXPECT_EQ(SI_ReadImageData(nullptr, 1, 0, nullptr), SI_ERR_NO_SCAN);
    fake.script.startResult = true;
    fake.script.startThrowsComm = true;
    EXPECT_EQ(SI_StartScan(), SI_ERR_COMMUNICATION);
    // Stores a new result, which ends the sticky 256; otherwise the next start would be refused
    // without trying. The paper field merely gives the call somewhere to write.
    SI_IsCalibrated(&script.paper);
    fake.script.startThrowsComm = false;
    EXPECT_EQ(SI_StartScan(), SI_OK);
    EXPECT_EQ(SI_EndScan(), SI_OK);
}

TEST_F(ExportsTest, StatusQueries)
{
    FakeScanner& fake = Open();
    struct Case {
        int32_t scannerStatus;
        int32_t throws;
        int32_t status;
    };
    // Each row holds the scanner's status, the code it throws and the status reported. An unknown
    // status such as 7 is reported as 0, a thrown busy as 2 and a thrown communication error as 0,
    // while the call itself succeeds.
    const Case cases[] = {{1, 0, 1}, {2, 0, 2}, {0, 0, 0}, {7, 0, 0}, {1, SI_ERR_BUSY, 2}, {1, SI_ERR_COMMUNICATION, 0}};
    for (const Case& c : cases) {
        fake.script.status = c.scannerStatus;
        fake.script.statusThrows = c.throws;
        int32_t status = -1;
        EXPECT_EQ(SI_GetScannerStatus(&status), SI_OK) << c.scannerStatus << " " << c.throws;
        EXPECT_EQ(status, c.status) << c.scannerStatus << " " << c.throws;
    }
    // The last row leaves a communication error set, which must not leak into the checks below.
    fake.script.statusThrows = 0;

    // While this process scans the scanner is not asked: busy.
    ASSERT_EQ(SI_StartScan(), SI_OK);
    const int32_t calls = fake.calls;
    int32_t status = -1;
    EXPECT_EQ(SI_GetScannerStatus(&status), SI_OK);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(fake.calls, calls);
    EXPECT_EQ(SI_EndScan(), SI_OK);

    int32_t present = -1;
    fake.script.paper = 1;
    EXPECT_EQ(SI_GetPaperStatus(&present), SI_OK);
    EXPECT_EQ(present, 1);
    int32_t calibrated = -1;
    fake.calibrated = true;
    EXPECT_EQ(SI_IsCalibrated(&calibrated), SI_OK);
    EXPECT_EQ(calibrated, 1);
    SIDiagnosticData data = {};
    EXPECT_EQ(SI_Diagnostic(3, &data), SI_OK);
    EXPECT_EQ(data.word0, 3u);
}

// The mode is moved from 2 to 0 first, so that finding 2 again shows the reset did it.
TEST_F(ExportsTest, ResetPutsPropertiesBackAndResetsThePipes)
{
    FakeScanner& fake = Open();
    SIProperty mode = IntRecord(SI_PROP_COLOR_MODE, 0);
    ASSERT_EQ(SI_SetProperty(&mode), SI_OK);
    EXPECT_EQ(SI_Reset(), SI_OK);
    EXPECT_EQ(fake.mode.GetInt(), 2);
    EXPECT_EQ(fake.resets, 1);
}

TEST_F(ExportsTest, OperationsRefusedWhileScanning)
{
    FakeScanner& fake = Open();
    ASSERT_EQ(SI_StartScan(), SI_OK);
    // Taken after the start, so that the comparison below counts only what the refused operations
    // might have sent to the scanner.
    const int32_t calls = fake.calls;
    const NamedCall calls19[] = {
        {"StartScan", [] { return SI_StartScan(); }},
        {"Feed", [] { return SI_Feed(); }},
        {"FeedPaperOut", [] { return SI_FeedPaperOut(); }},
        {"Clean", [] { return SI_Clean(nullptr); }},
        {"Calibrate", [] { return SI_Calibrate(0, nullptr); }},
    };
    for (const NamedCall& c : calls19) {
        EXPECT_EQ(c.call(), SI_ERR_BUSY) << c.name;
        EXPECT_EQ(SI_GetLastError(), SI_ERR_BUSY) << c.name;
    }
    EXPECT_EQ(fake.calls, calls);
    EXPECT_EQ(SI_EndScan(), SI_OK);
    // A stored 19 is not sticky: as soon as the scan ends, the feeds work without any call in
    // between to clear it.
    EXPECT_EQ(SI_Feed(), SI_OK);
    EXPECT_EQ(SI_FeedPaperOut(), SI_OK);
}

TEST_F(ExportsTest, FeedFailuresAreReportedAndReleaseTheMutex)
{
    FakeScanner& fake = Open();
    fake.script.feedThrowsComm = true;
    EXPECT_EQ(SI_Feed(), SI_ERR_COMMUNICATION);
    fake.script.feedThrowsComm = false;
    // Ends the sticky 256 from the failed feed. Without this the second feed would answer 256
    // again and say nothing about the mutex.
    SI_IsCalibrated(&fake.script.paper);
    EXPECT_EQ(SI_Feed(), SI_OK);
}

TEST_F(ExportsTest, ErrorTextsFollowTheLastResult)
{
    struct Row {
        int32_t code;
        const char* text;
    };
    // The last two codes have no text of their own and get the fallback, and looking them up still
    // succeeds.
    const Row rows[] = {
        {0, "Operation completed successfully."},
        {10, "The scanner name specified is not recognized."},
        {11, "The scanner hardware was not detected."},
        {14, "A parameter was invalid."},
        {15, "Attempt to open the interface when it is already open."},
        {17, "The scanner interface is not open."},
        {18, "The file system did not allow access to the calibration file."},
        {19, "The scanner is busy."},
        {20, "There is no more image data for this page"},
        {21, "Tried to read image data without starting a scan."},
        {256, "Error communicating with the scanner."},
        {2048, "Unknown error."},
        {2050, "The scanner could not be calibrated."},
        {2051, "There was a failure initializing the scanner."},
        {2112, "The scanner has been successfully calibrated with a white-only target."},
        {2052, "The user cancelled the operation."},
        {2304, "The property specified is not supported."},
        {2305, "The property value specified was invalid."},
        {2306, "Attempt to write to a property that is has read-only access."},
        {12, "No error text available."},
        {-1, "No error text available."},
    };
    // The test scanner's diagnostic answers whatever code it is told to, and that is stored.
    FakeScanner& fake = Open();
    for (const Row& r : rows) {
        SIDiagnosticData data = {};
        int32_t calibrated;
        SI_IsCalibrated(&calibrated);  // ends a sticky 256 from the row before
        fake.diagnosticResult = r.code;
        ASSERT_EQ(SI_Diagnostic(0, &data), r.code);
        const char* text = nullptr;
        EXPECT_EQ(SI_GetLastErrorText(&text), SI_OK);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, r.text) << r.code;
        EXPECT_EQ(SI_GetLastError(), r.code);  // the lookup stored nothing
    }
}

}  // namespace
