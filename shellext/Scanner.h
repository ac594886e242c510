// The UI extension's link to a scanner driver library: one facade whose operations mirror the
// SI_ exports, with the implementation chosen by the library's file name.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "client/binding/LibraryBinder.h"
#include "client/binding/SIFunctions.h"
#include "core/api/QuarnIO.h"
#include "core/api/QuarnLLD.h"

namespace quarn::shellext {

// The sibling libraries that offer only the page-level IO_ functions, found anywhere in a path.
extern const char* const IoLibraryNames[7];

class ScannerLink {
public:
    ScannerLink() = default;
    virtual ~ScannerLink();
    ScannerLink(const ScannerLink&) = delete;
    ScannerLink& operator=(const ScannerLink&) = delete;

    virtual bool Load(std::string path);
    virtual bool IsLoaded();
    virtual void Unload();
    virtual int GetScannerStatus(int32_t* status);
    virtual int GetPaperStatus(int32_t* present);
    virtual int GetButtonStatus(uint32_t button, int32_t* pressed);
    virtual int GetProperty(SIProperty* property);
    virtual int SetProperty(const SIProperty* property);
    virtual int Reset();
    virtual int Diagnostic(uint32_t code, SIDiagnosticData* data);
    virtual int GetLastError();
    virtual int GetLastErrorText(const char** text);
    virtual int StartScan();
    virtual int ReadImageData(uint8_t* buffer, uint32_t lines, uint32_t side, int32_t* linesRead);
    virtual int EndScan();
    virtual int OpenInterface(const char* name);
    virtual int CloseInterface();
    virtual int GetEvent(SIEvent* event);
    virtual int Calibrate(uint32_t reserved, SIProgressCallback progress);
    virtual int Clean(SIProgressCallback progress);
    virtual int IsCalibrated(int32_t* calibrated);
    virtual int FeedPaperOut();
    virtual int Feed();

    // Which implementation a loaded link holds (for callers that report it; null when unloaded).
    const ScannerLink* Implementation() const { return m_pScanner.get(); }

protected:
    std::unique_ptr<ScannerLink> m_pScanner;
    std::string path_;
};

// An older sibling library: six page-level functions, their answers mapped onto SI_ codes.
class IOScanner final : public ScannerLink {
public:
    ~IOScanner() override;
    bool Load(std::string path) override;
    bool IsLoaded() override;
    void Unload() override;
    int GetPaperStatus(int32_t* present) override;
    int OpenInterface(const char* name) override;
    int CloseInterface() override;
    int Calibrate(uint32_t reserved, SIProgressCallback progress) override;
    int Clean(SIProgressCallback progress) override;
    int IsCalibrated(int32_t* calibrated) override;

private:
    client::BoundLibrary library_;
    IO_OpenInterface_fn open_ = nullptr;
    IO_CloseInterface_fn close_ = nullptr;
    IO_IsCalibrationNeeded_fn calibrationNeeded_ = nullptr;
    IO_CalibrateScanner_fn calibrate_ = nullptr;
    IO_IsPaperOn_fn paperOn_ = nullptr;
    IO_Clean_fn clean_ = nullptr;
};

// A library with the twenty SI_ exports: every call passes straight through.
class SIScanner final : public ScannerLink {
public:
    bool Load(std::string path) override;
    bool IsLoaded() override;
    void Unload() override;
    int GetScannerStatus(int32_t* status) override;
    int GetPaperStatus(int32_t* present) override;
    int GetButtonStatus(uint32_t button, int32_t* pressed) override;
    int GetProperty(SIProperty* property) override;
    int SetProperty(const SIProperty* property) override;
    int Reset() override;
    int Diagnostic(uint32_t code, SIDiagnosticData* data) override;
    int GetLastError() override;
    int GetLastErrorText(const char** text) override;
    int StartScan() override;
    int ReadImageData(uint8_t* buffer, uint32_t lines, uint32_t side, int32_t* linesRead) override;
    int EndScan() override;
    int OpenInterface(const char* name) override;
    int CloseInterface() override;
    int GetEvent(SIEvent* event) override;
    int Calibrate(uint32_t reserved, SIProgressCallback progress) override;
    int Clean(SIProgressCallback progress) override;
    int IsCalibrated(int32_t* calibrated) override;
    int FeedPaperOut() override;
    int Feed() override;

private:
    client::BoundLibrary library_;
    client::SIFunctions si_;
};

}  // namespace quarn::shellext
