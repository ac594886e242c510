// The data source's session: every triplet the source manager hands to DS_Entry, the TWAIN states
// 3 to 7, the capabilities and the image triplets. One object per loaded module; everything runs on
// the caller's thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/api/QuarnIO.h"
#include "sdk/twain/Twain.h"
#include "twain/ds/PagePipeline.h"
#include "twain/ds/ScannerLink.h"
#include "twain/ds/SessionUi.h"
#include "twain/framework/App.h"
#include "twain/settings/Settings.h"
#include "twain/sheet/SheetHost.h"

namespace quarn::twain {

// The memory the data source hands to the application (containers, native images): movable,
// zeroed global blocks, which the application frees. A version 2 manager's offer is declined.
struct DsmMemory {
    static TW_HANDLE Allocate(TW_UINT32 size) { return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size); }
    static void Free(TW_HANDLE h) { GlobalFree(h); }
    static void* Lock(TW_HANDLE h) { return GlobalLock(h); }
    static void Unlock(TW_HANDLE h) { GlobalUnlock(h); }
};

// The way back to the source manager (events handed over at MSG_PROCESSEVENT).
class DsmCallback {
public:
    virtual ~DsmCallback() = default;
    virtual TW_UINT16 CallDsmEntry(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 dg, TW_UINT16 dat,
                                   TW_UINT16 msg, TW_MEMREF data) = 0;
};

// Loads "TWAIN_32.DLL" on first use and calls its DSM_Entry; TWRC_FAILURE while either is missing.
class Twain32Callback : public DsmCallback {
public:
    ~Twain32Callback() override;
    TW_UINT16 CallDsmEntry(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 dg, TW_UINT16 dat,
                           TW_UINT16 msg, TW_MEMREF data) override;

private:
    HMODULE module_ = nullptr;
    DSMENTRYPROC entry_ = nullptr;
};

// The text of a scan status in a language: rows 7 to 10 for 1 to 4, fixed English for the rest.
std::string GetErrorText(int status, int language);

// The application's section in the settings file: the letters of its product name, upper-cased.
std::string MakeProfileSection(const TW_IDENTITY& application);

class DataSource : public SheetHost {
public:
    DataSource(CWinAppBase& app, ScannerLink& link, SessionUi& ui, PagePipeline& pipeline, DsmCallback& dsm);
    ~DataSource() override;
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    TW_UINT16 Entry(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);

    // Where the settings file goes (a test's folder); null for the user's folder.
    void SetSettingsFolder(const char* folder) { settingsFolder_ = folder ? folder : ""; }

    int State() const { return state_; }
    TW_UINT16 ConditionCode() const { return condition_; }
    int PendingTransfers() const { return pending_; }
    bool InterfaceOpen() const { return interfaceOpen_; }
    const ScanSettings& Settings() const { return settings_; }
    ScanSettings& MutableSettings() { return settings_; }
    // The registered "Quarn_TWAIN" message, 0 before the first event.
    UINT EventMessage() const { return eventMessage_; }

    // The capability views the dialog shares.
    int GetPixelType() const;
    int SetPixelType(int type);  // 0 set, 1 another enabled type taken, 2 refused
    void ResetPixelTypes();
    int NearestResolution(int dpi, bool enabledOnly) const override;
    void SetResolution(int dpi) { settings_.dpi = int16_t(NearestResolution(dpi, true)); }
    void ResetResolutions();
    bool SetEopAdjust(int value);  // false when it had to clamp
    int GetEopAdjust() const { return eopAdjust_; }
    bool SetSupportedSize(int twss);
    int GetSupportedSizeOfFrame() const;
    const std::vector<int32_t>& Resolutions() const override { return resolutions_; }

    // What the scanning sheet sees of the session.
    ScanSettings& Settings() override { return settings_; }
    bool UiOnly() const override { return uiMode_ == 1; }
    std::string ProfileSection() const override { return profileSection_; }
    bool PixelTypeEnabled(int type) const override { return type >= 0 && type < 3 && pixelTypeEnabled_[type]; }
    bool ResolutionEnabled(size_t index) const override
    {
        return index < resolutionEnabled_.size() && resolutionEnabled_[index];
    }
    int XferCount() const override { return xferCount_; }
    void SetDuplex(bool on) override { settings_.duplex = on ? 1 : 0; }
    bool PollPaperPresent(int query) override;
    ScannerLink& Link() override { return link_; }
    PagePipeline& Pipeline() override { return pipeline_; }

private:
    TW_UINT16 Fail(TW_UINT16 condition)
    {
        condition_ = condition;
        statusData_ = 0;
        return TWRC_FAILURE;
    }
    TW_UINT16 SeqError() { return Fail(TWCC_SEQERROR); }
    void PostTwainEvent(TW_UINT16 code);
    int Language() const;

    TW_UINT16 IdentityGet(pTW_IDENTITY identity);
    TW_UINT16 IdentityOpenDS(pTW_IDENTITY application, pTW_IDENTITY source);
    TW_UINT16 IdentityCloseDS();
    TW_UINT16 UserInterfaceEnableDS(TW_USERINTERFACE* ui, bool uiOnly);
    TW_UINT16 UserInterfaceDisableDS(TW_USERINTERFACE* ui);
    int StartAcquisition();
    TW_UINT16 PendingXfers(TW_UINT16 msg, TW_PENDINGXFERS* pending);
    TW_UINT16 SetupMemXferGet(TW_SETUPMEMXFER* setup);
    TW_UINT16 SetupFileXfer(TW_UINT16 msg, TW_SETUPFILEXFER* setup);
    TW_UINT16 EventProcessEvent(TW_EVENT* event);
    void LoadResolutionList();
    void StopPipeline();

    // Capabilities.
    TW_UINT16 Capability(TW_UINT16 msg, TW_CAPABILITY* cap);
    TW_UINT16 CapabilityAnswer(TW_UINT16 msg, TW_CAPABILITY* cap);
    TW_UINT16 CapabilitySet(TW_CAPABILITY* cap);
    TW_UINT16 CapabilityReset(TW_CAPABILITY* cap);
    TW_UINT16 SetResolutions(TW_CAPABILITY* cap);

    // Image triplets.
    TW_UINT16 ImageInfoGet(TW_IMAGEINFO* info);
    TW_UINT16 ImageLayout(TW_UINT16 msg, TW_IMAGELAYOUT* layout);
    TW_UINT16 ImageMemXferGet(TW_IMAGEMEMXFER* xfer);
    TW_UINT16 ImageNativeXferGet(TW_HANDLE* handle);
    TW_UINT16 ImageFileXferGet();
    TW_UINT16 TransferFailed(int status, bool memory);

    CWinAppBase& app_;
    ScannerLink& link_;
    SessionUi& ui_;
    PagePipeline& pipeline_;
    DsmCallback& dsm_;
    CProfilePaths paths_;
    std::string settingsFolder_;

    int state_ = 3;
    TW_UINT16 condition_ = 0;
    TW_UINT16 statusData_ = 0;
    ScanSettings settings_{};
    std::string profileSection_;
    int pending_ = -1;
    int uiMode_ = 0;
    bool interfaceOpen_ = false;
    HWND appWindow_ = nullptr;
    bool libraryFound_ = false;
    TW_IDENTITY sourceIdentity_{};
    TW_IDENTITY appIdentity_{};
    UINT eventMessage_ = 0;
    bool paperKnown_ = false;
    bool paperPresent_ = false;

    // Session variables of the capabilities.
    bool indicators_ = true;
    int xferCount_ = -1;
    int xferMech_ = TWSX_NATIVE;
    std::string xferFileName_ = "TWAIN.BMP";
    int pixelFlavor_ = 0;
    int eopAdjust_ = 0;
    bool pixelTypeEnabled_[3] = {false, false, false};
    std::vector<int32_t> resolutions_{300};
    std::vector<bool> resolutionEnabled_{false};
    uint32_t challenge_ = 0x5155524E;

    // Memory transfer of the current image.
    struct MemXfer {
        int width = 0, height = 0, bytesPerLine = 0, bits = 0, linesPerBlock = 0, linesDone = 0;
    } mem_;
};

}  // namespace quarn::twain
