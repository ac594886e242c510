// The application object the data source's code assumes: the module it lives in, a help-file path
// and a profile path, and profile functions that read and write an INI file at that path.
#pragma once

#include <windows.h>

#include <string>

class CWinAppBase {
public:
    CWinAppBase();
    virtual ~CWinAppBase();
    CWinAppBase(const CWinAppBase&) = delete;
    CWinAppBase& operator=(const CWinAppBase&) = delete;

    // Points both paths at the module's own folder: "<module>.HLP" and "<module>.INI".
    void InitPaths(HMODULE module);

    // Integers and strings of [section] key=value in the profile file; the defaults when there is
    // no file, section or key. Writes answer false when the file cannot be written.
    UINT GetProfileInt(const char* section, const char* key, int defaultValue) const;
    std::string GetProfileString(const char* section, const char* key, const char* defaultValue = "") const;
    bool WriteProfileInt(const char* section, const char* key, int value);
    bool WriteProfileString(const char* section, const char* key, const char* value);

    HMODULE m_hInstance = nullptr;
    // Both point at caller-owned storage (or at the object's own paths below); never freed here.
    const char* m_pszHelpFilePath = nullptr;
    const char* m_pszProfileName = nullptr;

private:
    char ownHelpPath_[MAX_PATH] = {};
    char ownProfilePath_[MAX_PATH] = {};
};

// The one application object of the module, or null before one exists.
CWinAppBase* GetAppObject();

// The module whose resources the controls and dialogs load: the module holding this code (the data
// source, or a test program linking it statically) unless set otherwise.
HMODULE ResourceModule();
void SetResourceModule(HMODULE module);
