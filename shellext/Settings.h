// Named values of one Still Image device, read and written through the Still Image service,
// and the prefeed values with their "Def" copies that the extension makes sure exist.
#pragma once

#include <windows.h>

#include "sdk/sti/Sti.h"

namespace quarn::shellext {

// How a settings object reaches the service: StiCreateInstanceW of the system's sti.dll, or a
// test's own service object.
using StillImageFactory = HRESULT (*)(HINSTANCE instance, DWORD version, IStillImage** service);
HRESULT CreateSystemStillImage(HINSTANCE instance, DWORD version, IStillImage** service);

class STISettings {
public:
    explicit STISettings(StillImageFactory factory = &CreateSystemStillImage) : factory_(factory) {}
    virtual ~STISettings() { Close(); }
    STISettings(const STISettings&) = delete;
    STISettings& operator=(const STISettings&) = delete;

    // Finds the first device whose description equals `description` (letter case aside).
    bool Open(const wchar_t* description);
    bool GetValue(const wchar_t* name, int* value);
    bool SetValue(const wchar_t* name, int value);
    void Close();

    bool IsOpen() const { return service_ != nullptr; }

private:
    StillImageFactory factory_;
    IStillImage* service_ = nullptr;
    STI_DEVICE_INFORMATIONW* list_ = nullptr;
    STI_DEVICE_INFORMATIONW* device_ = nullptr;
};

// The three prefeed values of the device described "Quarn" and their "Def" copies: a pair whose
// copy exists is left alone; otherwise a missing value gets its default and the copy the value.
void EnsureDefaultValues(STISettings& settings);

}  // namespace quarn::shellext
