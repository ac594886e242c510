#include "shellext/Settings.h"

#include <cwchar>
#include <cstring>
#include <cwctype>

namespace quarn::shellext {

HRESULT CreateSystemStillImage(HINSTANCE instance, DWORD version, IStillImage** service)
{
    // The service's library is loaded here and kept: the object it returns lives in it.
    HMODULE sti = LoadLibraryA("sti.dll");
    if (sti == nullptr)
        return HRESULT_FROM_WIN32(::GetLastError());
    auto create = reinterpret_cast<StiCreateInstanceWFn>(GetProcAddress(sti, "StiCreateInstanceW"));
    if (create == nullptr)
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    return create(instance, version, service, nullptr);
}

namespace {

bool SameText(const wchar_t* a, const wchar_t* b)
{
    if (a == nullptr || b == nullptr)
        return false;
    for (; *a && *b; ++a, ++b)
        if (std::towlower(*a) != std::towlower(*b))
            return false;
    return *a == *b;
}

// The decimal number at the start of a text: optional sign, digits; 0 without digits.
int LeadingNumber(const wchar_t* text, size_t chars)
{
    size_t i = 0;
    bool negative = false;
    if (i < chars && (text[i] == L'-' || text[i] == L'+'))
        negative = text[i++] == L'-';
    long long n = 0;
    for (; i < chars && text[i] >= L'0' && text[i] <= L'9'; ++i)
        if (n < 0x80000000LL)
            n = n * 10 + (text[i] - L'0');
    if (n > 0x7FFFFFFFLL)
        n = negative ? 0x80000000LL : 0x7FFFFFFFLL;
    return static_cast<int>(negative ? -n : n);
}

}  // namespace

bool STISettings::Open(const wchar_t* description)
{
    Close();
    IStillImage* service = nullptr;
    if (FAILED(factory_(GetModuleHandleA(nullptr), STI_VERSION_REAL, &service)) || service == nullptr)
        return false;
    service_ = service;
    DWORD count = 0;
    LPVOID list = nullptr;
    if (FAILED(service_->GetDeviceList(0, 0, &count, &list)) || list == nullptr) {
        if (list != nullptr)
            LocalFree(list);
        Close();
        return false;
    }
    list_ = static_cast<STI_DEVICE_INFORMATIONW*>(list);
    for (DWORD i = 0; i < count; ++i)
        if (SameText(list_[i].pszDeviceDescription, description)) {
            device_ = &list_[i];
            return true;
        }
    Close();
    return false;
}

bool STISettings::GetValue(const wchar_t* name, int* value)
{
    if (service_ == nullptr || device_ == nullptr || name == nullptr || value == nullptr)
        return false;
    // Room for a text value too; the service never writes past the size it is given.
    alignas(4) BYTE data[260] = {};
    DWORD type = 0;
    DWORD size = sizeof(data);
    if (FAILED(service_->GetDeviceValue(device_->szDeviceInternalName, const_cast<LPWSTR>(name), &type, data, &size)))
        return false;
    if (type == REG_NONE)
        return false;
    if (size > sizeof(data))
        size = sizeof(data);
    if (type == REG_SZ) {
        *value = LeadingNumber(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
    } else if (type == REG_DWORD) {
        if (size < 4)
            return false;
        DWORD v;
        std::memcpy(&v, data, 4);
        *value = static_cast<int>(v);
    }
    return true;
}

bool STISettings::SetValue(const wchar_t* name, int value)
{
    if (service_ == nullptr || device_ == nullptr || name == nullptr)
        return false;
    DWORD v = static_cast<DWORD>(value);
    return service_->SetDeviceValue(device_->szDeviceInternalName, const_cast<LPWSTR>(name), REG_DWORD,
                                    reinterpret_cast<LPBYTE>(&v), sizeof(v)) == S_OK;
}

void STISettings::Close()
{
    if (list_ != nullptr)
        LocalFree(list_);
    list_ = nullptr;
    device_ = nullptr;
    if (service_ != nullptr)
        service_->Release();
    service_ = nullptr;
}

void EnsureDefaultValues(STISettings& settings)
{
    struct Pair {
        const wchar_t* value;
        const wchar_t* def;
        int fallback;
    };
    static const Pair pairs[] = {
        {L"PrefeedEnable", L"PrefeedEnableDef", 1},
        {L"PrefeedDelayInMs", L"PrefeedDelayInMsDef", 1500},
        {L"PrefeedDistance", L"PrefeedDistanceDef", 13},
    };
    if (!settings.Open(L"Quarn"))
        return;
    for (const Pair& p : pairs) {
        int v = p.fallback;
        if (settings.GetValue(p.def, &v))
            continue;
        if (!settings.GetValue(p.value, &v))
            settings.SetValue(p.value, v);
        settings.SetValue(p.def, v);
    }
    settings.Close();
}

}  // namespace quarn::shellext
