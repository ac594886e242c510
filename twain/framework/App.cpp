#include "twain/framework/App.h"

#include <string.h>

namespace {
CWinAppBase* g_app = nullptr;
HMODULE g_resources = nullptr;

HMODULE ModuleOfThisCode() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ModuleOfThisCode), &module);
    return module;
}

bool ReplaceExtension(char* path, size_t size, const char* extension) {
    char* dot = strrchr(path, '.');
    char* slash = strrchr(path, '\\');
    size_t stem = (dot && (!slash || dot > slash)) ? size_t(dot - path) : strlen(path);
    if (stem + strlen(extension) + 1 > size) return false;
    strcpy(path + stem, extension);
    return true;
}
}  // namespace

CWinAppBase::CWinAppBase() {
    if (!g_app) g_app = this;
}

CWinAppBase::~CWinAppBase() {
    if (g_app == this) g_app = nullptr;
}

void CWinAppBase::InitPaths(HMODULE module) {
    m_hInstance = module;
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    strcpy(ownHelpPath_, path);
    strcpy(ownProfilePath_, path);
    if (ReplaceExtension(ownHelpPath_, sizeof ownHelpPath_, ".HLP")) m_pszHelpFilePath = ownHelpPath_;
    if (ReplaceExtension(ownProfilePath_, sizeof ownProfilePath_, ".INI")) m_pszProfileName = ownProfilePath_;
}

UINT CWinAppBase::GetProfileInt(const char* section, const char* key, int defaultValue) const {
    if (!m_pszProfileName || !section || !key) return UINT(defaultValue);
    return GetPrivateProfileIntA(section, key, defaultValue, m_pszProfileName);
}

std::string CWinAppBase::GetProfileString(const char* section, const char* key, const char* defaultValue) const {
    const char* fallback = defaultValue ? defaultValue : "";
    if (!m_pszProfileName || !section || !key) return fallback;
    std::string value(256, '\0');
    for (;;) {
        DWORD n = GetPrivateProfileStringA(section, key, fallback, &value[0], DWORD(value.size()), m_pszProfileName);
        // A result of size - 1 may be a cut value: read again with room to spare.
        if (n + 1 < value.size() || value.size() >= 65536) {
            value.resize(n);
            return value;
        }
        value.resize(value.size() * 4);
    }
}

bool CWinAppBase::WriteProfileInt(const char* section, const char* key, int value) {
    char text[16];
    wsprintfA(text, "%d", value);
    return WriteProfileString(section, key, text);
}

bool CWinAppBase::WriteProfileString(const char* section, const char* key, const char* value) {
    if (!m_pszProfileName || !section) return false;
    return WritePrivateProfileStringA(section, key, value, m_pszProfileName) != FALSE;
}

CWinAppBase* GetAppObject() { return g_app; }

HMODULE ResourceModule() { return g_resources ? g_resources : ModuleOfThisCode(); }

void SetResourceModule(HMODULE module) { g_resources = module; }
