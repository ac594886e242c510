// Where the data source keeps its settings between sessions: "QUARN.INI" in the user's local
// application data folder (the module's folder when that cannot be had), read and written through
// the application object's profile functions. One section per calling application, "PRESET_0" to
// "PRESET_4", and "MAIN" for the units and the interface language.
#pragma once

#include <windows.h>

#include <string>

#include "core/api/QuarnIO.h"
#include "twain/framework/App.h"

// The frame limits of a page (1/100 inch): top 0..1390, bottom top + 10..1400, left 0..814,
// right left + 50..864. True when any value had to change; all four are stored.
bool ClampFrame(ScanSettings* settings, int top, int left, int bottom, int right);

// The settings the functions below act on when given none (the session's current settings).
void SetCurrentScanSettings(ScanSettings* settings);
ScanSettings* CurrentScanSettings();

// The help-file and profile paths the data source puts in force while it is open, and the
// platform's own ones it puts back afterwards.
class CProfilePaths {
public:
    // Help path "<module folder>QUARN.hlp"; settings path "<user folder or module folder>QUARN.INI".
    // False when no path fits (the application's paths then stay as they were).
    bool Setup(CWinAppBase& app, const char* userFolder = nullptr);
    void Restore(CWinAppBase& app);
    const char* HelpPath() const { return helpPath_; }
    const char* SettingsPath() const { return settingsPath_; }

private:
    char helpPath_[MAX_PATH] = {};
    char settingsPath_[MAX_PATH] = {};
    const char* savedHelp_ = nullptr;
    const char* savedProfile_ = nullptr;
    bool inForce_ = false;
};

// "<local application data>\Scrivel\", made when missing; false when it cannot be found or made.
bool GetUserDataFolder(std::string& path);
// The folder of the application object's help-file path, with its last backslash.
void GetModuleDirectory(std::string& path);

void SaveScanSettings(const char* section, const ScanSettings* settings = nullptr);
void LoadScanSettings(const char* section, ScanSettings* settings = nullptr);

struct PaperSize {
    short top, left, bottom, right;
    int textRow;
};
enum { kPaperSizeCount = 8 };
extern const PaperSize PaperSizes[kPaperSizeCount];  // numbers 1 to 8 are rows 0 to 7

// 1..8 for the first named size equal to the frame, 0 for none.
int FindPaperSize(const ScanSettings* settings = nullptr);
// Numbers outside 1..8 count as 1; the frame is set unclamped.
void SetPaperSize(int number, ScanSettings* settings = nullptr);
// The display name of name index 0..7 (paper size number - 1); false and empty above 7.
bool GetPaperSizeName(int language, int nameIndex, std::string& text);

enum { kPresetCount = 5 };
void ResetPresetToDefault(int preset, ScanSettings* settings = nullptr);
void LoadPreset(int preset, ScanSettings* settings = nullptr);
void SavePreset(int preset, const ScanSettings* settings = nullptr);
bool IsPresetLocked(int preset);
// "PRESET_<n>"
std::string PresetSection(int preset);

// 1 inches, 0 centimetres: "MAIN"/"Units", else the user's locale (not written back).
int GetUnits();
void SetUnits(int units);

int GetCurrentLanguage();
void SetCurrentLanguage(int language);
// The row's text in the language's column; empty for an unknown row or language.
bool GetLocalizedString(int language, int row, std::string& text);

// Forgets the process-wide units and language caches (a new process, as far as they go).
void ResetSettingsCaches();
