// QUARNWUI.DLL as a COM server: its class objects, the shell extension's interfaces with data
// objects as the shell hands them, and registration through regsvr32 in the test prefix,
// with variants of the module whose registry script is damaged, missing or long.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <wia.h>
#include <wiadevd.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/text/LocalizedStringTable.h"

namespace {

// Must match the id in the key paths below: this form asks the module for the class, the text form
// checks its registration.
const CLSID kShellExt = {0x7D4E2B90, 0x5A13, 0x4C8F, {0x9E, 0x27, 0xB1, 0x64, 0x0F, 0x3A, 0xC8, 0x52}};
const CLSID kUIExtension = {0xC2A85E37, 0x19D4, 0x4B6E, {0x8F, 0x03, 0x6E, 0x2D, 0x9A, 0x17, 0xB4, 0xF0}};
const wchar_t kClassKey[] = L"CLSID\\{7D4E2B90-5A13-4C8F-9E27-B1640F3AC852}";
// Key of a class that other extensions share too; the module's own entries are the two handler
// keys below it, named after its class id.
const wchar_t kSharedKey[] = L"CLSID\\{902F0DDE-E247-4f1c-8E69-9BB92B8839FF}";
const wchar_t kMenuHandler[] =
    L"CLSID\\{902F0DDE-E247-4f1c-8E69-9BB92B8839FF}\\shellex\\ContextMenuHandlers\\{7D4E2B90-5A13-4C8F-9E27-"
    L"B1640F3AC852}";
const wchar_t kSheetHandler[] =
    L"CLSID\\{902F0DDE-E247-4f1c-8E69-9BB92B8839FF}\\shellex\\PropertySheetHandlers\\{7D4E2B90-5A13-4C8F-9E27-"
    L"B1640F3AC852}";
const wchar_t kTypeLibKey[] = L"TypeLib\\{01CF74F5-A313-4CEA-AAC7-D4A983B5B125}\\0.0\\0\\win64";

std::string BinDir()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path);
    return p.substr(0, p.find_last_of('\\'));
}

// Without a name this is the real module; a name picks one of the variants, which lie in the
// folder of fakes.
std::string ModulePath(const char* variant = nullptr)
{
    return variant ? BinDir() + "\\shellext-fakes\\" + variant : BinDir() + "\\QUARNWUI.DLL";
}

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadFn = HRESULT(STDAPICALLTYPE*)();

// ---- a data object as the shell hands one ----

class FakeItem final : public IUnknown {
public:
    // Only the slots the extension calls: GetItemType is the fourth method of IWiaItem.
    explicit FakeItem(LONG type) : type_(type) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    // Counts but never deletes: the tests keep these objects on the stack and compare the count
    // with the 1 it started from.
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }
    // The extension calls through an IWiaItem pointer, so the place in the method table counts,
    // not the name: the three IUnknown methods, then this one. Another virtual method declared
    // before it would be called in its stead.
    virtual HRESULT STDMETHODCALLTYPE GetItemType(LONG* type)
    {
        *type = type_;
        return S_OK;
    }
    ULONG references_ = 1;

private:
    LONG type_;
};

// Answers the shell extension in one of two ways: with `item` set it gives out a WIA item through
// QueryInterface, with `names` filled it gives a list of item names through GetData. With neither
// set both requests are refused.
class FakeDataObject final : public IDataObject {
public:
    FakeItem* item = nullptr;        // answered to IID_IWiaItem when set
    std::vector<wchar_t> names;      // the "WIAItemNames" medium when not empty
    ULONG references = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IWiaItem) && item != nullptr) {
            item->AddRef();
            *out = item;
            return S_OK;
        }
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
            AddRef();
            *out = static_cast<IDataObject*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override
    {
        // Registering the same format name gives the same number throughout the session, so this
        // matches the number the extension got for it. `tymed` is a set of bits, hence the test
        // with &.
        if (names.empty() || format->cfFormat != RegisterClipboardFormatW(L"WIAItemNames") ||
            !(format->tymed & TYMED_HGLOBAL))
            return DV_E_FORMATETC;
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, names.size() * sizeof(wchar_t));
        memcpy(GlobalLock(block), names.data(), names.size() * sizeof(wchar_t));
        GlobalUnlock(block);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = block;
        // With no release object the block belongs to the caller, who frees it, as
        // ReleaseStgMedium does. A new block is made for each call, so `names` itself is never
        // given away.
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

    // Packs the names one after another, each closed by a zero, with one more zero as the end:
    // "ab" and "c" become a b 0 c 0 0, six characters.
    void SetNames(const std::vector<std::wstring>& list)
    {
        names.clear();
        for (const std::wstring& n : list) {
            names.insert(names.end(), n.begin(), n.end());
            names.push_back(L'\0');
        }
        names.push_back(L'\0');
    }
};

// Loads the module once for the suite and gets objects straight from its exported functions, so
// these tests need no registration.
class ModuleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        CoInitialize(nullptr);
        module_ = LoadLibraryA(ModulePath().c_str());
    }
    static void TearDownTestSuite() { CoUninitialize(); }
    void SetUp() override { ASSERT_NE(module_, nullptr); }

    // Goes the way COM would: the class object, then CreateInstance, then the class object is
    // released. The caller owns the one reference returned; null means that the class or the
    // interface was refused.
    template <class T>
    T* Create(REFCLSID clsid, REFIID iid)
    {
        auto get = reinterpret_cast<GetClassObjectFn>(GetProcAddress(module_, "DllGetClassObject"));
        IClassFactory* factory = nullptr;
        if (get(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK)
            return nullptr;
        T* object = nullptr;
        factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&object));
        factory->Release();
        return object;
    }
    HRESULT CanUnload() { return reinterpret_cast<CanUnloadFn>(GetProcAddress(module_, "DllCanUnloadNow"))(); }

    static HMODULE module_;
};
HMODULE ModuleTest::module_ = nullptr;

TEST_F(ModuleTest, ServesBothClassesAndNothingElse)
{
    auto get = reinterpret_cast<GetClassObjectFn>(GetProcAddress(module_, "DllGetClassObject"));
    for (const CLSID* clsid : {&kShellExt, &kUIExtension}) {
        IClassFactory* factory = nullptr;
        EXPECT_EQ(get(*clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        ASSERT_NE(factory, nullptr);
        factory->Release();
    }
    IClassFactory* factory = nullptr;
    EXPECT_EQ(get(GUID_NULL, IID_IClassFactory, reinterpret_cast<void**>(&factory)), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(get(IID_IUnknown, IID_IClassFactory, reinterpret_cast<void**>(&factory)), CLASS_E_CLASSNOTAVAILABLE);
}

TEST_F(ModuleTest, UIExtensionOffersNothingYet)
{
    IWiaUIExtension* ext = Create<IWiaUIExtension>(kUIExtension, IID_IWiaUIExtension);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->DeviceDialog(nullptr), E_NOTIMPL);
    HICON icon = nullptr;
    EXPECT_EQ(ext->GetDeviceIcon(nullptr, &icon, 32), E_NOTIMPL);
    HBITMAP logo = nullptr;
    EXPECT_EQ(ext->GetDeviceBitmapLogo(nullptr, &logo, 10, 10), E_NOTIMPL);
    ext->Release();
}

TEST_F(ModuleTest, CanUnloadOnlyWithoutLiveObjects)
{
    // The module is shared by the suite, so this first S_OK also needs every earlier test to have
    // released its objects. The factory is released inside Create(), so the S_FALSE further down
    // comes from the object alone.
    EXPECT_EQ(CanUnload(), S_OK);
    IShellExtInit* init = Create<IShellExtInit>(kShellExt, IID_IShellExtInit);
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(CanUnload(), S_FALSE);
    init->Release();
    EXPECT_EQ(CanUnload(), S_OK);
}

TEST_F(ModuleTest, InitializeAcceptsOnlyOneRootItem)
{
    // The root item carries other type bits next to the root bit, so an extension that compared
    // the whole value with WiaItemTypeRoot would refuse it.
    FakeItem root(WiaItemTypeRoot | WiaItemTypeDevice | WiaItemTypeFolder);
    FakeItem child(WiaItemTypeFile | WiaItemTypeImage);
    // The row with two names begins with a device name of the ordinary form, so it is the second
    // name that gets it refused. Every row runs on a new extension object.
    struct Case {
        const char* what;
        FakeItem* item;
        std::vector<std::wstring> names;
        HRESULT expected;
    } cases[] = {
        {"the root item itself", &root, {}, S_OK},
        {"a child item", &child, {}, E_FAIL},
        {"two item names", nullptr, {L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000", L"other"}, E_FAIL},
        {"a name with a colon", nullptr, {L"device:item"}, E_FAIL},
        {"an empty list", nullptr, {}, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDataObject data;
        data.item = c.item;
        if (!c.names.empty())
            data.SetNames(c.names);
        IShellExtInit* init = Create<IShellExtInit>(kShellExt, IID_IShellExtInit);
        ASSERT_NE(init, nullptr);
        EXPECT_EQ(init->Initialize(nullptr, &data, nullptr), c.expected);
        // Released before the counts are checked, so the extension may hold on to the item until
        // its own end.
        init->Release();
        // Whatever the extension took it gave back.
        EXPECT_EQ(root.references_, 1u);
        EXPECT_EQ(child.references_, 1u);
        EXPECT_EQ(data.references, 1u);
    }
    IShellExtInit* init = Create<IShellExtInit>(kShellExt, IID_IShellExtInit);
    EXPECT_EQ(init->Initialize(nullptr, nullptr, nullptr), E_INVALIDARG);
    // A list that runs to the end of its block without the closing empty name is not read past it.
    FakeDataObject unterminated;
    // The name "dev" is closed, but "xy" ends with the block: six characters and no closing zero.
    unterminated.names = {L'd', L'e', L'v', L'\0', L'x', L'y'};
    EXPECT_EQ(init->Initialize(nullptr, &unterminated, nullptr), E_FAIL);
    init->Release();
}

TEST_F(ModuleTest, ContextMenuHasCalibrateThenClean)
{
    IContextMenu* menu = Create<IContextMenu>(kShellExt, IID_IContextMenu);
    ASSERT_NE(menu, nullptr);
    HMENU popup = CreatePopupMenu();
    AppendMenuA(popup, MF_STRING, 1, "Before");
    AppendMenuA(popup, MF_STRING, 2, "After");
    // Inserting at position 1 with ids from 100 has to put the two commands between "Before" and
    // "After", with ids 100 and 101. The success value carries the number of ids used, here 2, the
    // highest offset 1 plus 1.
    EXPECT_EQ(menu->QueryContextMenu(popup, 1, 100, 200, CMF_NORMAL), MAKE_HRESULT(SEVERITY_SUCCESS, 0, 2));
    ASSERT_EQ(GetMenuItemCount(popup), 4);
    char text[300];
    const int language = GetSystemLanguage();
    const struct {
        int position;
        UINT id;
        int row;
    } expected[] = {{1, 100, 29}, {2, 101, 30}};
    for (const auto& e : expected) {
        EXPECT_EQ(GetMenuItemID(popup, e.position), e.id);
        GetMenuStringA(popup, e.position, text, sizeof(text), MF_BYPOSITION);
        EXPECT_STREQ(text, LocalizedText(language, e.row));
    }
    GetMenuStringA(popup, 3, text, sizeof(text), MF_BYPOSITION);
    EXPECT_STREQ(text, "After");
    DestroyMenu(popup);

    // A verb given as text, or an offset that is not one of the two, is not a command.
    CMINVOKECOMMANDINFO info = {};
    info.cbSize = sizeof(info);
    info.lpVerb = "Calibrate";
    EXPECT_EQ(menu->InvokeCommand(&info), E_FAIL);
    // Offsets count from the first id: 0 is Calibrate and 1 is Clean, so 2 is the first that means
    // nothing.
    info.lpVerb = MAKEINTRESOURCEA(2);
    EXPECT_EQ(menu->InvokeCommand(&info), E_FAIL);
    menu->Release();
}

TEST_F(ModuleTest, CommandStringsAreTheEnglishVerbs)
{
    IContextMenu* menu = Create<IContextMenu>(kShellExt, IID_IContextMenu);
    ASSERT_NE(menu, nullptr);
    struct Case {
        UINT_PTR offset;
        UINT type;
        HRESULT result;
        const wchar_t* text;  // null: nothing to compare
    } cases[] = {
        {0, GCS_VERBA, S_OK, L"Calibrate"}, {1, GCS_VERBA, S_OK, L"Clean"},
        {0, GCS_VERBW, S_OK, L"Calibrate"}, {1, GCS_VERBW, S_OK, L"Clean"},
        {1, GCS_VALIDATEA, S_OK, L"Clean"}, {0, GCS_VALIDATEW, S_OK, L"Calibrate"},
        {1, GCS_HELPTEXTA, E_FAIL, nullptr}, {0, GCS_HELPTEXTW, E_FAIL, nullptr},
        {2, GCS_VERBA, E_FAIL, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "/" + std::to_string(c.type));
        // One buffer serves both kinds: 32 wide characters also have room for 32 narrow ones. The
        // fill of 0x7F leaves no zero in it, so a missing terminator shows in the comparison.
        wchar_t buffer[32];
        memset(buffer, 0x7F, sizeof(buffer));
        EXPECT_EQ(menu->GetCommandString(c.offset, c.type, nullptr, reinterpret_cast<char*>(buffer), 32), c.result);
        if (c.text == nullptr)
            continue;
        const bool wide = c.type == GCS_VERBW || c.type == GCS_VALIDATEW;
        if (wide) {
            EXPECT_STREQ(buffer, c.text);
        } else {
            std::string narrow(c.text, c.text + wcslen(c.text));
            EXPECT_STREQ(reinterpret_cast<char*>(buffer), narrow.c_str());
        }
    }
    // No buffer to copy a verb into.
    EXPECT_EQ(menu->GetCommandString(0, GCS_VERBA, nullptr, nullptr, 0), E_INVALIDARG);
    // The copy stays inside the size given.
    char small[8];
    memset(small, 'x', sizeof(small));
    // A size of 4 leaves room for three letters and the closing zero, so "Calibrate" is cut to
    // "Cal"; the byte after it must still be 'x'.
    EXPECT_EQ(menu->GetCommandString(0, GCS_VERBA, nullptr, small, 4), S_OK);
    EXPECT_STREQ(small, "Cal");
    EXPECT_EQ(small[4], 'x');
    menu->Release();
}

// Stands in for the property sheet: TRUE takes the page, which then belongs to the taker, so the
// test destroys it.
BOOL CALLBACK TakePage(HPROPSHEETPAGE page, LPARAM parameter)
{
    reinterpret_cast<std::vector<HPROPSHEETPAGE>*>(parameter)->push_back(page);
    return TRUE;
}
// A sheet that accepts no page. It counts how often it is asked, which shows that AddPages gives
// up after one refusal.
BOOL CALLBACK RefusePage(HPROPSHEETPAGE, LPARAM parameter)
{
    ++*reinterpret_cast<int*>(parameter);
    return FALSE;
}

TEST_F(ModuleTest, AddsOneAdvancedPage)
{
    IShellPropSheetExt* sheet = Create<IShellPropSheetExt>(kShellExt, IID_IShellPropSheetExt);
    ASSERT_NE(sheet, nullptr);
    std::vector<HPROPSHEETPAGE> pages;
    EXPECT_EQ(sheet->AddPages(TakePage, reinterpret_cast<LPARAM>(&pages)), S_OK);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pages[0], nullptr);
    DestroyPropertySheetPage(pages[0]);
    int refused = 0;
    EXPECT_EQ(sheet->AddPages(RefusePage, reinterpret_cast<LPARAM>(&refused)), E_FAIL);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(sheet->ReplacePage(0, TakePage, 0), E_NOTIMPL);
    sheet->Release();
}

TEST_F(ModuleTest, StillImagePagesOnlyOnTheOlderSystems)
{
    // This process runs as Windows 6.1 (Wine's default), which gets its page from the shell.
    using EnumPagesFn = BOOL(WINAPI*)(void*, LPFNADDPROPSHEETPAGE, LPARAM);
    auto enumPages = reinterpret_cast<EnumPagesFn>(GetProcAddress(module_, "EnumStiPropPages"));
    ASSERT_NE(enumPages, nullptr);
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    GetVersionExA(&version);
    // The expectations below hold only for a system other than 5.0 (Windows 2000), so the test
    // stops if it runs as one.
    ASSERT_FALSE(version.dwMajorVersion == 5 && version.dwMinorVersion == 0);
    std::vector<HPROPSHEETPAGE> pages;
    EXPECT_FALSE(enumPages(nullptr, TakePage, reinterpret_cast<LPARAM>(&pages)));
    EXPECT_TRUE(pages.empty());
}

// ---- registration in the test prefix ----

DWORD Run(const std::string& commandLine)
{
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return 0xFFFFFFFF;
    WaitForSingleObject(pi.hProcess, 60000);
    // Kept if the exit code cannot be read; like the 0xFFFFFFFF of a process that did not start,
    // it cannot be taken for success, which is 0.
    DWORD code = 0xFFFFFFFE;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

DWORD RegSvr32(const std::string& module, bool unregister)
{
    // /s keeps regsvr32 from showing a message box that nobody would close, and the quotes keep a
    // path with blanks in one piece.
    return Run(std::string("C:\\windows\\system32\\regsvr32.exe /s ") + (unregister ? "/u " : "") + "\"" + module +
               "\"");
}

bool KeyExists(const wchar_t* path)
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Reads a text value, or the key's default value when `name` is null. A missing key, a missing
// value and one too long for the buffer all give "(none)", so a failed comparison shows that text.
std::wstring Value(const wchar_t* path, const wchar_t* name = nullptr)
{
    wchar_t buffer[MAX_PATH] = {};
    DWORD size = sizeof(buffer);
    if (RegGetValueW(HKEY_CLASSES_ROOT, path, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return L"(none)";
    return buffer;
}

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Unregisters the module before and after each test. The first result is not looked at, since
// there may be nothing to remove; what counts is that the class key is gone.
class Registration : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegSvr32(ModulePath(), true);
        ASSERT_FALSE(KeyExists(kClassKey)) << "left from an earlier run";
    }
    void TearDown() override { RegSvr32(ModulePath(), true); }
};

TEST_F(Registration, RoundTripWritesTheScriptAndTakesBackExactlyThat)
{
    // On Windows the shared class key exists before any device extension registers.
    const std::wstring other = std::wstring(kSharedKey) + L"\\shellex\\ContextMenuHandlers\\{other}";
    HKEY key;
    // A foreign handler beside the module's own shows whether unregistering removes only its own
    // entries. Creating it also creates the keys above it, among them the shared class key.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, other.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);

    ASSERT_EQ(RegSvr32(ModulePath(), false), 0u);
    EXPECT_EQ(Value(kClassKey), L"ZPT WIA shell extension Class");
    const std::wstring server = std::wstring(kClassKey) + L"\\InprocServer32";
    EXPECT_EQ(_wcsicmp(Value(server.c_str()).c_str(), Wide(ModulePath()).c_str()), 0) << Value(server.c_str());
    EXPECT_EQ(Value(server.c_str(), L"ThreadingModel"), L"Apartment");
    EXPECT_EQ(Value(kMenuHandler), L"ZPT extension");
    EXPECT_EQ(Value(kSheetHandler), L"ZPT extension");
    EXPECT_EQ(_wcsicmp(Value(kTypeLibKey).c_str(), Wide(ModulePath()).c_str()), 0) << Value(kTypeLibKey);
    // Nothing is registered under the UI extension's id.
    EXPECT_FALSE(KeyExists(L"CLSID\\{C2A85E37-19D4-4B6E-8F03-6E2D9A17B4F0}"));

    ASSERT_EQ(RegSvr32(ModulePath(), true), 0u);
    EXPECT_FALSE(KeyExists(kClassKey));
    EXPECT_FALSE(KeyExists(kMenuHandler));
    EXPECT_FALSE(KeyExists(kSheetHandler));
    EXPECT_TRUE(KeyExists(kSharedKey));
    EXPECT_TRUE(KeyExists(other.c_str()));
    EXPECT_TRUE(KeyExists(kTypeLibKey)) << "the type library stays registered";
    RegDeleteKeyW(HKEY_CLASSES_ROOT, other.c_str());
}

// regsvr32 must report an error, and neither the class key nor one of the two handler keys may be
// left behind.
TEST_F(Registration, ADamagedOrMissingScriptRegistersNothing)
{
    for (const char* variant : {"QUARNWUI_damaged.DLL", "QUARNWUI_noscript.DLL"}) {
        SCOPED_TRACE(variant);
        EXPECT_NE(RegSvr32(ModulePath(variant), false), 0u);
        EXPECT_FALSE(KeyExists(kClassKey));
        EXPECT_FALSE(KeyExists(kMenuHandler));
        EXPECT_FALSE(KeyExists(kSheetHandler));
    }
}

// The module takes the shell extension's class id from its registry script at load. With no
// script, or with 1600 blanks pushing it past the 1500 bytes, DllGetClassObject does not know that
// id. The UI extension's id does not depend on the script and is served in all three cases.
TEST_F(Registration, ClassIdComesFromTheScriptsFirst1500Bytes)
{
    struct Case {
        const char* variant;
        bool servesShellExt;
    } cases[] = {
        {nullptr, true},
        {"QUARNWUI_noscript.DLL", false},
        // The same script behind 1600 blanks still registers, but gives no class id at load.
        {"QUARNWUI_far.DLL", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant ? c.variant : "QUARNWUI.DLL");
        HMODULE m = LoadLibraryA(ModulePath(c.variant).c_str());
        ASSERT_NE(m, nullptr);
        auto get = reinterpret_cast<GetClassObjectFn>(GetProcAddress(m, "DllGetClassObject"));
        IClassFactory* factory = nullptr;
        EXPECT_EQ(get(kShellExt, IID_IClassFactory, reinterpret_cast<void**>(&factory)) == S_OK, c.servesShellExt);
        if (factory)
            factory->Release();
        // The pointer is reset because the object it named has been released, and the check after
        // the next call must not meet the old address.
        factory = nullptr;
        EXPECT_EQ(get(kUIExtension, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        if (factory)
            factory->Release();
        FreeLibrary(m);
    }
    ASSERT_EQ(RegSvr32(ModulePath("QUARNWUI_far.DLL"), false), 0u);
    EXPECT_TRUE(KeyExists(kMenuHandler));
    ASSERT_EQ(RegSvr32(ModulePath("QUARNWUI_far.DLL"), true), 0u);
    EXPECT_FALSE(KeyExists(kClassKey));
}

}  // namespace
