// A device key of the test's own under HKCU, filled with values and removed at the end.
#pragma once

#include <windows.h>

#include <string>

namespace wiatest {

class TestDeviceKey {
public:
    // The process id is appended to the name, so "feeder" in process 4120 becomes
    // Software\QuarnTests\feeder4120 and test programs running together keep apart. Two objects of
    // one name in a process would share a key.
    explicit TestDeviceKey(const std::string& name)
        : path_("Software\\QuarnTests\\" + name + std::to_string(GetCurrentProcessId()))
    {
        // Clears what an earlier process with the same id may have left, so the key starts empty.
        RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
        RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    }
    ~TestDeviceKey()
    {
        if (key_)
            RegCloseKey(key_);
        // The whole tree goes, since the setters leave subkeys below it.
        RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
    }
    // A copy would close the same handle twice and delete the tree under the other object.
    TestDeviceKey(const TestDeviceKey&) = delete;
    TestDeviceKey& operator=(const TestDeviceKey&) = delete;

    HKEY Get() const { return key_; }

    void SetText(const std::string& sub, const char* value, const std::string& text)
    {
        HKEY k = Create(sub);
        // The size counts the terminating null, so "abc" is stored as 4 bytes.
        RegSetValueExA(k, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
        RegCloseKey(k);
    }
    void SetNumber(const std::string& sub, const char* value, DWORD number)
    {
        HKEY k = Create(sub);
        RegSetValueExA(k, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
        RegCloseKey(k);
    }
    void SetBinary(const std::string& sub, const char* value, const void* data, DWORD size)
    {
        HKEY k = Create(sub);
        RegSetValueExA(k, value, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
        RegCloseKey(k);
    }
    void Delete(const std::string& sub, const char* value)
    {
        // Create makes a missing subkey, so deleting from one leaves it behind, empty.
        HKEY k = Create(sub);
        RegDeleteValueA(k, value);
        RegCloseKey(k);
    }
    void MakeKey(const std::string& sub) { RegCloseKey(Create(sub)); }
    // The event subkey an installation writes: description as default value, GUID as text.
    void AddEvent(const std::string& name, const std::string& description, const std::string& guid)
    {
        // A null value name addresses the key's default value.
        SetText("Events\\" + name, nullptr, description);
        if (!guid.empty())
            SetText("Events\\" + name, "GUID", guid);
    }

private:
    // Opens the subkey or makes it, with the levels between, as in "Events\\Name". The caller
    // closes the handle.
    HKEY Create(const std::string& sub)
    {
        HKEY k = nullptr;
        RegCreateKeyExA(key_, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
        return k;
    }
    std::string path_;
    HKEY key_ = nullptr;
};

}  // namespace wiatest
