// The module's registry script: the registrar syntax (root keys, nested keys with NoRemove,
// ForceRemove and Delete, default and named values of types s, e, d and b, %VARIABLE%
// replacement) parsed whole before anything is written, then registered or unregistered.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace quarn::shellext {

struct ScriptValue {
    std::wstring name;  // empty: the key's default value
    DWORD type = REG_SZ;
    std::vector<BYTE> data;
};

struct ScriptKey {
    enum class Removal { Normal, NoRemove, ForceRemove, Delete };
    Removal removal = Removal::Normal;
    std::wstring name;
    std::vector<ScriptValue> values;  // the default value first when the script gives one
    std::vector<ScriptKey> subkeys;
};

struct ScriptRoot {
    HKEY root = nullptr;
    std::wstring name;  // as written ("HKCR")
    std::vector<ScriptKey> keys;
};

struct RegistryScript {
    std::vector<ScriptRoot> roots;
};

// Parses `text` with `variables` ("MODULE" -> path) put in place of %NAME% ("%%" is one "%").
// False with a reason (and the script left empty) for anything it does not understand.
bool ParseRegistryScript(const std::wstring& text, const std::map<std::wstring, std::wstring>& variables,
                         RegistryScript& script, std::wstring& error);

// Where a script's root keys land: the system's roots by default; tests give their own.
using RootMap = std::map<HKEY, HKEY>;

// Registers: creates keys and writes values. On a failure every key this call created is taken
// away again and the first failure is returned.
HRESULT RegisterScript(const RegistryScript& script, const RootMap& roots = {});
// Unregisters: ForceRemove keys go with their subkeys, NoRemove keys stay, other keys go when
// no subkeys are left; keys that are not there are skipped. Stops at the first failure.
HRESULT UnregisterScript(const RegistryScript& script, const RootMap& roots = {});

}  // namespace quarn::shellext
