/*
 * Reads and writes scan settings, presets, units and the interface language as integers in named
 * profile sections, and swaps the application's help and profile paths for the data source's own.
 * Functions that take a ScanSettings pointer fall back to the shared current record when it is
 * null, and store nothing when there is none either. Loading replaces the whole record and passes
 * the frame through ClampFrame. A preset counts as saved once its section holds a non-zero DPI;
 * until then LoadPreset uses the built-in defaults. Units and language are looked up once and then
 * kept in process-wide caches.
 */
#include "twain/settings/Settings.h"

#include <shlobj.h>
#include <stdio.h>
#include <string.h>

#include "client/text/LocalizedStringTable.h"

namespace {
// Not owned: the record must stay alive while it is set here, or be replaced through
// SetCurrentScanSettings before it goes away.
ScanSettings* g_current = nullptr;
// -1 here and 0 in g_language mean not looked up yet. CProfilePaths does not clear these caches,
// so a value read before Setup stays in use after it.
int g_units = -1;
int g_language = 0;

const char kMain[] = "MAIN";
const char kHelpName[] = "QUARN.hlp";

CWinAppBase* App() { return GetAppObject(); }

int ReadInt(const char* section, const char* key, int defaultValue) {
    CWinAppBase* app = App();
    return app ? int(app->GetProfileInt(section, key, defaultValue)) : defaultValue;
}

void WriteInt(const char* section, const char* key, int value) {
    if (CWinAppBase* app = App()) app->WriteProfileInt(section, key, value);
}

// A value outside the range gives the fallback, not the nearest limit: a stored gamma of 45
// becomes 18, not 40.
short InRange(int value, int low, int high, int fallback) {
    return short(value >= low && value <= high ? value : fallback);
}

struct PresetDefault {
    short mode, dpi, paperSize, filter;
};
// The paper size counts from 1, as SetPaperSize takes it: the 3 in the second row picks
// PaperSizes[2], a frame of 1169 by 827.
const PresetDefault PresetDefaults[kPresetCount] = {
    {2, 300, 1, 0}, {2, 200, 3, 0}, {2, 300, 1, 0}, {1, 200, 1, 0}, {4, 200, 3, 0},
};

bool PresetInRange(int preset) { return preset >= 0 && preset < kPresetCount; }

// Copies folder + name into out (MAX_PATH); false when it does not fit.
bool JoinPath(char* out, const std::string& folder, const char* name) {
    // The 1 is for the terminating zero. With the 9 characters of kHelpName, a folder of 250
    // characters just fits.
    if (folder.size() + strlen(name) + 1 > MAX_PATH) return false;
    strcpy(out, folder.c_str());
    strcat(out, name);
    return true;
}
}  // namespace

bool ClampFrame(ScanSettings* settings, int top, int left, int bottom, int right) {
    if (!settings) settings = g_current;
    // Top and left are settled first because the lower limits of bottom and right build on them.
    // Top 1395 with bottom 1398 becomes 1390 and 1400.
    int t = top < 0 ? 0 : top > 1390 ? 1390 : top;
    int b = bottom < t + 10 ? t + 10 : bottom > 1400 ? 1400 : bottom;
    int l = left < 0 ? 0 : left > 814 ? 814 : left;
    int r = right < l + 50 ? l + 50 : right > 864 ? 864 : right;
    bool changed = t != top || b != bottom || l != left || r != right;
    if (settings) {
        settings->top = short(t);
        settings->bottom = short(b);
        settings->left = short(l);
        settings->right = short(r);
    }
    return changed;
}

void SetCurrentScanSettings(ScanSettings* settings) { g_current = settings; }
ScanSettings* CurrentScanSettings() { return g_current; }

// The application receives pointers into this object, so the object must stay alive until Restore
// has run. A userFolder needs its closing backslash, since JoinPath adds none.
bool CProfilePaths::Setup(CWinAppBase& app, const char* userFolder) {
    std::string module;
    GetModuleDirectory(module);
    char help[MAX_PATH], settings[MAX_PATH];
    if (!JoinPath(help, module, kHelpName)) return false;
    std::string folder;
    if (userFolder) {
        folder = userFolder;
    } else if (!GetUserDataFolder(folder)) {
        folder = module;
    }
    // "QUARN.hlp" with its last three letters replaced: "QUARN.INI".
    if (!JoinPath(settings, folder, kHelpName) && !JoinPath(settings, module, kHelpName)) return false;
    strcpy(settings + strlen(settings) - 3, "INI");
    // Members and application change only from here on, once both paths are known to fit.
    strcpy(helpPath_, help);
    strcpy(settingsPath_, settings);
    // A second Setup without a Restore keeps the paths saved first; otherwise it would save this
    // object's own buffers and the originals would be lost.
    if (!inForce_) {
        savedHelp_ = app.m_pszHelpFilePath;
        savedProfile_ = app.m_pszProfileName;
    }
    app.m_pszHelpFilePath = helpPath_;
    app.m_pszProfileName = settingsPath_;
    inForce_ = true;
    return true;
}

void CProfilePaths::Restore(CWinAppBase& app) {
    if (!inForce_) return;
    app.m_pszHelpFilePath = savedHelp_;
    app.m_pszProfileName = savedProfile_;
    inForce_ = false;
}

bool GetUserDataFolder(std::string& path) {
    char folder[MAX_PATH] = {};
    // The create flag has the shell make the parent folder if needed; CreateDirectoryA below makes
    // just the last level.
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder))) {
        return false;
    }
    path = folder;
    if (path.empty() || path.back() != '\\') path += '\\';
    path += "Scrivel\\";
    DWORD attributes = GetFileAttributesA(path.c_str());
    // A plain file of that name does not count: creating the folder then fails and the result is
    // false.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
    return CreateDirectoryA(path.c_str(), nullptr) != FALSE;
}

void GetModuleDirectory(std::string& path) {
    path.clear();
    CWinAppBase* app = App();
    if (!app || !app->m_pszHelpFilePath) return;
    path = app->m_pszHelpFilePath;
    // Keeps the backslash so that a name can be appended directly; a path without one gives an
    // empty folder.
    size_t slash = path.find_last_of('\\');
    path.resize(slash == std::string::npos ? 0 : slash + 1);
}

void SaveScanSettings(const char* section, const ScanSettings* s) {
    if (!s) s = g_current;
    if (!s || !section) return;
    WriteInt(section, "ScanMode", s->mode);
    WriteInt(section, "DPI", s->dpi);
    WriteInt(section, "DetectEOP", s->endOfPageDetect);
    WriteInt(section, "Brightness", s->brightness);
    WriteInt(section, "Contrast", s->contrast);
    WriteInt(section, "Gamma", s->gammaCode);
    WriteInt(section, "Highlight", s->highlight);
    WriteInt(section, "Shadow", s->shadow);
    WriteInt(section, "Top", s->top);
    WriteInt(section, "Left", s->left);
    WriteInt(section, "Bottom", s->bottom);
    WriteInt(section, "Right", s->right);
    WriteInt(section, "Filter", s->filter);
    WriteInt(section, "Invert", s->invert);
}

void LoadScanSettings(const char* section, ScanSettings* s) {
    if (!s) s = g_current;
    if (!s || !section) return;
    *s = ScanSettings{};
    int mode = ReadInt(section, "ScanMode", 2);
    s->mode = short(mode == 1 || mode == 2 || mode == 4 ? mode : 2);
    s->dpi = short(ReadInt(section, "DPI", 300));
    s->endOfPageDetect = short(ReadInt(section, "DetectEOP", 0));
    s->brightness = InRange(ReadInt(section, "Brightness", 0), -100, 100, 0);
    s->contrast = InRange(ReadInt(section, "Contrast", 0), -100, 100, 0);
    // The data source keeps gamma x 10 in the record's gamma field.
    s->gammaCode = InRange(ReadInt(section, "Gamma", 18), 10, 40, 18);
    s->highlight = InRange(ReadInt(section, "Highlight", 255), 5, 255, 255);
    s->shadow = InRange(ReadInt(section, "Shadow", 0), 0, 250, 0);
    int top = short(ReadInt(section, "Top", 0));
    int left = short(ReadInt(section, "Left", 0));
    int bottom = short(ReadInt(section, "Bottom", 1100));
    int right = short(ReadInt(section, "Right", 850));
    // The edges are limited together because the range of one depends on its opposite. The
    // defaults 0, 0, 1100 and 850 pass unchanged.
    ClampFrame(s, top, left, bottom, right);
    s->filter = short(ReadInt(section, "Filter", 0));
    s->invert = short(ReadInt(section, "Invert", 0));
}

// Order matters: a row's position gives the paper number that PresetDefaults uses, and
// FindPaperSize takes the first match. The sizes lie within ClampFrame's limits, so a frame set
// from here comes back unchanged after saving and loading.
const PaperSize PaperSizes[kPaperSizeCount] = {
    {0, 0, 1100, 850, 72}, {0, 0, 1400, 850, 73}, {0, 0, 1169, 827, 74}, {0, 0, 827, 583, 76},
    {0, 0, 984, 693, 77},  {0, 0, 217, 354, 78},  {0, 0, 350, 500, 79},  {0, 0, 400, 600, 80},
};

int FindPaperSize(const ScanSettings* s) {
    if (!s) s = g_current;
    if (!s) return 0;
    for (int i = 0; i < kPaperSizeCount; ++i) {
        const PaperSize& p = PaperSizes[i];
        // The match is exact, so a frame one unit off has no paper size and gives 0.
        if (p.top == s->top && p.bottom == s->bottom && p.left == s->left && p.right == s->right) return i + 1;
    }
    return 0;
}

void SetPaperSize(int number, ScanSettings* s) {
    if (!s) s = g_current;
    if (!s) return;
    if (number < 1 || number > kPaperSizeCount) number = 1;
    const PaperSize& p = PaperSizes[number - 1];
    s->top = p.top;
    s->left = p.left;
    s->bottom = p.bottom;
    s->right = p.right;
}

bool GetPaperSizeName(int language, int nameIndex, std::string& text) {
    text.clear();
    if (nameIndex < 0 || nameIndex >= kPaperSizeCount) return false;
    return GetLocalizedString(language, PaperSizes[nameIndex].textRow, text);
}

std::string PresetSection(int preset) {
    char name[24];
    // 24 bytes hold the prefix and the digits and sign of any int.
    snprintf(name, sizeof name, "PRESET_%d", preset);
    return name;
}

void ResetPresetToDefault(int preset, ScanSettings* s) {
    if (!s) s = g_current;
    if (!s || !PresetInRange(preset)) return;
    const PresetDefault& d = PresetDefaults[preset];
    *s = ScanSettings{};
    s->mode = d.mode;
    s->dpi = d.dpi;
    s->filter = d.filter;
    s->gammaCode = 18;
    s->highlight = 255;
    // This frame stands for a default with paper size 0; otherwise SetPaperSize replaces it.
    s->top = 0;
    s->left = 0;
    s->bottom = 1100;
    s->right = 850;
    if (d.paperSize > 0) SetPaperSize(d.paperSize, s);
}

void LoadPreset(int preset, ScanSettings* s) {
    if (!s) s = g_current;
    if (!s || !PresetInRange(preset)) return;
    std::string section = PresetSection(preset);
    if (ReadInt(section.c_str(), "DPI", 0) != 0) {
        LoadScanSettings(section.c_str(), s);
    } else {
        ResetPresetToDefault(preset, s);
    }
}

void SavePreset(int preset, const ScanSettings* s) {
    if (!s) s = g_current;
    if (!s || !PresetInRange(preset)) return;
    std::string section = PresetSection(preset);
    // Must come before SaveScanSettings, which writes the DPI tested here. The first save of
    // presets 1 to 4 stores an unlocked state, and later saves leave it alone. The lock is not
    // consulted; that takes a call to IsPresetLocked.
    if (ReadInt(section.c_str(), "DPI", 0) == 0 && preset != 0) WriteInt(section.c_str(), "Locked", 0);
    SaveScanSettings(section.c_str(), s);
}

bool IsPresetLocked(int preset) {
    if (!PresetInRange(preset)) return false;
    return ReadInt(PresetSection(preset).c_str(), "Locked", 0) != 0;
}

int GetUnits() {
    if (g_units != -1) return g_units;
    int units = ReadInt(kMain, "Units", -1);
    if (units == -1) {
        DWORD measure = 0;
        // LOCALE_RETURN_NUMBER makes the call store a DWORD instead of text, hence the cast and a
        // size counted in characters. 0 means metric, so a failed call, which leaves measure at 0,
        // gives centimetres.
        GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IMEASURE | LOCALE_RETURN_NUMBER, reinterpret_cast<LPSTR>(&measure),
                       sizeof measure / sizeof(char));
        units = measure != 0 ? 1 : 0;
    }
    g_units = units;
    return g_units;
}

void SetUnits(int units) {
    g_units = units;
    WriteInt(kMain, "Units", units);
}

int GetCurrentLanguage() {
    if (g_language != 0) return g_language;
    int language = ReadInt(kMain, "Language", 0);
    // A missing or unknown language falls back to the system's. That choice is cached but not
    // written to the profile.
    if (language < UI_LANGUAGE_ENGLISH || language > UI_LANGUAGE_PORTUGUESE) language = GetSystemLanguage();
    g_language = language;
    return g_language;
}

void SetCurrentLanguage(int language) {
    WriteInt(kMain, "Language", language);
    g_language = language;
}

bool GetLocalizedString(int language, int row, std::string& text) {
    // The result tells a missing text from an empty one; the string is replaced either way.
    const char* found = LocalizedText(language, row);
    text = found ? found : "";
    return found != nullptr;
}

void ResetSettingsCaches() {
    g_units = -1;
    g_language = 0;
}
