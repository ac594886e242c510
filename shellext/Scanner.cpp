#include "shellext/Scanner.h"

#include <cstring>
#include <new>

namespace quarn::shellext {

const char* const IoLibraryNames[7] = {"SBX_C1.dll", "SBX_P1.dll", "SBX_A3.dll", "SBX_A2.dll",
                                       "SBX_A1.dll", "SBX_C2.dll", "SBX_C3.dll"};

namespace {

bool NamesIoLibrary(const std::string& path)
{
    for (const char* name : IoLibraryNames)
        if (path.find(name) != std::string::npos)
            return true;
    return false;
}

// What both implementations say on the debugger output when a library does not bind.
bool ReportBind(client::BoundLibrary::Result result, const std::string& path)
{
    switch (result) {
    case client::BoundLibrary::Result::Bound:
        return true;
    case client::BoundLibrary::Result::LibraryNotLoaded:
        OutputDebugStringA(("Could not load DLL using pathname: " + path).c_str());
        return false;
    case client::BoundLibrary::Result::ExportMissing:
        OutputDebugStringA("One or more DLL functions could not be linked.");
        return false;
    }
    return false;
}

}  // namespace

// ---- ScannerLink: the facade ----

ScannerLink::~ScannerLink()
{
    if (m_pScanner && m_pScanner->IsLoaded())
        m_pScanner->Unload();
}

bool ScannerLink::Load(std::string path)
{
    if (m_pScanner && m_pScanner->IsLoaded())
        m_pScanner->Unload();
    if (!m_pScanner) {
        if (NamesIoLibrary(path))
            m_pScanner.reset(new (std::nothrow) IOScanner());
        else
            m_pScanner.reset(new (std::nothrow) SIScanner());
        if (!m_pScanner)
            return false;
    }
    path_ = path;
    if (m_pScanner->Load(path))
        return true;
    m_pScanner.reset();
    return false;
}

bool ScannerLink::IsLoaded() { return m_pScanner && m_pScanner->IsLoaded(); }

void ScannerLink::Unload()
{
    if (m_pScanner)
        m_pScanner->Unload();
    m_pScanner.reset();
}

#define QUARN_FORWARD(call) return m_pScanner ? m_pScanner->call : SI_ERR_UNKNOWN
int ScannerLink::GetScannerStatus(int32_t* status) { QUARN_FORWARD(GetScannerStatus(status)); }
int ScannerLink::GetPaperStatus(int32_t* present) { QUARN_FORWARD(GetPaperStatus(present)); }
int ScannerLink::GetButtonStatus(uint32_t button, int32_t* pressed) { QUARN_FORWARD(GetButtonStatus(button, pressed)); }
int ScannerLink::GetProperty(SIProperty* property) { QUARN_FORWARD(GetProperty(property)); }
int ScannerLink::SetProperty(const SIProperty* property) { QUARN_FORWARD(SetProperty(property)); }
int ScannerLink::Reset() { QUARN_FORWARD(Reset()); }
int ScannerLink::Diagnostic(uint32_t code, SIDiagnosticData* data) { QUARN_FORWARD(Diagnostic(code, data)); }
int ScannerLink::GetLastError() { QUARN_FORWARD(GetLastError()); }
int ScannerLink::GetLastErrorText(const char** text) { QUARN_FORWARD(GetLastErrorText(text)); }
int ScannerLink::StartScan() { QUARN_FORWARD(StartScan()); }
int ScannerLink::ReadImageData(uint8_t* buffer, uint32_t lines, uint32_t side, int32_t* linesRead)
{
    QUARN_FORWARD(ReadImageData(buffer, lines, side, linesRead));
}
int ScannerLink::EndScan() { QUARN_FORWARD(EndScan()); }
int ScannerLink::OpenInterface(const char* name) { QUARN_FORWARD(OpenInterface(name)); }
int ScannerLink::CloseInterface() { QUARN_FORWARD(CloseInterface()); }
int ScannerLink::GetEvent(SIEvent* event) { QUARN_FORWARD(GetEvent(event)); }
int ScannerLink::Calibrate(uint32_t reserved, SIProgressCallback progress) { QUARN_FORWARD(Calibrate(reserved, progress)); }
int ScannerLink::Clean(SIProgressCallback progress) { QUARN_FORWARD(Clean(progress)); }
int ScannerLink::IsCalibrated(int32_t* calibrated) { QUARN_FORWARD(IsCalibrated(calibrated)); }
int ScannerLink::FeedPaperOut() { QUARN_FORWARD(FeedPaperOut()); }
int ScannerLink::Feed() { QUARN_FORWARD(Feed()); }
#undef QUARN_FORWARD

// ---- IOScanner: six page-level functions ----

IOScanner::~IOScanner() { Unload(); }

bool IOScanner::Load(std::string path)
{
    static const char* const names[6] = {"IO_OpenInterface",       "IO_CloseInterface",   "IO_IsCalibrationNeeded",
                                         "IO_CalibrateScanner",    "IO_IsPaperOn",        "IO_Clean"};
    FARPROC found[6] = {};
    if (!ReportBind(library_.Bind(path.c_str(), names, found), path))
        return false;
    open_ = reinterpret_cast<IO_OpenInterface_fn>(found[0]);
    close_ = reinterpret_cast<IO_CloseInterface_fn>(found[1]);
    calibrationNeeded_ = reinterpret_cast<IO_IsCalibrationNeeded_fn>(found[2]);
    calibrate_ = reinterpret_cast<IO_CalibrateScanner_fn>(found[3]);
    paperOn_ = reinterpret_cast<IO_IsPaperOn_fn>(found[4]);
    clean_ = reinterpret_cast<IO_Clean_fn>(found[5]);
    return true;
}

bool IOScanner::IsLoaded() { return library_.IsLoaded(); }

void IOScanner::Unload()
{
    library_.Free();
    open_ = nullptr;
    close_ = nullptr;
    calibrationNeeded_ = nullptr;
    calibrate_ = nullptr;
    paperOn_ = nullptr;
    clean_ = nullptr;
}

int IOScanner::OpenInterface(const char* name)
{
    if (name == nullptr)
        return SI_ERR_INVALID_PARAMETER;
    if (!open_)
        return SI_ERR_UNKNOWN;
    const int32_t r = open_(name);
    if (r == 0 || r == SI_ERR_UNKNOWN_SCANNER)
        return r;
    return SI_ERR_INIT_FAILED;
}

int IOScanner::CloseInterface()
{
    if (close_)
        close_();
    return SI_OK;
}

int IOScanner::GetPaperStatus(int32_t* present)
{
    if (present == nullptr)
        return SI_ERR_INVALID_PARAMETER;
    if (!paperOn_)
        return SI_ERR_UNKNOWN;
    // The older libraries' sensor answer settles on the second reading.
    paperOn_();
    *present = paperOn_() != 0 ? 1 : 0;
    return SI_OK;
}

int IOScanner::Calibrate(uint32_t, SIProgressCallback)
{
    if (!calibrate_)
        return SI_ERR_UNKNOWN;
    return calibrate_(0) != 0 ? SI_OK : SI_ERR_CALIBRATION_FAILED;
}

int IOScanner::Clean(SIProgressCallback)
{
    if (!clean_)
        return SI_ERR_UNKNOWN;
    return clean_() == 1 ? SI_OK : SI_ERR_UNKNOWN;
}

int IOScanner::IsCalibrated(int32_t* calibrated)
{
    if (calibrated == nullptr)
        return SI_ERR_INVALID_PARAMETER;
    if (!calibrationNeeded_)
        return SI_ERR_UNKNOWN;
    *calibrated = calibrationNeeded_() == 0 ? 1 : 0;
    return SI_OK;
}

// ---- SIScanner: the twenty SI_ exports ----

bool SIScanner::Load(std::string path)
{
    return ReportBind(client::BindSIFunctions(library_, path.c_str(), si_), path);
}

bool SIScanner::IsLoaded() { return library_.IsLoaded(); }

void SIScanner::Unload()
{
    library_.Free();
    si_ = client::SIFunctions{};
}

#define QUARN_CALL(fn, args) return si_.fn ? si_.fn args : SI_ERR_UNKNOWN
int SIScanner::GetScannerStatus(int32_t* status) { QUARN_CALL(SI_GetScannerStatus, (status)); }
int SIScanner::GetPaperStatus(int32_t* present) { QUARN_CALL(SI_GetPaperStatus, (present)); }
int SIScanner::GetButtonStatus(uint32_t button, int32_t* pressed) { QUARN_CALL(SI_GetButtonStatus, (button, pressed)); }
int SIScanner::GetProperty(SIProperty* property) { QUARN_CALL(SI_GetProperty, (property)); }
int SIScanner::SetProperty(const SIProperty* property) { QUARN_CALL(SI_SetProperty, (property)); }
int SIScanner::Reset() { QUARN_CALL(SI_Reset, ()); }
int SIScanner::Diagnostic(uint32_t code, SIDiagnosticData* data) { QUARN_CALL(SI_Diagnostic, (code, data)); }
int SIScanner::GetLastError() { QUARN_CALL(SI_GetLastError, ()); }
int SIScanner::GetLastErrorText(const char** text) { QUARN_CALL(SI_GetLastErrorText, (text)); }
int SIScanner::StartScan() { QUARN_CALL(SI_StartScan, ()); }
int SIScanner::ReadImageData(uint8_t* buffer, uint32_t lines, uint32_t side, int32_t* linesRead)
{
    QUARN_CALL(SI_ReadImageData, (buffer, lines, side, linesRead));
}
int SIScanner::EndScan() { QUARN_CALL(SI_EndScan, ()); }
int SIScanner::OpenInterface(const char* name) { QUARN_CALL(SI_OpenInterface, (name)); }
int SIScanner::CloseInterface() { QUARN_CALL(SI_CloseInterface, ()); }
int SIScanner::GetEvent(SIEvent* event) { QUARN_CALL(SI_GetEvent, (event)); }
int SIScanner::Calibrate(uint32_t reserved, SIProgressCallback progress) { QUARN_CALL(SI_Calibrate, (reserved, progress)); }
int SIScanner::Clean(SIProgressCallback progress) { QUARN_CALL(SI_Clean, (progress)); }
int SIScanner::IsCalibrated(int32_t* calibrated) { QUARN_CALL(SI_IsCalibrated, (calibrated)); }
int SIScanner::FeedPaperOut() { QUARN_CALL(SI_FeedPaperOut, ()); }
int SIScanner::Feed() { QUARN_CALL(SI_Feed, ()); }
#undef QUARN_CALL

}  // namespace quarn::shellext
