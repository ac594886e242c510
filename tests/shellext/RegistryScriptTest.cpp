// The registry script runner: what it accepts and refuses, and what registering and
// unregistering a script do to a registry branch of the test's own.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "shellext/RegistryScript.h"

using namespace quarn::shellext;

namespace {

TEST(RegistryScriptParse, DamagedScriptsAreRefusedWithAReason)
{
    struct Case {
        const wchar_t* what;
        const wchar_t* text;
    } cases[] = {
        {L"empty", L""},
        {L"blanks only", L"  \r\n\t "},
        {L"unknown root", L"HKXX { Key }"},
        {L"no block after the root", L"HKCR Key"},
        {L"unclosed root block", L"HKCR { Key = s 'a'"},
        {L"unclosed key block", L"HKCR { Key { val A = s 'x' }"},
        {L"unclosed quote", L"HKCR { Key = s 'abc }"},
        {L"unknown value type", L"HKCR { Key = q 'abc' }"},
        {L"text without quotes", L"HKCR { Key = s abc }"},
        {L"number that is not one", L"HKCR { Key { val N = d '12x' } }"},
        {L"number too large", L"HKCR { Key { val N = d '4294967296' } }"},
        {L"odd hex digits", L"HKCR { Key { val B = b '123' } }"},
        {L"value outside a key", L"HKCR { val A = s 'x' }"},
        {L"value without '='", L"HKCR { Key { val A s 'x' } }"},
        {L"value without data", L"HKCR { Key { val A = s } }"},
        {L"unknown variable", L"HKCR { Key = s '%NOSUCH%' }"},
        {L"unclosed variable", L"HKCR { Key = s '%MODULE' }"},
        {L"a path where a name belongs", L"HKCR { 'A\\B' }"},
        {L"modifier without a name", L"HKCR { NoRemove }"},
        {L"cut short", L"HKCR { NoRemove CLSID { ForceRemove {7D4E2B90-5A13-4C8F-9E27-B1640F3AC852} = s 'x' {"},
        {L"stray closing brace", L"HKCR { Key } }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegistryScript script;
        script.roots.push_back({});
        std::wstring error;
        EXPECT_FALSE(ParseRegistryScript(c.text, {{L"MODULE", L"C:\\m.dll"}}, script, error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(script.roots.empty());
    }
}

TEST(RegistryScriptParse, GoodScriptsGiveTheirTree)
{
    RegistryScript script;
    std::wstring error;
    ASSERT_TRUE(ParseRegistryScript(
        L"HKCR\r\n{\r\n NoRemove CLSID\r\n {\r\n  ForceRemove {AB} = s 'It''s %MODULE%, 100%%'\r\n"
        L"  {\r\n   InprocServer32 = e '%MODULE%'\r\n   {\r\n    val ThreadingModel = s 'Apartment'\r\n"
        L"    val Count = d '0x10'\r\n    val Plain = d 7\r\n    val Bytes = b '00ff10'\r\n   }\r\n  }\r\n"
        L"  Delete Old\r\n  'Spaced name'\r\n }\r\n}\r\nHKEY_CURRENT_USER { Key }",
        {{L"MODULE", L"C:\\m.dll"}}, script, error))
        << std::string(error.begin(), error.end());
    ASSERT_EQ(script.roots.size(), 2u);
    EXPECT_EQ(script.roots[0].root, HKEY_CLASSES_ROOT);
    EXPECT_EQ(script.roots[1].root, HKEY_CURRENT_USER);
    const ScriptKey& clsid = script.roots[0].keys.at(0);
    EXPECT_EQ(clsid.removal, ScriptKey::Removal::NoRemove);
    ASSERT_EQ(clsid.subkeys.size(), 3u);
    const ScriptKey& cls = clsid.subkeys[0];
    EXPECT_EQ(cls.name, L"{AB}");
    EXPECT_EQ(cls.removal, ScriptKey::Removal::ForceRemove);
    ASSERT_EQ(cls.values.size(), 1u);
    EXPECT_TRUE(cls.values[0].name.empty());
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(cls.values[0].data.data())), L"It's C:\\m.dll, 100%");
    const ScriptKey& server = cls.subkeys.at(0);
    ASSERT_EQ(server.values.size(), 5u);
    EXPECT_EQ(server.values[0].type, DWORD(REG_EXPAND_SZ));
    EXPECT_EQ(server.values[1].name, L"ThreadingModel");
    EXPECT_EQ(server.values[2].type, DWORD(REG_DWORD));
    EXPECT_EQ(*reinterpret_cast<const DWORD*>(server.values[2].data.data()), 16u);
    EXPECT_EQ(*reinterpret_cast<const DWORD*>(server.values[3].data.data()), 7u);
    EXPECT_EQ(server.values[4].data, (std::vector<BYTE>{0x00, 0xff, 0x10}));
    EXPECT_EQ(clsid.subkeys[1].removal, ScriptKey::Removal::Delete);
    EXPECT_EQ(clsid.subkeys[2].name, L"Spaced name");
}

// A branch of HKCU that stands in for the script's root while a case runs.
class RegistryScriptRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = L"Software\\QuarnShellextTests\\" + std::to_wstring(GetCurrentProcessId());
        RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root_,
                                  nullptr),
                  ERROR_SUCCESS);
        roots_[HKEY_CLASSES_ROOT] = root_;
    }
    void TearDown() override
    {
        RegCloseKey(root_);
        RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
    }
    RegistryScript Parse(const wchar_t* text)
    {
        RegistryScript script;
        std::wstring error;
        EXPECT_TRUE(ParseRegistryScript(text, {{L"MODULE", L"C:\\m.dll"}}, script, error));
        return script;
    }
    bool Exists(const wchar_t* sub)
    {
        HKEY k;
        if (RegOpenKeyExW(root_, sub, 0, KEY_READ, &k) != ERROR_SUCCESS)
            return false;
        RegCloseKey(k);
        return true;
    }
    std::wstring Text(const wchar_t* sub, const wchar_t* value)
    {
        wchar_t buffer[256] = {};
        DWORD size = sizeof(buffer);
        if (RegGetValueW(root_, sub, value, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
            return L"(none)";
        return buffer;
    }
    void Make(const wchar_t* sub, const wchar_t* value = nullptr, const wchar_t* text = nullptr)
    {
        HKEY k;
        ASSERT_EQ(RegCreateKeyExW(root_, sub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
        if (text != nullptr)
            RegSetValueExW(k, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                           static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
        RegCloseKey(k);
    }

    std::wstring path_;
    HKEY root_ = nullptr;
    RootMap roots_;
};

const wchar_t kScript[] =
    L"HKCR { NoRemove CLSID {\n"
    L"  ForceRemove {11111111-2222-3333-4444-555555555555} = s 'Class' {\n"
    L"    InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Apartment' } }\n"
    L"  NoRemove {902F0DDE-E247-4f1c-8E69-9BB92B8839FF} { shellex {\n"
    L"    ContextMenuHandlers { {11111111-2222-3333-4444-555555555555} = s 'Handler' } } } } }";

TEST_F(RegistryScriptRun, RoundTripRemovesWhatItAddedAndKeepsSharedKeys)
{
    // The shared class key exists with another handler, as on a system with other devices.
    Make(L"CLSID\\{902F0DDE-E247-4f1c-8E69-9BB92B8839FF}\\shellex\\ContextMenuHandlers\\{other}", nullptr, L"Other");
    const RegistryScript script = Parse(kScript);
    ASSERT_EQ(RegisterScript(script, roots_), S_OK);
    EXPECT_EQ(Text(L"CLSID\\{11111111-2222-3333-4444-555555555555}", nullptr), L"Class");
    EXPECT_EQ(Text(L"CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", nullptr), L"C:\\m.dll");
    EXPECT_EQ(Text(L"CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", L"ThreadingModel"), L"Apartment");
    EXPECT_EQ(Text(L"CLSID\\{902F0DDE-E247-4f1c-8E69-9BB92B8839FF}\\shellex\\ContextMenuHandlers\\"
                   L"{11111111-2222-3333-4444-555555555555}",
                   nullptr),
              L"Handler");

    ASSERT_EQ(UnregisterScript(script, roots_), S_OK);
    EXPECT_FALSE(Exists(L"CLSID\\{11111111-2222-3333-4444-555555555555}"));
    EXPECT_FALSE(Exists(L"CLSID\\{902F0DDE-E247-4f1c-8E69-9BB92B8839FF}\\shellex\\ContextMenuHandlers\\"
                        L"{11111111-2222-3333-4444-555555555555}"));
    EXPECT_EQ(Text(L"CLSID\\{902F0DDE-E247-4f1c-8E69-9BB92B8839FF}\\shellex\\ContextMenuHandlers\\{other}", nullptr),
              L"Other");
    // A second unregistration finds nothing to do and is no failure.
    EXPECT_EQ(UnregisterScript(script, roots_), S_OK);
}

TEST_F(RegistryScriptRun, NoRemoveKeysStayEvenWhenRegistrationMadeThem)
{
    const RegistryScript script = Parse(kScript);
    ASSERT_EQ(RegisterScript(script, roots_), S_OK);
    ASSERT_EQ(UnregisterScript(script, roots_), S_OK);
    EXPECT_TRUE(Exists(L"CLSID"));
    EXPECT_TRUE(Exists(L"CLSID\\{902F0DDE-E247-4f1c-8E69-9BB92B8839FF}"));
    // The plain keys below it went once they were empty.
    EXPECT_FALSE(Exists(L"CLSID\\{902F0DDE-E247-4f1c-8E69-9BB92B8839FF}\\shellex"));
}

TEST_F(RegistryScriptRun, ForceRemoveReplacesWhatWasThere)
{
    Make(L"CLSID\\{11111111-2222-3333-4444-555555555555}\\Stale", nullptr, L"left over");
    const RegistryScript script = Parse(kScript);
    ASSERT_EQ(RegisterScript(script, roots_), S_OK);
    EXPECT_FALSE(Exists(L"CLSID\\{11111111-2222-3333-4444-555555555555}\\Stale"));
    EXPECT_TRUE(Exists(L"CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32"));
}

TEST_F(RegistryScriptRun, AFailedRegistrationTakesBackTheKeysItMade)
{
    // A volatile key takes no lasting subkeys, so the runner's write below it fails.
    HKEY locked;
    ASSERT_EQ(RegCreateKeyExW(root_, L"Locked", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &locked,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(locked);

    const RegistryScript script = Parse(
        L"HKCR { NoRemove CLSID { ForceRemove {11111111-2222-3333-4444-555555555555} = s 'Class' {"
        L" InprocServer32 = s 'x' } }  Locked { Inner = s 'never' } }");
    EXPECT_TRUE(FAILED(RegisterScript(script, roots_)));
    EXPECT_FALSE(Exists(L"CLSID\\{11111111-2222-3333-4444-555555555555}"));
    EXPECT_FALSE(Exists(L"CLSID")) << "made by this registration, so taken back too";
}

TEST_F(RegistryScriptRun, DeleteRemovesAKeyAtRegistration)
{
    Make(L"Old\\Child", nullptr, L"x");
    const RegistryScript script = Parse(L"HKCR { Delete Old New = s 'n' }");
    ASSERT_EQ(RegisterScript(script, roots_), S_OK);
    EXPECT_FALSE(Exists(L"Old"));
    EXPECT_EQ(Text(L"New", nullptr), L"n");
}

}  // namespace
