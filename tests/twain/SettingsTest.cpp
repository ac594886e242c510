// The settings file: per-application sections, presets, the main section, and files that are
// damaged or cannot be written.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "client/text/LocalizedStringTable.h"
#include "twain/framework/File.h"
#include "twain/settings/Settings.h"

namespace {

// Each case works on its own copy of the file, in a temporary folder named after the process id,
// so two test programs running at once do not meet. app_ supplies the profile path, and the caches
// are reset before and after a case so that nothing read in one is answered in the next.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        folder_ = std::string(folder) + "quarn_settings_" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(folder_.c_str(), nullptr);
        path_ = folder_ + "QUARN.INI";
        // A file left behind by an aborted run with the same process id would otherwise be read as
        // this case's settings.
        DeleteFileA(path_.c_str());
        // The string from path_ is lent here, not handed over, so path_ must stay unchanged while
        // app_ points at it.
        app_.m_pszProfileName = path_.c_str();
        ResetSettingsCaches();
    }
    void TearDown() override {
        // Windows refuses to delete a read-only file, and one case leaves the file so. The order
        // matters too: RemoveDirectoryA only removes an empty folder.
        SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path_.c_str());
        RemoveDirectoryA(folder_.c_str());
        ResetSettingsCaches();
        // A case may have made one of its local variables the current settings, and that pointer
        // must not outlive the case.
        SetCurrentScanSettings(nullptr);
    }
    // A failed ASSERT here leaves only this helper. The case is marked as failed but carries on
    // with whatever the file then holds.
    void WriteFileText(const std::string& text) {
        CDiskFile f;
        ASSERT_TRUE(f.Open(path_.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS));
        ASSERT_TRUE(f.Write(text.data(), text.size()));
    }
    // A file that cannot be opened reads as empty text, so a search for a key simply finds
    // nothing. Sharing for reading lets this work while another reader holds the file.
    std::string FileText() {
        CDiskFile f;
        if (!f.Open(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)) return "";
        std::string text(size_t(f.Length()), '\0');
        size_t got = 0;
        f.Read(&text[0], text.size(), &got);
        text.resize(got);
        return text;
    }
    // The default settings apart from mode and resolution. The frame is in hundredths of an inch:
    // 1100 by 850 is 11 by 8.5 inches. Fields not named here stay zero.
    static ScanSettings Letter(short mode, short dpi) {
        ScanSettings s = {};
        s.mode = mode;
        s.dpi = dpi;
        s.gammaCode = 18;
        s.highlight = 255;
        s.bottom = 1100;
        s.right = 850;
        return s;
    }
    CWinAppBase app_;
    std::string folder_, path_;
};

// Leaves out duplex, rotation and exposureFlag, so a case that cares about them checks them
// itself. The checks are EXPECTs, so one run shows all the fields that differ.
void ExpectSame(const ScanSettings& a, const ScanSettings& b, const char* what) {
    EXPECT_EQ(a.mode, b.mode) << what;
    EXPECT_EQ(a.dpi, b.dpi) << what;
    EXPECT_EQ(a.endOfPageDetect, b.endOfPageDetect) << what;
    EXPECT_EQ(a.brightness, b.brightness) << what;
    EXPECT_EQ(a.contrast, b.contrast) << what;
    EXPECT_EQ(a.gammaCode, b.gammaCode) << what;
    EXPECT_EQ(a.highlight, b.highlight) << what;
    EXPECT_EQ(a.shadow, b.shadow) << what;
    EXPECT_EQ(a.top, b.top) << what;
    EXPECT_EQ(a.left, b.left) << what;
    EXPECT_EQ(a.bottom, b.bottom) << what;
    EXPECT_EQ(a.right, b.right) << what;
    EXPECT_EQ(a.filter, b.filter) << what;
    EXPECT_EQ(a.invert, b.invert) << what;
}

TEST_F(SettingsFile, ANewApplicationStartsWithTheDefaults) {
    ScanSettings s;
    // A field the load forgets would keep 0x5555, which is 21845, instead of passing by chance as
    // a zero.
    memset(&s, 0x55, sizeof s);
    LoadScanSettings("NEWAPP", &s);
    ExpectSame(s, Letter(2, 300), "defaults");
    EXPECT_EQ(s.duplex, 0);
    EXPECT_EQ(s.rotation, 0);
    EXPECT_EQ(s.exposureFlag, 0);
}

TEST_F(SettingsFile, EachApplicationKeepsItsOwnSection) {
    ScanSettings a = Letter(4, 600), b = Letter(1, 150);
    // These values all differ from the defaults and lie within the accepted ranges, so a key that
    // is not stored or not read back shows up as a difference.
    a.brightness = -40, a.contrast = 25, a.gammaCode = 22, a.highlight = 200, a.shadow = 10, a.filter = 1;
    a.top = 100, a.left = 50, a.bottom = 900, a.right = 700, a.invert = 1, a.endOfPageDetect = 1;
    SaveScanSettings("PAINTER", &a);
    SaveScanSettings("ARCHIVER", &b);
    ScanSettings readA, readB;
    LoadScanSettings("PAINTER", &readA);
    LoadScanSettings("ARCHIVER", &readB);
    ExpectSame(readA, a, "PAINTER");
    ExpectSame(readB, b, "ARCHIVER");
    // The current settings stand in when none are given.
    ScanSettings current = {};
    SetCurrentScanSettings(&current);
    LoadScanSettings("PAINTER");
    ExpectSame(current, a, "current");
}

// A value out of range is replaced by its default, not moved to the nearest limit: Highlight=4
// gives 255, not 5. The accepted modes have a gap, since 3 is refused and 4 is kept. A resolution
// of 0 is kept as it is.
TEST_F(SettingsFile, OutOfRangeValuesReadAsTheirDefaults) {
    struct Case {
        const char* key;
        const char* value;
        int expected;
        // A pointer to member lets one loop check a different field for each row, through
        // s.*c.field.
        short ScanSettings::*field;
    } cases[] = {
        {"Gamma", "45", 18, &ScanSettings::gammaCode},    {"Gamma", "9", 18, &ScanSettings::gammaCode},
        {"Gamma", "40", 40, &ScanSettings::gammaCode},    {"Highlight", "4", 255, &ScanSettings::highlight},
        {"Highlight", "5", 5, &ScanSettings::highlight},  {"Shadow", "251", 0, &ScanSettings::shadow},
        {"Shadow", "250", 250, &ScanSettings::shadow},    {"Brightness", "-101", 0, &ScanSettings::brightness},
        {"Brightness", "-100", -100, &ScanSettings::brightness}, {"Contrast", "101", 0, &ScanSettings::contrast},
        {"ScanMode", "3", 2, &ScanSettings::mode},         {"ScanMode", "4", 4, &ScanSettings::mode},
        {"DPI", "0", 0, &ScanSettings::dpi},               {"DPI", "1200", 1200, &ScanSettings::dpi},
    };
    for (const Case& c : cases) {
        WriteFileText(std::string("[APP]\r\n") + c.key + "=" + c.value + "\r\n");
        ScanSettings s;
        LoadScanSettings("APP", &s);
        EXPECT_EQ(s.*c.field, c.expected) << c.key << "=" << c.value;
    }
}

// Unlike the other values, the frame is moved to the nearest allowed place. Top stops at 1390 and
// left at 814, then bottom is kept at least 10 below top and right at least 50 beyond left. For
// top 1395 and bottom 1396, top becomes 1390 and bottom 1400.
TEST_F(SettingsFile, FrameIsClampedWhenRead) {
    struct Case {
        int top, left, bottom, right;
        int eTop, eLeft, eBottom, eRight;
    } cases[] = {
        {1395, 0, 1396, 850, 1390, 0, 1400, 850},
        {-5, -5, 0, 0, 0, 0, 10, 50},
        {0, 900, 1100, 2000, 0, 814, 1100, 864},
        {100, 100, 105, 120, 100, 100, 110, 150},
    };
    for (const Case& c : cases) {
        WriteFileText("[APP]\r\nTop=" + std::to_string(c.top) + "\r\nLeft=" + std::to_string(c.left) +
                      "\r\nBottom=" + std::to_string(c.bottom) + "\r\nRight=" + std::to_string(c.right) + "\r\n");
        ScanSettings s;
        LoadScanSettings("APP", &s);
        EXPECT_EQ(s.top, c.eTop) << c.top;
        EXPECT_EQ(s.left, c.eLeft) << c.left;
        EXPECT_EQ(s.bottom, c.eBottom) << c.bottom;
        EXPECT_EQ(s.right, c.eRight) << c.right;
    }
}

// No file is written first, so the values can only come from the built-in table. Presets 1 and 4
// use 1169 by 827, which is A4 in hundredths of an inch, and the others use Letter.
TEST_F(SettingsFile, PresetsWithoutASectionAreTheBuiltInOnes) {
    struct Case {
        int preset;
        short mode, dpi, bottom, right;
    } cases[] = {{0, 2, 300, 1100, 850}, {1, 2, 200, 1169, 827}, {2, 2, 300, 1100, 850},
                 {3, 1, 200, 1100, 850}, {4, 4, 200, 1169, 827}};
    for (const Case& c : cases) {
        ScanSettings s;
        memset(&s, 0x33, sizeof s);
        LoadPreset(c.preset, &s);
        ScanSettings expected = Letter(c.mode, c.dpi);
        expected.bottom = c.bottom;
        expected.right = c.right;
        ExpectSame(s, expected, std::to_string(c.preset).c_str());
    }
}

TEST_F(SettingsFile, PresetsSavedAndLoadedAndOnlyNewNumberedOnesGetALock) {
    ScanSettings s = Letter(4, 150);
    s.contrast = 30;
    SavePreset(2, &s);
    std::string text = FileText();
    size_t locked = text.find("Locked=0"), mode = text.find("ScanMode=4");
    ASSERT_NE(locked, std::string::npos);
    EXPECT_LT(locked, mode);  // written before the scan keys
    EXPECT_FALSE(IsPresetLocked(2));
    ScanSettings read;
    LoadPreset(2, &read);
    ExpectSame(read, s, "preset 2");

    // Preset 0 gets no lock line, so ScanMode follows its section name directly. The second search
    // is needed because the first would also succeed if the section had not been written at all.
    SavePreset(0, &s);
    EXPECT_EQ(FileText().find("[PRESET_0]\r\nLocked"), std::string::npos);
    EXPECT_NE(FileText().find("[PRESET_0]\r\nScanMode=4"), std::string::npos);

    // A locked preset keeps its lock when saved again.
    app_.WriteProfileInt("PRESET_3", "Locked", 1);
    // The section now exists with its lock set, so SavePreset must treat it as an old preset and
    // not write Locked=0 over the 1.
    app_.WriteProfileInt("PRESET_3", "DPI", 300);
    SavePreset(3, &s);
    EXPECT_TRUE(IsPresetLocked(3));
    // Numbers outside 0..4 touch nothing.
    std::string before = FileText();
    SavePreset(5, &s);
    SavePreset(-1, &s);
    EXPECT_EQ(FileText(), before);
}

// A frame has to match exactly: 1100 by 851 is one hundredth too wide for Letter and gives 0, the
// answer for no known size.
TEST_F(SettingsFile, PaperSizesByFrame) {
    struct Case {
        short bottom, right;
        int number;
    } cases[] = {{1100, 850, 1}, {1400, 850, 2}, {1169, 827, 3}, {827, 583, 4}, {984, 693, 5},
                 {217, 354, 6},  {350, 500, 7},  {400, 600, 8},  {1100, 851, 0}};
    for (const Case& c : cases) {
        ScanSettings s = Letter(2, 300);
        s.bottom = c.bottom;
        s.right = c.right;
        EXPECT_EQ(FindPaperSize(&s), c.number) << c.bottom << "x" << c.right;
    }
    ScanSettings s = Letter(2, 300);
    SetPaperSize(6, &s);
    EXPECT_EQ(s.bottom, 217);
    EXPECT_EQ(s.right, 354);
    // The frame is still size 6 at this point, so getting 1 back shows that an unknown number
    // selects Letter and does not leave the frame alone.
    SetPaperSize(9, &s);
    EXPECT_EQ(FindPaperSize(&s), 1);
    std::string name;
    // Names are counted from 0 while FindPaperSize counts from 1, so Letter is name 0 and size 1.
    // Index 8 is the first one past the eight sizes, and asking for it also clears the string.
    EXPECT_TRUE(GetPaperSizeName(UI_LANGUAGE_ENGLISH, 0, name));
    EXPECT_EQ(name.rfind("Letter", 0), 0u) << name;
    EXPECT_FALSE(GetPaperSizeName(UI_LANGUAGE_ENGLISH, 8, name));
    EXPECT_TRUE(name.empty());
}

TEST_F(SettingsFile, LanguageOutsideTheColumnsFallsBackToTheSystemsAndIsNotWritten) {
    WriteFileText("[MAIN]\r\nLanguage=1300\r\n");
    EXPECT_EQ(GetCurrentLanguage(), GetSystemLanguage());
    // The fallback applies only to the answer: reading must not replace the number stored in the
    // file.
    EXPECT_NE(FileText().find("Language=1300"), std::string::npos);
    ResetSettingsCaches();
    SetCurrentLanguage(UI_LANGUAGE_GERMAN);
    // Without this reset the next check would be answered from the cache and would not show that
    // the language reached the file.
    ResetSettingsCaches();
    EXPECT_EQ(GetCurrentLanguage(), UI_LANGUAGE_GERMAN);
    // The cache holds for the process: an edit by hand is seen only after a restart.
    app_.WriteProfileInt("MAIN", "Language", UI_LANGUAGE_FRENCH);
    EXPECT_EQ(GetCurrentLanguage(), UI_LANGUAGE_GERMAN);
}

TEST_F(SettingsFile, UnitsComeFromTheLocaleUntilTheUserChoosesAndOnlyThenAreWritten) {
    int units = GetUnits();
    EXPECT_TRUE(units == 0 || units == 1);
    EXPECT_EQ(FileText().find("Units"), std::string::npos);
    // Choosing the opposite of the locale's unit makes the last check meaningful, because the
    // locale alone would give the other answer.
    SetUnits(1 - units);
    ResetSettingsCaches();
    EXPECT_EQ(GetUnits(), 1 - units);
}

TEST_F(SettingsFile, DamagedFileReadsAsDefaultsAndIsWritableAgain) {
    // An unclosed section name, a line with no key, a key with no value and values that are not
    // numbers, with a well-formed [APP] header among them.
    std::string garbage = "\x01\x02[APP\r\n=\r\nScanMode\r\n[APP]\r\nDPI=abc\r\nGamma==\r\n\xff\xfe\x00junk";
    garbage.append(4000, '\x7f');
    WriteFileText(garbage);
    ScanSettings s;
    LoadScanSettings("APP", &s);
    EXPECT_EQ(s.mode, 2);
    EXPECT_EQ(s.gammaCode, 18);
    EXPECT_EQ(s.highlight, 255);
    EXPECT_EQ(s.bottom, 1100);
    // A preset whose resolution does not read as a number is the built-in one.
    WriteFileText("[PRESET_4]\r\nDPI=x\r\nScanMode=1\r\n");
    LoadPreset(4, &s);
    // ScanMode=1 is readable, yet the mode is the built-in 4: a resolution that cannot be read
    // discards the whole section, not just that one key.
    EXPECT_EQ(s.mode, 4);
    EXPECT_EQ(s.dpi, 200);
    ScanSettings saved = Letter(1, 400);
    SaveScanSettings("APP", &saved);
    LoadScanSettings("APP", &s);
    ExpectSame(s, saved, "after damage");
}

TEST_F(SettingsFile, UnwritableFileStillReadsAndIsLeftAsItWas) {
    ScanSettings stored = Letter(4, 600);
    SaveScanSettings("APP", &stored);
    std::string before = FileText();
    // Read-only, and held open by another reader that shares no writing (the attribute alone does
    // not stop a process running as the superuser under Wine).
    ASSERT_TRUE(SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_READONLY));
    CDiskFile holder;
    ASSERT_TRUE(holder.Open(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    ScanSettings other = Letter(1, 100);
    // None of these three calls has its result checked, so the unchanged text below is what shows
    // that nothing was written.
    SaveScanSettings("APP", &other);
    SavePreset(1, &other);
    SetUnits(0);
    EXPECT_EQ(FileText(), before);
    ScanSettings s;
    LoadScanSettings("APP", &s);
    ExpectSame(s, stored, "read-only");
    EXPECT_FALSE(app_.WriteProfileInt("APP", "DPI", 75));
}

TEST_F(SettingsFile, ProfilePathsPointAtTheUserFolderAndArePutBack) {
    char module[MAX_PATH] = "C:\\Program Files\\Quarn\\Quarn.HLP";
    // Restore has to bring back the very same pointers, so the checks after it compare addresses
    // and not text.
    const char* platformProfile = app_.m_pszProfileName;
    app_.m_pszHelpFilePath = module;
    CProfilePaths paths;
    ASSERT_TRUE(paths.Setup(app_, folder_.c_str()));
    EXPECT_STREQ(app_.m_pszHelpFilePath, "C:\\Program Files\\Quarn\\QUARN.hlp");
    EXPECT_EQ(std::string(app_.m_pszProfileName), folder_ + "QUARN.INI");
    // The module's folder comes from the help path now in force.
    std::string dir;
    GetModuleDirectory(dir);
    EXPECT_EQ(dir, "C:\\Program Files\\Quarn\\");
    paths.Restore(app_);
    EXPECT_EQ(app_.m_pszHelpFilePath, module);
    EXPECT_EQ(app_.m_pszProfileName, platformProfile);

    // A user folder too long for the path buffer: the file lives beside the module instead.
    std::string longFolder = "C:\\" + std::string(300, 'a') + "\\";
    // The same object takes a second round of Setup and Restore. The 300 letters exceed MAX_PATH,
    // which is 260.
    ASSERT_TRUE(paths.Setup(app_, longFolder.c_str()));
    EXPECT_STREQ(app_.m_pszProfileName, "C:\\Program Files\\Quarn\\QUARN.INI");
    paths.Restore(app_);
}

// This case uses the real folder of the user running it, not folder_, and TearDown does not remove
// it.
TEST_F(SettingsFile, UserDataFolderIsMadeUnderLocalApplicationData) {
    std::string folder;
    ASSERT_TRUE(GetUserDataFolder(folder));
    EXPECT_GE(folder.size(), 9u);
    // Nine is the length of the folder name with both of its backslashes.
    EXPECT_EQ(folder.substr(folder.size() - 9), "\\Scrivel\\");
    DWORD attributes = GetFileAttributesA(folder.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace
