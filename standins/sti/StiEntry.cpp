// The exports of the stand-in sti.dll.
#include <windows.h>

#include "standins/sti/StillImageService.h"

extern "C" HRESULT WINAPI StiCreateInstanceW(HINSTANCE, DWORD version, IStillImage** service, IUnknown* outer)
{
    if (service == nullptr)
        return E_INVALIDARG;
    *service = nullptr;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    return stistandin::CreateStillImage(version, service);
}
