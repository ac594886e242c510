/*
 * Loads sti.dll, looks up its factory function and creates the service object, handing out the
 * object and module together only once every step has succeeded.
 */
#include "core/platform/StillImage.h"

HRESULT StiCreateService(IStillImage** service, HMODULE* library)
{
    if (service == nullptr || library == nullptr)
        return E_POINTER;
    *service = nullptr;
    *library = nullptr;
    HMODULE module = LoadLibraryA("sti.dll");
    if (module == nullptr)
        return HRESULT_FROM_WIN32(GetLastError());
    auto create = reinterpret_cast<StiCreateInstanceWFn>(GetProcAddress(module, "StiCreateInstanceW"));
    if (create == nullptr) {
        FreeLibrary(module);
        return E_NOTIMPL;
    }
    IStillImage* made = nullptr;
    const HRESULT result = create(GetModuleHandleW(nullptr), kStiVersion, &made, nullptr);
    // A success code with no object is treated as failure too and reported as E_FAIL, so S_OK
    // guarantees a usable pointer.
    if (result != S_OK || made == nullptr) {
        if (made != nullptr)
            made->Release();
        FreeLibrary(module);
        return result != S_OK ? result : E_FAIL;
    }
    *service = made;
    *library = module;
    return S_OK;
}
