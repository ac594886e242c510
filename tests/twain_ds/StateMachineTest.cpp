// Every triplet in every state: what it answers, the condition code it leaves and the state after.
#include "SessionFixture.h"

namespace quarn::twain::test {
namespace {

// Each value stands for one prepared call in Run, kept apart from the triplet because some need a
// filled record or a call before them. A new value needs a case in Run and a row in kRows; without
// the row it is not tested.
enum class Op {
    CapGet, CapSet, CapReset, CapQuery, CapResetAll, Status, IdentityGet, OpenDS, CloseDS, EnableDS, EnableUiOnly,
    DisableDS, PendingGet, PendingReset, EndXfer, SetupMem, SetupFileGet, SetupFileSet, SetupFileReset, XferGroup,
    EntryPoint, ProcessEvent, ImageInfo, LayoutGet, LayoutSet, LayoutReset, Native, File, BadGroup, BadDat, BadMsg,
};

// What AnswersAndMoves checks, in this order: the return code, the condition code, the state. The
// two codes are independent, as CapResetAll shows: it returns success and still leaves a condition
// code.
struct Outcome {
    TW_UINT16 rc;
    TW_UINT16 cc;   // condition code DAT_STATUS then reads
    int after;      // state after; 0 = unchanged
};
// Zero can mean "unchanged" because the states tested start at 3. Ok(4) says the call must end in
// state 4, while plain Ok() says it must not move the session.
constexpr Outcome Ok(int after = 0) { return {TWRC_SUCCESS, 0, after}; }
// Refused because of the state: the session stays where it was, so a refused call may not have a
// side effect on the state either.
constexpr Outcome Seq() { return {TWRC_FAILURE, TWCC_SEQERROR, 0}; }
constexpr Outcome Fails(TW_UINT16 cc) { return {TWRC_FAILURE, cc, 0}; }
constexpr Outcome Done(int after) { return {TWRC_XFERDONE, 0, after}; }

// The outcomes are found by position, state minus 3, so state 6 reads in[3]. The name becomes part
// of the test's name, so it must be unique and hold only letters, digits and underscores.
struct Row {
    const char* name;
    Op op;
    Outcome in[5];  // states 3, 4, 5, 6, 7
};

// Read a row across: EnableDS is refused in state 3, goes from 4 to 6, and is refused in 5, 6 and
// 7. The cases keep pointers into this table, so it has to outlive the test run.
const Row kRows[] = {
    {"CapGet", Op::CapGet, {Seq(), Ok(), Ok(), Ok(), Ok()}},
    {"CapSet", Op::CapSet, {Seq(), Ok(), Seq(), Seq(), Seq()}},
    {"CapReset", Op::CapReset, {Seq(), Ok(), Seq(), Seq(), Seq()}},
    {"CapQuerySupport", Op::CapQuery, {Seq(), Ok(), Ok(), Ok(), Ok()}},
    // Succeeds whatever the single resets said; the last one (an action capability) is refused.
    {"CapResetAll", Op::CapResetAll,
     {{TWRC_SUCCESS, TWCC_SEQERROR, 0}, {TWRC_SUCCESS, TWCC_CAPBADOPERATION, 0}, {TWRC_SUCCESS, TWCC_SEQERROR, 0},
      {TWRC_SUCCESS, TWCC_SEQERROR, 0}, {TWRC_SUCCESS, TWCC_SEQERROR, 0}}},
    {"Status", Op::Status, {Ok(), Ok(), Ok(), Ok(), Ok()}},
    {"IdentityGet", Op::IdentityGet, {Ok(), Ok(), Ok(), Ok(), Ok()}},
    {"OpenDS", Op::OpenDS, {Ok(4), Seq(), Seq(), Seq(), Seq()}},
    {"CloseDS", Op::CloseDS, {Ok(3), Ok(3), Ok(3), Ok(3), Ok(3)}},
    {"EnableDS", Op::EnableDS, {Seq(), Ok(6), Seq(), Seq(), Seq()}},
    {"EnableDSUIOnly", Op::EnableUiOnly, {Seq(), Ok(5), Seq(), Seq(), Seq()}},
    {"DisableDS", Op::DisableDS, {Seq(), Seq(), Ok(4), Ok(4), Ok(4)}},
    {"PendingGet", Op::PendingGet, {Seq(), Ok(), Ok(), Ok(), Ok()}},
    {"PendingReset", Op::PendingReset, {Seq(), Seq(), Seq(), Ok(5), Ok(5)}},
    {"EndXfer", Op::EndXfer, {Seq(), Seq(), Seq(), Ok(5), Ok(5)}},
    {"SetupMemXfer", Op::SetupMem, {Seq(), Ok(), Ok(), Ok(), Seq()}},
    {"SetupFileGet", Op::SetupFileGet, {Seq(), Ok(), Ok(), Ok(), Seq()}},
    {"SetupFileSet", Op::SetupFileSet, {Seq(), Ok(), Ok(), Ok(), Seq()}},
    {"SetupFileReset", Op::SetupFileReset, {Seq(), Ok(), Seq(), Seq(), Seq()}},
    {"XferGroup", Op::XferGroup, {Seq(), Ok(), Ok(), Ok(), Ok()}},
    {"EntryPoint", Op::EntryPoint,
     {Fails(TWCC_BADPROTOCOL), Fails(TWCC_BADPROTOCOL), Fails(TWCC_BADPROTOCOL), Fails(TWCC_BADPROTOCOL),
      Fails(TWCC_BADPROTOCOL)}},
    {"ProcessEventNotOurs", Op::ProcessEvent,
     {{TWRC_NOTDSEVENT, 0, 0}, {TWRC_NOTDSEVENT, 0, 0}, {TWRC_NOTDSEVENT, 0, 0}, {TWRC_NOTDSEVENT, 0, 0},
      {TWRC_NOTDSEVENT, 0, 0}}},
    {"ImageInfo", Op::ImageInfo, {Seq(), Seq(), Seq(), Ok(), Ok()}},
    {"LayoutGet", Op::LayoutGet, {Seq(), Ok(), Ok(), Ok(), Seq()}},
    {"LayoutSet", Op::LayoutSet, {Seq(), Ok(), Seq(), Seq(), Seq()}},
    {"LayoutReset", Op::LayoutReset, {Seq(), Ok(), Seq(), Seq(), Seq()}},
    {"NativeXfer", Op::Native, {Seq(), Seq(), Seq(), Done(7), Seq()}},
    {"FileXfer", Op::File, {Seq(), Seq(), Seq(), Done(7), Seq()}},
    {"UnknownGroup", Op::BadGroup,
     {Fails(TWCC_BADPROTOCOL), Fails(TWCC_BADPROTOCOL), Fails(TWCC_BADPROTOCOL), Fails(TWCC_BADPROTOCOL),
      Fails(TWCC_BADPROTOCOL)}},
    {"UnknownDat", Op::BadDat,
     {Fails(TWCC_BADPROTOCOL), Fails(TWCC_BADPROTOCOL), Fails(TWCC_BADPROTOCOL), Fails(TWCC_BADPROTOCOL),
      Fails(TWCC_BADPROTOCOL)}},
    {"UnknownMsg", Op::BadMsg,
     {Fails(TWCC_BADPROTOCOL), Fails(TWCC_BADPROTOCOL), Fails(TWCC_BADPROTOCOL), Fails(TWCC_BADPROTOCOL),
      Fails(TWCC_BADPROTOCOL)}},
};

// Points into kRows instead of copying the row.
struct Case {
    const Row* row;
    int state;
};

class TripletInState : public SessionTest, public ::testing::WithParamInterface<Case> {
protected:
    // Makes the call for one operation and returns only its return code. The condition code is
    // left unread for the test, which asks for it next; a Status call after the tested triplet in
    // here would use it up.
    TW_UINT16 Run(Op op)
    {
        // One record serves whichever triplet is called. It is cleared whole, so the handles start
        // null and the frees below can tell whether the call handed anything over.
        union {
            TW_CAPABILITY cap;
            TW_STATUS status;
            TW_IDENTITY identity;
            TW_USERINTERFACE ui;
            TW_PENDINGXFERS pending;
            TW_SETUPMEMXFER mem;
            TW_SETUPFILEXFER file;
            TW_UINT32 group;
            TW_ENTRYPOINT entry;
            TW_EVENT event;
            TW_IMAGEINFO info;
            TW_IMAGELAYOUT layout;
            TW_HANDLE handle;
        } d;
        std::memset(&d, 0, sizeof d);
        // A message with no window and a number from the private range, which the data source must
        // answer with TWRC_NOTDSEVENT in every state.
        MSG message{};
        message.message = WM_USER + 5;
        switch (op) {
        case Op::CapGet:
        case Op::CapReset:
        case Op::CapQuery: {
            d.cap = {CAP_XFERCOUNT, TWON_DONTCARE16, nullptr};
            TW_UINT16 msg = op == Op::CapGet ? MSG_GET : op == Op::CapReset ? MSG_RESET : MSG_QUERYSUPPORT;
            TW_UINT16 rc = Call(DG_CONTROL, DAT_CAPABILITY, msg, &d.cap);
            // A container handed back belongs to the caller, so it is freed here. In the states
            // that refuse the call the handle is still the null set above.
            if (d.cap.hContainer) GlobalFree(d.cap.hContainer);
            return rc;
        }
        case Op::CapSet:
            return SetOne(CAP_XFERCOUNT, TWTY_INT16, 1);
        case Op::CapResetAll:
            return Call(DG_CONTROL, DAT_CAPABILITY, MSG_RESETALL, nullptr);
        case Op::Status:
            return Call(DG_CONTROL, DAT_STATUS, MSG_GET, &d.status);
        case Op::IdentityGet:
            return Call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &d.identity);
        case Op::OpenDS:
            return Open();
        case Op::CloseDS:
            return Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &d.identity);
        case Op::EnableDS:
            return Enable(false);
        case Op::EnableUiOnly:
            // Set ahead of the enable, which must end in state 5 here and not in 6 as the plain
            // enable does.
            ui.sheetResult = 1000;
            return Enable(false, true);
        case Op::DisableDS:
            return Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &d.ui);
        case Op::PendingGet:
            return Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &d.pending);
        case Op::PendingReset:
            return Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &d.pending);
        case Op::EndXfer:
            return Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &d.pending);
        case Op::SetupMem:
            return Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &d.mem);
        case Op::SetupFileGet:
            return Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &d.file);
        case Op::SetupFileSet:
            std::strcpy(d.file.FileName, (folder + "set.bmp").c_str());
            d.file.Format = TWFF_BMP;
            return Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &d.file);
        case Op::SetupFileReset:
            return Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_RESET, &d.file);
        case Op::XferGroup:
            return Call(DG_CONTROL, DAT_XFERGROUP, MSG_GET, &d.group);
        case Op::EntryPoint:
            return Call(DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &d.entry);
        case Op::ProcessEvent:
            d.event.pEvent = &message;
            return Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &d.event);
        case Op::ImageInfo:
            return Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &d.info);
        case Op::LayoutGet:
            return Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &d.layout);
        case Op::LayoutSet:
            // Only the far corner is set; Left and Top stay zero from the clearing, which gives a
            // frame of 8.5 by 11 from the origin.
            d.layout.Frame.Right = FloatToFix32(8.5);
            d.layout.Frame.Bottom = FloatToFix32(11);
            return Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &d.layout);
        case Op::LayoutReset:
            return Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_RESET, &d.layout);
        case Op::Native: {
            TW_UINT16 rc = Native(&d.handle);
            if (d.handle) GlobalFree(d.handle);
            return rc;
        }
        case Op::File: {
            TW_SETUPFILEXFER f{};
            std::strcpy(f.FileName, (folder + "file.bmp").c_str());
            f.Format = TWFF_BMP;
            // The result is not checked, because the table has this setup refused in states 3 and
            // 7, where the transfer is tried all the same.
            Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &f);
            // Reading the condition code clears it. In states 3 and 7 the refused setup leaves
            // TWCC_SEQERROR, the very code the row expects of the transfer; without this read, a
            // transfer that left no code of its own could still pass.
            Status();
            return Call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
        }
        case Op::BadGroup:
            // This and the next two cases each spoil one part of the triplet. They expect
            // TWCC_BADPROTOCOL even in state 3, where a known capability call gets TWCC_SEQERROR,
            // so an unknown triplet must be recognised before the state is considered.
            return Call(DG_AUDIO, DAT_CAPABILITY, MSG_GET, &d.cap);
        case Op::BadDat:
            return Call(DG_CONTROL, DAT_PARENT, MSG_GET, &d.cap);
        case Op::BadMsg:
            return Call(DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &d.identity);
        }
        // Reached only by an operation without a case above. No row expects this value, so such an
        // operation fails its test on the return code.
        return 0xFFFF;
    }
};

// The order matters: the triplet first, then the condition code it left, then the state. Another
// triplet between Run and Status could replace or clear the code under test.
TEST_P(TripletInState, AnswersAndMoves)
{
    const Case& c = GetParam();
    ToState(c.state);
    const Outcome& want = c.row->in[c.state - 3];
    EXPECT_EQ(Run(c.row->op), want.rc);
    EXPECT_EQ(Status(), want.cc);
    // For NativeXfer in state 6 the row says 7, so 7 is expected; in state 4 it says 0, so the
    // session must still be in 4.
    EXPECT_EQ(ds.State(), want.after ? want.after : c.state);
    // Whatever the triplet, nothing reaches the library once it is freed.
    EXPECT_EQ(scanner.calls_after_unload, 0);
}

std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    // Taken by reference, since the address kept in the case must be that of the table's row and
    // not of a loop copy. The 31 rows in five states make 155 cases.
    for (const Row& row : kRows) {
        for (int state = 3; state <= 7; ++state) cases.push_back({&row, state});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, TripletInState, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // Gives names such as NativeXfer_State6, so a failing cell of the
                             // table can be found and run alone.
                             return std::string(info.param.row->name) + "_State" + std::to_string(info.param.state);
                         });

// The paths through the states that one triplet at a time does not show.
TEST_F(SessionTest, EndXferAfterOneImageStopsAndAsksToClose)
{
    ToState(4);
    EXPECT_EQ(SetOne(CAP_XFERCOUNT, TWTY_INT16, 5), TWRC_SUCCESS);
    ASSERT_EQ(Enable(), TWRC_SUCCESS);
    TW_PENDINGXFERS p{};
    EXPECT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &p), TWRC_SUCCESS);
    EXPECT_EQ(p.Count, 1);  // one image per enable, whatever the count asked for
    TW_HANDLE h = nullptr;
    ASSERT_EQ(Native(&h), TWRC_XFERDONE);
    // After TWRC_XFERDONE the image handle is the application's to free.
    GlobalFree(h);
    EXPECT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p), TWRC_SUCCESS);
    EXPECT_EQ(p.Count, 0);
    // With nothing pending the session drops from 7 to 5, not back to 6, although five images were
    // asked for. The page is over by then: the pipeline has stopped and the sheet was ejected
    // exactly once.
    EXPECT_EQ(ds.State(), 5);
    EXPECT_FALSE(pipeline.IsRunning());
    EXPECT_EQ(scanner.ejects, 1);
}

TEST_F(SessionTest, OpenWithoutScannerSucceedsAndEnableFailsWithRow7)
{
    // The fake scanner refuses to open. The source is opened nevertheless, in state 4 with no
    // interface, and the failure is reported only when a scan is asked for.
    scanner.openResult = 5;
    ASSERT_EQ(Open(), TWRC_SUCCESS);
    EXPECT_FALSE(ds.InterfaceOpen());
    EXPECT_EQ(Enable(), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_OPERATIONERROR);
    ASSERT_EQ(ui.messages.size(), 1u);
    // rfind with position 0 matches only at the start, so the check is on how the message begins
    // and leaves the rest of its text free.
    EXPECT_EQ(ui.messages[0].rfind("The scan was aborted because the scanner is not powered on", 0), 0u);
    EXPECT_EQ(ds.State(), 4);
}

TEST_F(SessionTest, OpenFailuresLeaveStateThree)
{
    scanner.loadResult = ScannerLink::LoadResult::NotLoaded;
    EXPECT_EQ(Open(), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_OPERATIONERROR);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].rfind("The scanner driver could not be loaded.", 0), 0u);
    // The second failure is tried in the same session, which also shows that a failed open leaves
    // it fit for another attempt.
    scanner.loadResult = ScannerLink::LoadResult::ExportsMissing;
    EXPECT_EQ(Open(), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BUMMER);
    // Still the one message from the first failure: missing exports are reported through the
    // condition code alone.
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ds.State(), 3);
}

TEST_F(SessionTest, IdentityRecordAndMissingLibrary)
{
    TW_IDENTITY id{};
    // Filled with a pattern so that a field the data source leaves unwritten shows up in the
    // checks below.
    std::memset(&id, 0x55, sizeof id);
    ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &id), TWRC_SUCCESS);
    EXPECT_EQ(id.Id, 0u);
    EXPECT_EQ(id.Version.MajorNum, 3);
    EXPECT_EQ(id.Version.MinorNum, 4);
    EXPECT_STREQ(id.Version.Info, "3.4.2.7");
    EXPECT_EQ(id.ProtocolMajor, 1);
    EXPECT_EQ(id.ProtocolMinor, 9);
    // DG_CONTROL (1) and DG_IMAGE (2) together; audio is not among them, in line with the
    // UnknownGroup row.
    EXPECT_EQ(id.SupportedGroups, 3u);
    EXPECT_STREQ(id.Manufacturer, "Mirovant Corporation");
    EXPECT_STREQ(id.ProductFamily, "Quarn");
    EXPECT_STREQ(id.ProductName, "Quarn");

    // A second data source with its own scanner and pipeline, so the missing library does not
    // touch the fixture's session. It is called through Entry directly.
    FakeScanner missing;
    missing.found = false;
    ScanPipeline p(missing, ui);
    DataSource other(app, missing, ui, p, dsm);
    std::memset(&id, 0x55, sizeof id);
    EXPECT_EQ(other.Entry(&appId, DG_CONTROL, DAT_IDENTITY, MSG_GET, &id), TWRC_FAILURE);
    EXPECT_EQ(other.ConditionCode(), TWCC_BUMMER);
    TW_IDENTITY zero{};
    // The record was filled with 0x55 again just before, so all zeros here proves that the failing
    // call cleared it.
    EXPECT_EQ(std::memcmp(&id, &zero, sizeof id), 0);
    // Found later: the next ask succeeds.
    missing.found = true;
    EXPECT_EQ(other.Entry(&appId, DG_CONTROL, DAT_IDENTITY, MSG_GET, &id), TWRC_SUCCESS);
}

TEST_F(SessionTest, StatusIsReadOnce)
{
    ToState(4);
    // Any refused call would do; this one is out of sequence in state 4. The second read must then
    // find the code gone, which the FileXfer case in Run relies on.
    EXPECT_EQ(Native(nullptr), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_SEQERROR);
    EXPECT_EQ(Status(), 0);
}

TEST_F(SessionTest, PreScanDeclinedFailsWithoutMessage)
{
    ToState(4);
    ui.preScanOk = false;
    EXPECT_EQ(Enable(), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_OPERATIONERROR);
    // The condition code is the same as for a scanner that is not powered on, so the absence of a
    // message is what tells a declined pre-scan apart.
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(ds.State(), 4);
}

TEST_F(SessionTest, SheetThatCannotBeBuiltIsLowMemory)
{
    ToState(4);
    ui.sheetResult = SessionUi::kSheetNotBuilt;
    EXPECT_EQ(Enable(true), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_LOWMEMORY);
    EXPECT_EQ(ds.State(), 4);
}

struct SectionCase {
    const char* product;
    const char* section;
};

class ProfileSection : public ::testing::TestWithParam<SectionCase> {};

TEST_P(ProfileSection, FromProductName)
{
    TW_IDENTITY id{};
    // Copies at most one character less than the field holds, so the zeroed record keeps its
    // terminator. The field has 34 characters: the long name of 31 digits and "abcdef" is cut to
    // 33, which leaves only "ab" of its letters.
    std::memcpy(id.ProductName, GetParam().product, std::min(std::strlen(GetParam().product), sizeof id.ProductName - 1));
    EXPECT_EQ(MakeProfileSection(id), GetParam().section);
}

// The expected sections keep the letters alone, in capitals, and the cases sit on the limits.
// "ab-1" leaves two letters and becomes UNTITLED, "abc" has three and is kept, and the alphabet is
// cut to 15. The long digit name would give ABCDEF if the record had not cut it to two letters.
INSTANTIATE_TEST_SUITE_P(Names, ProfileSection,
                         ::testing::Values(SectionCase{"Paint Shop Pro 7", "PAINTSHOPPRO"}, SectionCase{"X2", "UNTITLED"},
                                           SectionCase{"ab-1", "UNTITLED"}, SectionCase{"abc", "ABC"},
                                           SectionCase{"Abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNO"},
                                           SectionCase{"1234567890123456789012345678901abcdef", "UNTITLED"},
                                           SectionCase{"", "UNTITLED"}));

// The mend: closing or disabling mid-page ends the page before the library goes.
class MidPage : public SessionTest, public ::testing::WithParamInterface<TW_UINT16> {};

TEST_P(MidPage, StopsThePipelineFirst)
{
    ToState(4);
    ds.MutableSettings().endOfPageDetect = 1;  // a spool file exists once the height is asked for
    ASSERT_EQ(Enable(), TWRC_SUCCESS);
    TW_IMAGEINFO info{};
    ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    // Copied while the page runs, because the path is needed for the check after the page has been
    // stopped.
    std::string spool = pipeline.SpoolPath();
    ASSERT_FALSE(spool.empty());
    // The file must be seen to exist first; otherwise its absence at the end would prove nothing.
    ASSERT_NE(GetFileAttributesA(spool.c_str()), INVALID_FILE_ATTRIBUTES);
    TW_USERINTERFACE u{};
    TW_IDENTITY id{};
    if (GetParam() == MSG_DISABLEDS) {
        EXPECT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &u), TWRC_SUCCESS);
        EXPECT_EQ(ds.State(), 4);
    } else {
        EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &id), TWRC_SUCCESS);
        EXPECT_EQ(ds.State(), 3);
    }
    EXPECT_FALSE(pipeline.IsRunning());
    EXPECT_EQ(GetFileAttributesA(spool.c_str()), INVALID_FILE_ATTRIBUTES);
    // Closing frees the library, so a pipeline still reading at that moment would be counted here.
    EXPECT_EQ(scanner.calls_after_unload, 0);
    EXPECT_EQ(scanner.ejects, 1);
}

INSTANTIATE_TEST_SUITE_P(Messages, MidPage, ::testing::Values(TW_UINT16(MSG_DISABLEDS), TW_UINT16(MSG_CLOSEDS)));

TEST_F(SessionTest, EventsReachTheApplicationAndTheManager)
{
    // A message-only window is never shown but has a queue for posted messages. It has to exist
    // before the enable, which posts the transfer-ready event to it.
    window = CreateWindowA("STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ToState(4);
    ASSERT_EQ(Enable(), TWRC_SUCCESS);
    MSG m{};
    ASSERT_TRUE(PeekMessageA(&m, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, ds.EventMessage());
    EXPECT_EQ(m.wParam, WPARAM(MSG_XFERREADY));
    // Starts at a value other than MSG_NULL, so the check below shows that the data source wrote
    // the field. The record points at m, which must keep the event until the call returns.
    TW_EVENT e{&m, 0xFFFF};
    EXPECT_EQ(Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &e), TWRC_DSEVENT);
    // The application gets MSG_NULL because the notice itself goes to the source manager, where
    // the fake one has recorded it.
    EXPECT_EQ(e.TWMessage, MSG_NULL);
    ASSERT_EQ(dsm.messages.size(), 1u);
    EXPECT_EQ(dsm.messages[0], MSG_XFERREADY);
    TW_PENDINGXFERS p{};
    // Dropping the pending image takes the session from 6 to 5, and the next posted event must
    // then ask the application to close the source.
    Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &p);
    ASSERT_TRUE(PeekMessageA(&m, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, WPARAM(MSG_CLOSEDSREQ));
    DestroyWindow(window);
}

}  // namespace
}  // namespace quarn::twain::test
