#include "shellext/RegistryScript.h"

#include <cwctype>

namespace quarn::shellext {

namespace {

struct Token {
    enum class Kind { Word, Quoted, Open, Close, Equals };
    Kind kind;
    std::wstring text;
    size_t at;
};

bool Tokenize(const std::wstring& text, const std::map<std::wstring, std::wstring>& variables,
              std::vector<Token>& tokens, std::wstring& error)
{
    // Variables are put in place inside words and quoted texts alike.
    auto expand = [&](const std::wstring& raw, size_t at, std::wstring& out) {
        out.clear();
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != L'%') {
                out += raw[i];
                continue;
            }
            const size_t end = raw.find(L'%', i + 1);
            if (end == std::wstring::npos) {
                error = L"unclosed variable at " + std::to_wstring(at);
                return false;
            }
            const std::wstring name = raw.substr(i + 1, end - i - 1);
            if (name.empty()) {
                out += L'%';
            } else {
                auto found = variables.find(name);
                if (found == variables.end()) {
                    error = L"unknown variable %" + name + L"% at " + std::to_wstring(at);
                    return false;
                }
                out += found->second;
            }
            i = end;
        }
        return true;
    };

    size_t i = 0;
    while (i < text.size()) {
        const wchar_t c = text[i];
        if (std::iswspace(c) || c == 0xFEFF) {
            ++i;
            continue;
        }
        const size_t at = i;
        if (c == L'\'') {
            std::wstring raw;
            ++i;
            bool closed = false;
            while (i < text.size()) {
                if (text[i] == L'\'') {
                    if (i + 1 < text.size() && text[i + 1] == L'\'') {
                        raw += L'\'';
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                raw += text[i++];
            }
            if (!closed) {
                error = L"unclosed quote at " + std::to_wstring(at);
                return false;
            }
            std::wstring value;
            if (!expand(raw, at, value))
                return false;
            tokens.push_back({Token::Kind::Quoted, value, at});
            continue;
        }
        if (c == L'=') {
            tokens.push_back({Token::Kind::Equals, L"=", at});
            ++i;
            continue;
        }
        std::wstring raw;
        while (i < text.size() && !std::iswspace(text[i]) && text[i] != L'\'' && text[i] != L'=') {
            raw += text[i++];
            // A lone brace opens or closes a block; a brace inside a word belongs to a name.
            if (raw == L"}")
                break;
            if (raw == L"{" && (i >= text.size() || std::iswspace(text[i]) || text[i] == L'{' || text[i] == L'}'))
                break;
        }
        if (raw == L"{") {
            tokens.push_back({Token::Kind::Open, raw, at});
        } else if (raw == L"}") {
            tokens.push_back({Token::Kind::Close, raw, at});
        } else {
            std::wstring value;
            if (!expand(raw, at, value))
                return false;
            tokens.push_back({Token::Kind::Word, value, at});
        }
    }
    return true;
}

bool SameWord(const std::wstring& a, const wchar_t* b)
{
    return CompareStringOrdinal(a.c_str(), -1, b, -1, TRUE) == CSTR_EQUAL;
}

HKEY RootByName(const std::wstring& name)
{
    static const struct {
        const wchar_t* name;
        HKEY key;
    } roots[] = {
        {L"HKCR", HKEY_CLASSES_ROOT},       {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
        {L"HKCU", HKEY_CURRENT_USER},       {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {L"HKLM", HKEY_LOCAL_MACHINE},      {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {L"HKU", HKEY_USERS},               {L"HKEY_USERS", HKEY_USERS},
    };
    for (const auto& r : roots)
        if (SameWord(name, r.name))
            return r.key;
    return nullptr;
}

class Parser {
public:
    Parser(const std::vector<Token>& tokens, std::wstring& error) : tokens_(tokens), error_(error) {}

    bool Script(RegistryScript& script)
    {
        while (pos_ < tokens_.size()) {
            const Token& t = tokens_[pos_];
            if (t.kind != Token::Kind::Word || RootByName(t.text) == nullptr)
                return Fail(L"a root key", t);
            ScriptRoot root;
            root.root = RootByName(t.text);
            root.name = t.text;
            ++pos_;
            if (!Expect(Token::Kind::Open, L"'{'"))
                return false;
            if (!Keys(root.keys))
                return false;
            script.roots.push_back(std::move(root));
        }
        return true;
    }

private:
    bool Keys(std::vector<ScriptKey>& keys)
    {
        for (;;) {
            if (pos_ >= tokens_.size())
                return FailAtEnd(L"'}'");
            if (tokens_[pos_].kind == Token::Kind::Close) {
                ++pos_;
                return true;
            }
            ScriptKey key;
            if (!Key(key))
                return false;
            keys.push_back(std::move(key));
        }
    }

    bool Key(ScriptKey& key)
    {
        const Token* t = &tokens_[pos_];
        if (t->kind == Token::Kind::Word) {
            if (SameWord(t->text, L"NoRemove"))
                key.removal = ScriptKey::Removal::NoRemove;
            else if (SameWord(t->text, L"ForceRemove"))
                key.removal = ScriptKey::Removal::ForceRemove;
            else if (SameWord(t->text, L"Delete"))
                key.removal = ScriptKey::Removal::Delete;
            if (key.removal != ScriptKey::Removal::Normal) {
                if (++pos_ >= tokens_.size())
                    return FailAtEnd(L"a key name");
                t = &tokens_[pos_];
            }
        }
        if (t->kind != Token::Kind::Word && t->kind != Token::Kind::Quoted)
            return Fail(L"a key name", *t);
        if (t->kind == Token::Kind::Word && SameWord(t->text, L"val"))
            return Fail(L"a key name (a value belongs inside a key's braces)", *t);
        if (!ValidName(t->text))
            return Fail(L"a key name", *t);
        key.name = t->text;
        ++pos_;
        if (pos_ < tokens_.size() && tokens_[pos_].kind == Token::Kind::Equals) {
            ++pos_;
            ScriptValue value;
            if (!TypedValue(value))
                return false;
            key.values.push_back(std::move(value));
        }
        if (pos_ < tokens_.size() && tokens_[pos_].kind == Token::Kind::Open) {
            ++pos_;
            for (;;) {
                if (pos_ >= tokens_.size())
                    return FailAtEnd(L"'}'");
                const Token& inner = tokens_[pos_];
                if (inner.kind == Token::Kind::Close) {
                    ++pos_;
                    break;
                }
                if (inner.kind == Token::Kind::Word && SameWord(inner.text, L"val")) {
                    ++pos_;
                    if (!NamedValue(key))
                        return false;
                    continue;
                }
                ScriptKey sub;
                if (!Key(sub))
                    return false;
                key.subkeys.push_back(std::move(sub));
            }
        }
        return true;
    }

    bool NamedValue(ScriptKey& key)
    {
        if (pos_ >= tokens_.size())
            return FailAtEnd(L"a value name");
        const Token& t = tokens_[pos_];
        if (t.kind != Token::Kind::Word && t.kind != Token::Kind::Quoted)
            return Fail(L"a value name", t);
        ScriptValue value;
        value.name = t.text;
        ++pos_;
        if (!Expect(Token::Kind::Equals, L"'='"))
            return false;
        if (!TypedValue(value))
            return false;
        if (value.name.empty())
            return Fail(L"a value name", t);
        key.values.push_back(std::move(value));
        return true;
    }

    bool TypedValue(ScriptValue& value)
    {
        if (pos_ + 1 >= tokens_.size())
            return FailAtEnd(L"a type and a value");
        const Token& type = tokens_[pos_];
        const Token& data = tokens_[pos_ + 1];
        if (type.kind != Token::Kind::Word)
            return Fail(L"a value type", type);
        if (data.kind != Token::Kind::Quoted && data.kind != Token::Kind::Word)
            return Fail(L"a value", data);
        if (SameWord(type.text, L"s") || SameWord(type.text, L"e")) {
            if (data.kind != Token::Kind::Quoted)
                return Fail(L"a quoted text", data);
            value.type = SameWord(type.text, L"s") ? REG_SZ : REG_EXPAND_SZ;
            const auto* bytes = reinterpret_cast<const BYTE*>(data.text.c_str());
            value.data.assign(bytes, bytes + (data.text.size() + 1) * sizeof(wchar_t));
        } else if (SameWord(type.text, L"d")) {
            DWORD n = 0;
            if (!Number(data.text, n))
                return Fail(L"a number", data);
            value.type = REG_DWORD;
            value.data.assign(reinterpret_cast<const BYTE*>(&n), reinterpret_cast<const BYTE*>(&n) + 4);
        } else if (SameWord(type.text, L"b")) {
            if (data.text.size() % 2 != 0)
                return Fail(L"hex digit pairs", data);
            value.type = REG_BINARY;
            for (size_t i = 0; i < data.text.size(); i += 2) {
                const int hi = Hex(data.text[i]), lo = Hex(data.text[i + 1]);
                if (hi < 0 || lo < 0)
                    return Fail(L"hex digit pairs", data);
                value.data.push_back(static_cast<BYTE>(hi * 16 + lo));
            }
        } else {
            return Fail(L"a value type (s, e, d or b)", type);
        }
        pos_ += 2;
        return true;
    }

    static int Hex(wchar_t c)
    {
        if (c >= L'0' && c <= L'9')
            return c - L'0';
        if (c >= L'a' && c <= L'f')
            return c - L'a' + 10;
        if (c >= L'A' && c <= L'F')
            return c - L'A' + 10;
        return -1;
    }

    static bool Number(const std::wstring& text, DWORD& n)
    {
        if (text.empty())
            return false;
        unsigned long long v = 0;
        size_t i = 0;
        unsigned base = 10;
        if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
            base = 16;
            i = 2;
        }
        for (; i < text.size(); ++i) {
            const int d = Hex(text[i]);
            if (d < 0 || unsigned(d) >= base)
                return false;
            v = v * base + unsigned(d);
            if (v > 0xFFFFFFFFull)
                return false;
        }
        n = static_cast<DWORD>(v);
        return true;
    }

    // A key name is one path element: no separator, nothing empty.
    static bool ValidName(const std::wstring& name)
    {
        return !name.empty() && name.find(L'\\') == std::wstring::npos && name.size() < 256;
    }

    bool Expect(Token::Kind kind, const wchar_t* what)
    {
        if (pos_ >= tokens_.size())
            return FailAtEnd(what);
        if (tokens_[pos_].kind != kind)
            return Fail(what, tokens_[pos_]);
        ++pos_;
        return true;
    }

    bool Fail(const wchar_t* expected, const Token& found)
    {
        error_ = std::wstring(L"expected ") + expected + L" at " + std::to_wstring(found.at) + L", found '" +
                 found.text + L"'";
        return false;
    }
    bool FailAtEnd(const wchar_t* expected)
    {
        error_ = std::wstring(L"expected ") + expected + L" before the end of the script";
        return false;
    }

    const std::vector<Token>& tokens_;
    std::wstring& error_;
    size_t pos_ = 0;
};

HKEY Resolve(HKEY root, const RootMap& roots)
{
    auto found = roots.find(root);
    return found == roots.end() ? root : found->second;
}

LONG DeleteTree(HKEY parent, const std::wstring& name)
{
    const LONG r = RegDeleteTreeW(parent, name.c_str());
    if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND)
        return r;
    const LONG d = RegDeleteKeyW(parent, name.c_str());
    return (d == ERROR_SUCCESS || d == ERROR_FILE_NOT_FOUND) ? ERROR_SUCCESS : d;
}

struct Created {
    HKEY parent;
    std::wstring name;  // path below parent
};

LONG RegisterKeys(HKEY parent, const std::wstring& parentPath, HKEY root, const std::vector<ScriptKey>& keys,
                  std::vector<Created>& created)
{
    for (const ScriptKey& k : keys) {
        const std::wstring path = parentPath.empty() ? k.name : parentPath + L"\\" + k.name;
        if (k.removal == ScriptKey::Removal::Delete) {
            const LONG r = DeleteTree(parent, k.name);
            if (r != ERROR_SUCCESS)
                return r;
            continue;
        }
        if (k.removal == ScriptKey::Removal::ForceRemove) {
            const LONG r = DeleteTree(parent, k.name);
            if (r != ERROR_SUCCESS)
                return r;
        }
        HKEY key = nullptr;
        DWORD disposition = 0;
        LONG r = RegCreateKeyExW(parent, k.name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition);
        if (r != ERROR_SUCCESS)
            return r;
        if (disposition == REG_CREATED_NEW_KEY)
            created.push_back({root, path});
        for (const ScriptValue& v : k.values) {
            r = RegSetValueExW(key, v.name.empty() ? nullptr : v.name.c_str(), 0, v.type, v.data.data(),
                               static_cast<DWORD>(v.data.size()));
            if (r != ERROR_SUCCESS)
                break;
        }
        if (r == ERROR_SUCCESS)
            r = RegisterKeys(key, path, root, k.subkeys, created);
        RegCloseKey(key);
        if (r != ERROR_SUCCESS)
            return r;
    }
    return ERROR_SUCCESS;
}

LONG UnregisterKeys(HKEY parent, const std::vector<ScriptKey>& keys)
{
    for (const ScriptKey& k : keys) {
        if (k.removal == ScriptKey::Removal::Delete)
            continue;
        if (k.removal == ScriptKey::Removal::ForceRemove) {
            const LONG r = DeleteTree(parent, k.name);
            if (r != ERROR_SUCCESS)
                return r;
            continue;
        }
        HKEY key = nullptr;
        LONG r = RegOpenKeyExW(parent, k.name.c_str(), 0, KEY_ALL_ACCESS, &key);
        if (r == ERROR_FILE_NOT_FOUND)
            continue;
        if (r != ERROR_SUCCESS)
            return r;
        r = UnregisterKeys(key, k.subkeys);
        DWORD subkeys = 0;
        if (r == ERROR_SUCCESS && k.removal == ScriptKey::Removal::Normal) {
            r = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr);
        }
        RegCloseKey(key);
        if (r != ERROR_SUCCESS)
            return r;
        if (k.removal == ScriptKey::Removal::Normal && subkeys == 0) {
            r = RegDeleteKeyW(parent, k.name.c_str());
            if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND)
                return r;
        }
    }
    return ERROR_SUCCESS;
}

}  // namespace

bool ParseRegistryScript(const std::wstring& text, const std::map<std::wstring, std::wstring>& variables,
                         RegistryScript& script, std::wstring& error)
{
    script = RegistryScript{};
    error.clear();
    std::vector<Token> tokens;
    if (!Tokenize(text, variables, tokens, error))
        return false;
    if (tokens.empty()) {
        error = L"the script is empty";
        return false;
    }
    RegistryScript parsed;
    Parser parser(tokens, error);
    if (!parser.Script(parsed))
        return false;
    script = std::move(parsed);
    return true;
}

HRESULT RegisterScript(const RegistryScript& script, const RootMap& roots)
{
    std::vector<Created> created;
    for (const ScriptRoot& r : script.roots) {
        const HKEY root = Resolve(r.root, roots);
        const LONG result = RegisterKeys(root, L"", root, r.keys, created);
        if (result != ERROR_SUCCESS) {
            // Newest first, so a key goes before the parent it was made under.
            for (auto it = created.rbegin(); it != created.rend(); ++it)
                DeleteTree(it->parent, it->name);
            return HRESULT_FROM_WIN32(result);
        }
    }
    return S_OK;
}

HRESULT UnregisterScript(const RegistryScript& script, const RootMap& roots)
{
    for (const ScriptRoot& r : script.roots) {
        const LONG result = UnregisterKeys(Resolve(r.root, roots), r.keys);
        if (result != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(result);
    }
    return S_OK;
}

}  // namespace quarn::shellext
