// The exports of the stand-in sti.dll. The toolchain declares StiCreateInstanceW over its own
// (unusable) service interface, so the function has a name of its own and the .def file gives
// it the service's.
#include <windows.h>

#include "standins/sti/StillImageService.h"

extern "C" HRESULT WINAPI StandinStiCreateInstanceW(HINSTANCE, DWORD version, IStillImage** service, IUnknown* outer)
{
    if (service == nullptr)
        return E_INVALIDARG;
    *service = nullptr;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    return stistandin::CreateStillImage(version, service);
}
