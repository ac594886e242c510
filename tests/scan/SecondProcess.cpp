// Another process opening the scanner: loads QUARNLLD.DLL, opens the name it is given
// (default "Quarn__"), reads the vendor id, closes. The exit code is the open's result, or 1000
// when the library or the property could not be had.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "core/api/QuarnLLD.h"
#include "core/api/QuarnProps.h"

int main(int argc, char** argv)
{
    const char* name = argc > 1 ? argv[1] : "Quarn__";
    HMODULE lib = LoadLibraryA("QUARNLLD.DLL");
    if (lib == nullptr)
        return 1000;
    auto open = reinterpret_cast<SI_OpenInterface_fn>(GetProcAddress(lib, "SI_OpenInterface"));
    auto get = reinterpret_cast<SI_GetProperty_fn>(GetProcAddress(lib, "SI_GetProperty"));
    auto close = reinterpret_cast<SI_CloseInterface_fn>(GetProcAddress(lib, "SI_CloseInterface"));
    if (open == nullptr || get == nullptr || close == nullptr)
        return 1000;
    const int32_t result = open(name);
    if (result == SI_OK) {
        SIProperty p = {};
        p.id = SI_PROP_VENDOR_ID;
        int32_t vendor = 0;
        if (get(&p) == SI_OK)
            std::memcpy(&vendor, &p.slots[0], sizeof vendor);
        close();
        if (vendor != 0x4F3D) {
            std::fprintf(stderr, "second process: vendor id 0x%X\n", unsigned(vendor));
            FreeLibrary(lib);
            return 1000;
        }
    }
    FreeLibrary(lib);
    return result;
}
