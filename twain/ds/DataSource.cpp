/*
 * Answers the TWAIN calls an application makes on this source. Entry routes a call by group, data
 * type and message, and state_ keeps the calls in order: 3 closed, 4 open, 5 enabled, 6 transfer
 * ready, 7 transferring. Opening loads the scanner library and the application's settings;
 * enabling shows the sheet, starts an acquisition, or both; PendingXfers then ends the page.
 * Notices to the application are posted as window messages, which it hands back through
 * EventProcessEvent to be passed on to the source manager.
 */
#include "twain/ds/DataSource.h"

#include <cctype>
#include <cstring>

#include "client/text/LocalizedStringTable.h"

namespace quarn::twain {

namespace {
constexpr char kCaption[] = "Quarn";
constexpr char kEventMessageName[] = "Quarn_TWAIN";
constexpr char kDefaultFileName[] = "TWAIN.BMP";
// Fixed bytes 18 to 33 of the identity's version text; they never change between builds.
constexpr unsigned char kIdentityMarker[16] = {0x51, 0x75, 0x61, 0x72, 0x6E, 0x2D, 0x44, 0x53,
                                               0x9E, 0x37, 0x79, 0xB9, 0x13, 0xC6, 0xEF, 0x37};
}  // namespace

Twain32Callback::~Twain32Callback()
{
    if (module_) FreeLibrary(module_);
}

// The manager library is loaded on first use and kept until destruction. A failed load or lookup
// is not remembered, so the next call tries again; until one succeeds the answer is TWRC_FAILURE.
TW_UINT16 Twain32Callback::CallDsmEntry(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 dg,
                                        TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    if (!module_) module_ = LoadLibraryA("TWAIN_32.DLL");
    if (module_ && !entry_) entry_ = reinterpret_cast<DSMENTRYPROC>(GetProcAddress(module_, "DSM_Entry"));
    if (!entry_) return TWRC_FAILURE;
    return entry_(origin, destination, dg, dat, msg, data);
}

std::string GetErrorText(int status, int language)
{
    // Statuses 1 to 4 map to text rows 7 to 10, so status 4 reads row 10. A language lacking the
    // row falls back to English.
    if (status >= 1 && status <= 4) {
        const char* text = LocalizedText(language, status + 6);
        if (!text) text = LocalizedText(UI_LANGUAGE_ENGLISH, status + 6);
        return text ? text : "";
    }
    if (status == 7) return "Error: Image processing library error.";
    return "Inscrutible error";
}

// Builds the settings section from the ASCII letters of the product name, in upper case and at
// most 15 of them. "Scan Tool 2" gives "SCANTOOL", while "X1" leaves one letter and gives
// "UNTITLED". Names that differ only in digits, spaces or punctuation share a section.
std::string MakeProfileSection(const TW_IDENTITY& application)
{
    std::string name;
    const char* product = application.ProductName;
    for (int i = 0; i < 33 && product[i] != '\0' && name.size() < 15; ++i) {
        char c = product[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) name += char(std::toupper(static_cast<unsigned char>(c)));
    }
    return name.size() < 3 ? "UNTITLED" : name;
}

DataSource::DataSource(CWinAppBase& app, ScannerLink& link, SessionUi& ui, PagePipeline& pipeline, DsmCallback& dsm)
    : app_(app), link_(link), ui_(ui), pipeline_(pipeline), dsm_(dsm)
{
}

DataSource::~DataSource()
{
    // A host that unloads an open source: nothing may outlive the library.
    StopPipeline();
    if (link_.IsLoaded()) {
        link_.CloseInterface();
        link_.Unload();
    }
    paths_.Restore(app_);
    // The current settings point at this object's own member, so the pointer must be cleared
    // before the object goes.
    SetCurrentScanSettings(nullptr);
}

int DataSource::Language() const { return GetCurrentLanguage(); }

void DataSource::PostTwainEvent(TW_UINT16 code)
{
    // Without an application window the notice is dropped. Otherwise the code travels in wParam,
    // where EventProcessEvent picks it up.
    if (!appWindow_) return;
    if (eventMessage_ == 0) eventMessage_ = RegisterWindowMessageA(kEventMessageName);
    if (eventMessage_ == 0) return;
    PostMessageA(appWindow_, eventMessage_, code, 0);
}

bool DataSource::PollPaperPresent(int query)
{
    // Query 0 asks the scanner afresh; any other value reuses the last answer, once there is one.
    // An unloaded library counts as no paper.
    if (query == 0 || !paperKnown_) {
        paperPresent_ = link_.IsLoaded() && link_.IsPaperOn() != 0;
        paperKnown_ = true;
    }
    return paperPresent_;
}

void DataSource::StopPipeline()
{
    if (pipeline_.IsRunning()) pipeline_.Stop();
}

TW_UINT16 DataSource::Entry(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    if (dg == DG_CONTROL) {
        switch (dat) {
        case DAT_CAPABILITY:
            if (msg == MSG_GET || msg == MSG_GETCURRENT || msg == MSG_GETDEFAULT || msg == MSG_SET ||
                msg == MSG_RESET || msg == MSG_QUERYSUPPORT || msg == MSG_RESETALL) {
                return Capability(msg, static_cast<TW_CAPABILITY*>(data));
            }
            break;
        case DAT_EVENT:
            if (msg == MSG_PROCESSEVENT) return EventProcessEvent(static_cast<TW_EVENT*>(data));
            break;
        case DAT_IDENTITY:
            if (msg == MSG_GET) return IdentityGet(static_cast<pTW_IDENTITY>(data));
            if (msg == MSG_OPENDS) return IdentityOpenDS(origin, static_cast<pTW_IDENTITY>(data));
            if (msg == MSG_CLOSEDS) return IdentityCloseDS();
            break;
        case DAT_PENDINGXFERS:
            if (msg == MSG_GET || msg == MSG_RESET || msg == MSG_ENDXFER) {
                return PendingXfers(msg, static_cast<TW_PENDINGXFERS*>(data));
            }
            break;
        case DAT_SETUPMEMXFER:
            if (msg == MSG_GET) return SetupMemXferGet(static_cast<TW_SETUPMEMXFER*>(data));
            break;
        case DAT_SETUPFILEXFER:
            if (msg == MSG_GET || msg == MSG_GETDEFAULT || msg == MSG_SET || msg == MSG_RESET) {
                return SetupFileXfer(msg, static_cast<TW_SETUPFILEXFER*>(data));
            }
            break;
        case DAT_STATUS:
            if (msg == MSG_GET) {
                auto* status = static_cast<TW_STATUS*>(data);
                if (!status) return Fail(TWCC_BADVALUE);
                status->ConditionCode = condition_;
                status->Reserved = statusData_;
                // Reading the status clears the condition code, so a second read reports 0 unless
                // another call has failed in between.
                condition_ = 0;
                return TWRC_SUCCESS;
            }
            break;
        case DAT_USERINTERFACE:
            if (msg == MSG_DISABLEDS) return UserInterfaceDisableDS(static_cast<TW_USERINTERFACE*>(data));
            if (msg == MSG_ENABLEDS || msg == MSG_ENABLEDSUIONLY) {
                return UserInterfaceEnableDS(static_cast<TW_USERINTERFACE*>(data), msg == MSG_ENABLEDSUIONLY);
            }
            break;
        case DAT_XFERGROUP:
            if (msg == MSG_GET) {
                if (state_ < 4) return SeqError();
                if (!data) return Fail(TWCC_BADVALUE);
                *static_cast<TW_UINT32*>(data) = DG_IMAGE;
                return TWRC_SUCCESS;
            }
            break;
        case DAT_ENTRYPOINT:
            // The memory functions stay ours: the offer is not taken.
            if (msg == MSG_SET) return Fail(TWCC_BADPROTOCOL);
            break;
        default:
            break;
        }
    } else if (dg == DG_IMAGE) {
        switch (dat) {
        case DAT_IMAGEINFO:
            if (msg == MSG_GET) return ImageInfoGet(static_cast<TW_IMAGEINFO*>(data));
            break;
        case DAT_IMAGELAYOUT:
            if (msg == MSG_GET || msg == MSG_GETDEFAULT || msg == MSG_SET || msg == MSG_RESET) {
                return ImageLayout(msg, static_cast<TW_IMAGELAYOUT*>(data));
            }
            break;
        case DAT_IMAGEMEMXFER:
            if (msg == MSG_GET) return ImageMemXferGet(static_cast<TW_IMAGEMEMXFER*>(data));
            break;
        case DAT_IMAGENATIVEXFER:
            if (msg == MSG_GET) return ImageNativeXferGet(static_cast<TW_HANDLE*>(data));
            break;
        case DAT_IMAGEFILEXFER:
            if (msg == MSG_GET) return ImageFileXferGet();
            break;
        default:
            break;
        }
    }
    // Unsupported combinations break out of the switches and end here, as does any group other
    // than control and image.
    return Fail(TWCC_BADPROTOCOL);
}

TW_UINT16 DataSource::IdentityGet(pTW_IDENTITY identity)
{
    if (!identity) return Fail(TWCC_BADVALUE);
    // Only a positive finding is remembered; while the library is missing, each call looks again.
    if (!libraryFound_) libraryFound_ = link_.LibraryFound();
    if (!libraryFound_) {
        std::memset(identity, 0, sizeof *identity);
        return Fail(TWCC_BUMMER);
    }
    std::memset(identity, 0, sizeof *identity);
    identity->Version.MajorNum = 3;
    identity->Version.MinorNum = 4;
    identity->Version.Language = TWLG_USA;
    identity->Version.Country = TWCY_USA;
    std::strcpy(identity->Version.Info, "3.4.2.7");
    // Offset 18 plus 16 bytes fills the 34-byte field to its end. The version string has its own
    // terminator well before that, so the marker stays out of its text.
    std::memcpy(identity->Version.Info + 18, kIdentityMarker, sizeof kIdentityMarker);
    identity->ProtocolMajor = 1;
    identity->ProtocolMinor = 9;
    identity->SupportedGroups = DG_CONTROL | DG_IMAGE;
    std::strcpy(identity->Manufacturer, "Mirovant Corporation");
    std::strcpy(identity->ProductFamily, "Quarn");
    std::strcpy(identity->ProductName, "Quarn");
    return TWRC_SUCCESS;
}

void DataSource::LoadResolutionList()
{
    std::vector<int32_t> dpis;
    // A failed or empty query leaves the present list untouched. A longer list is cut to its first
    // 12 entries, and all of those start enabled.
    if (!link_.GetResolutionList(dpis) || dpis.empty()) return;
    if (dpis.size() > 12) dpis.resize(12);
    resolutions_ = dpis;
    resolutionEnabled_.assign(resolutions_.size(), true);
}

TW_UINT16 DataSource::IdentityOpenDS(pTW_IDENTITY application, pTW_IDENTITY source)
{
    if (state_ != 3) return SeqError();
    if (!application || !source) return Fail(TWCC_BADVALUE);
    // The paths are set up before the caches are reset and the language is read. Each failure exit
    // below restores them and leaves state_ at 3, so the open can be tried again.
    paths_.Setup(app_, settingsFolder_.empty() ? nullptr : settingsFolder_.c_str());
    ResetSettingsCaches();
    int language = Language();
    // Copies are kept because EventProcessEvent needs both identities long after this call has
    // returned.
    appIdentity_ = *application;
    sourceIdentity_ = *source;

    switch (link_.Load()) {
    case ScannerLink::LoadResult::Loaded:
        break;
    case ScannerLink::LoadResult::NotLoaded: {
        const char* text = LocalizedText(language, 6);
        ui_.Message(nullptr, text ? text : "", MB_OK);
        paths_.Restore(app_);
        return Fail(TWCC_OPERATIONERROR);
    }
    case ScannerLink::LoadResult::ExportsMissing:
        paths_.Restore(app_);
        return Fail(TWCC_BUMMER);
    }

    interfaceOpen_ = false;
    // A scanner that is not there yet is tried again at the enable.
    if (link_.OpenInterface("Quarn") == 0) {
        interfaceOpen_ = true;
        LoadResolutionList();
    }

    indicators_ = true;
    xferMech_ = TWSX_NATIVE;
    xferFileName_ = kDefaultFileName;
    pixelFlavor_ = 0;
    xferCount_ = -1;
    // Capabilities return to their defaults on each open, after the resolution list has been read,
    // so nothing negotiated in an earlier session carries over.
    ResetPixelTypes();
    ResetResolutions();

    profileSection_ = MakeProfileSection(appIdentity_);
    SetCurrentScanSettings(&settings_);
    LoadScanSettings(profileSection_.c_str(), &settings_);

    state_ = 4;
    pending_ = 0;
    return TWRC_SUCCESS;
}

TW_UINT16 DataSource::IdentityCloseDS()
{
    // Closing a source that is not open counts as success and touches nothing.
    if (state_ < 4) return TWRC_SUCCESS;
    // The page in flight ends (scan ended, sheet ejected, spool files gone) before the library goes.
    StopPipeline();
    link_.CloseInterface();
    link_.Unload();
    paths_.Restore(app_);
    appWindow_ = nullptr;
    state_ = 3;
    return TWRC_SUCCESS;
}

TW_UINT16 DataSource::UserInterfaceEnableDS(TW_USERINTERFACE* ui, bool uiOnly)
{
    if (state_ != 4) return SeqError();
    if (!ui) return Fail(TWCC_BADVALUE);
    int language = Language();
    if (!interfaceOpen_) {
        if (link_.OpenInterface("Quarn") != 0) {
            const char* text = LocalizedText(language, 7);
            ui_.Message(nullptr, text ? text : "", MB_OK);
            return Fail(TWCC_OPERATIONERROR);
        }
        interfaceOpen_ = true;
        LoadResolutionList();
    }
    appWindow_ = static_cast<HWND>(ui->hParent);
    // Mode 0 scans without the sheet, 1 shows the sheet for settings only, and 2 shows it and then
    // scans.
    uiMode_ = uiOnly ? 1 : (ui->ShowUI ? 2 : 0);

    if (uiMode_ != 0) {
        ui->ModalUI = 1;
        int firstPage = int(app_.GetProfileInt(profileSection_.c_str(), "PropPage", uiMode_ == 1 ? 1 : 0));
        // A stored page number other than 0 or 1 falls back to the first page.
        if (firstPage != 0 && firstPage != 1) firstPage = 0;
        int result;
        for (;;) {
            result = ui_.RunSheet(appWindow_, firstPage);
            if (result == SessionUi::kSheetNotBuilt) return Fail(TWCC_LOWMEMORY);
            // Results from 1210 up reopen the sheet on page 3; any lower result leaves the loop.
            if (result < 1210) break;
            firstPage = 3;
        }
        // State 5 is set before the notices below, because the application answers them with a
        // disable, which is refused under 5.
        state_ = 5;
        MSG message;
        // Handles messages left over from the sheet, at most 100, so a steady stream cannot hold
        // up the call.
        for (int i = 0; i < 100 && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        if (result < 0) {
            PostTwainEvent(MSG_CLOSEDSREQ);
            return TWRC_SUCCESS;
        }
        if (uiMode_ == 1) {
            PostTwainEvent(MSG_CLOSEDSOK);
            return TWRC_SUCCESS;
        }
    }

    int r = StartAcquisition();
    if (r == 0) return TWRC_SUCCESS;
    // Result 2 means the user declined in the pre-scan check and needs no further message; the
    // other failures are explained.
    if (r != 2) ui_.Message(appWindow_, GetErrorText(r, Language()), MB_ICONEXCLAMATION);
    state_ = 4;
    return Fail(TWCC_OPERATIONERROR);
}

// Answers 0 when a page is ready, 1 when the scan could not start, 2 when the pre-scan check said
// no and 4 when the pipeline failed. State, count and notice change only after every step has
// succeeded.
int DataSource::StartAcquisition()
{
    if (!link_.StartScan()) return 1;
    // Only a scan without the sheet asks for calibration and paper here.
    if (uiMode_ == 0 && !ui_.PreScanCheck(appWindow_)) return 2;
    settings_.dpi = int16_t(NearestResolution(settings_.dpi, true));
    if (pipeline_.Start(&settings_, indicators_, appWindow_) != 0) return 4;
    pipeline_.BeginPage(0);
    pending_ = 1;
    // The state moves straight to 6 before the notice is posted, so the application's first
    // transfer call finds it in place.
    state_ = 6;
    PostTwainEvent(MSG_XFERREADY);
    return 0;
}

TW_UINT16 DataSource::UserInterfaceDisableDS(TW_USERINTERFACE* ui)
{
    // Accepted from any state of 5 or above, so an application may disable in the middle of a
    // transfer.
    if (state_ < 5) return SeqError();
    // A page still in flight ends here, not over a library freed later.
    StopPipeline();
    appWindow_ = nullptr;
    state_ = 4;
    if (ui && ui->hParent) SetForegroundWindow(static_cast<HWND>(ui->hParent));
    return TWRC_SUCCESS;
}

TW_UINT16 DataSource::PendingXfers(TW_UINT16 msg, TW_PENDINGXFERS* pending)
{
    if (!pending) return Fail(TWCC_BADVALUE);
    if (msg == MSG_GET) {
        if (state_ < 4) return SeqError();
        pending->Count = TW_UINT16(pending_);
        return TWRC_SUCCESS;
    }
    if (state_ < 6) return SeqError();
    if (msg == MSG_RESET) {
        pipeline_.Stop();
        state_ = 5;
        PostTwainEvent(MSG_CLOSEDSREQ);
        pending_ = 0;
        pending->Count = 0;
        return TWRC_SUCCESS;
    }
    // Ending a page lowers a positive count: 1 becomes 0, which stops the pipeline and asks the
    // application to close. A count of -1 stays as it is and starts another page, and the
    // application sees it as 65535.
    pipeline_.EndPage();
    int n = pending_;
    if (n > 0) --n;
    if (n > 0 || n == -1) {
        pipeline_.BeginPage(1);
        if (state_ == 7) state_ = 6;
    } else {
        pipeline_.Stop();
        state_ = 5;
        PostTwainEvent(MSG_CLOSEDSREQ);
    }
    pending_ = n;
    pending->Count = TW_UINT16(n);
    return TWRC_SUCCESS;
}

TW_UINT16 DataSource::SetupMemXferGet(TW_SETUPMEMXFER* setup)
{
    if (!setup) return Fail(TWCC_BADVALUE);
    // Before a page is ready its line length is unknown, so fixed sizes are given; in state 6 they
    // follow the page.
    if (state_ == 4 || state_ == 5) {
        setup->MinBufSize = 16384;
        setup->MaxBufSize = 131072;
        setup->Preferred = 131072;
        return TWRC_SUCCESS;
    }
    if (state_ != 6) return SeqError();
    uint32_t bpl = uint32_t(pipeline_.GetBytesPerLine(0));
    uint32_t n = uint32_t(LinesPerBlock(pipeline_));
    if (bpl == 0) return Fail(TWCC_OPERATIONERROR);
    // The minimum is the whole lines that fit into 16384 bytes, but at least one. At 2552 bytes
    // per line that is 6 lines, or 15312 bytes; at 20000 the division gives 0 and one full line is
    // asked for.
    uint32_t lines = 16384 / bpl;
    setup->MinBufSize = bpl * (lines ? lines : 1);
    setup->MaxBufSize = setup->Preferred = bpl * n;
    return TWRC_SUCCESS;
}

TW_UINT16 DataSource::SetupFileXfer(TW_UINT16 msg, TW_SETUPFILEXFER* setup)
{
    if (!setup) return Fail(TWCC_BADVALUE);
    // Reset needs state 4 exactly, while the other messages pass in states 4 to 6. After a reset
    // the code runs on and also returns the default name to the caller.
    if (msg == MSG_RESET) {
        if (state_ != 4) return SeqError();
        xferFileName_ = kDefaultFileName;
    } else if (state_ < 4 || state_ > 6) {
        return SeqError();
    }
    if (msg == MSG_SET) {
        if (setup->Format != TWFF_BMP) return Fail(TWCC_BADVALUE);
        // The name is the application's text: read it no further than its field.
        xferFileName_.assign(setup->FileName, strnlen(setup->FileName, sizeof setup->FileName));
        return TWRC_SUCCESS;
    }
    const std::string& name = msg == MSG_GETDEFAULT ? std::string(kDefaultFileName) : xferFileName_;
    std::memset(setup->FileName, 0, sizeof setup->FileName);
    // Clearing the field and copying one byte less than its size keeps the name terminated, even
    // when it has to be cut.
    std::strncpy(setup->FileName, name.c_str(), sizeof setup->FileName - 1);
    setup->Format = TWFF_BMP;
    setup->VRefNum = 0;
    return TWRC_SUCCESS;
}

TW_UINT16 DataSource::EventProcessEvent(TW_EVENT* event)
{
    if (!event) return Fail(TWCC_BADVALUE);
    event->TWMessage = MSG_NULL;
    const MSG* message = static_cast<const MSG*>(event->pEvent);
    // No registered message means no notice was ever posted, so the event cannot be ours. Foreign
    // events go back untouched for the application to dispatch.
    if (eventMessage_ == 0 || !message || message->message != eventMessage_) return TWRC_NOTDSEVENT;
    // The source is the origin and the application the destination here, the reverse of the calls
    // that arrive at Entry.
    dsm_.CallDsmEntry(&sourceIdentity_, &appIdentity_, DG_CONTROL, DAT_NULL, TW_UINT16(message->wParam), nullptr);
    return TWRC_DSEVENT;
}

}  // namespace quarn::twain
