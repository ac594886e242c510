// Another process opening the scanner: loads QUARNLLD.DLL, opens the name it is given
// (default "Quarn__"), reads the vendor id, closes. The exit code is the open's result, or 1000
// when the library or the property could not be had.
// With --die-mid-scan it starts a gray page at 100 dpi, reads a few lines and ends itself as a
// killed process ends, without closing anything: exit code 77, or 1000 when the page never ran.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "client/binding/SIFunctions.h"
#include "core/api/QuarnLLD.h"
#include "core/api/QuarnProps.h"

namespace {

bool SetInt(quarn::client::SIFunctions& si, int16_t id, int32_t value)
{
    SIProperty p = {};
    p.id = id;
    if (si.SI_GetProperty(&p) != SI_OK)
        return false;
    p.container = SI_CONTAINER_SINGLE;
    std::memset(p.slots, 0, sizeof p.slots);
    std::memcpy(&p.slots[0], &value, sizeof value);
    return si.SI_SetProperty(&p) == SI_OK;
}

int DieMidScan()
{
    quarn::client::BoundLibrary lib;
    quarn::client::SIFunctions si;
    if (quarn::client::BindSIFunctions(lib, "QUARNLLD.DLL", si) != quarn::client::BoundLibrary::Result::Bound)
        return 1000;
    if (si.SI_OpenInterface("Quarn__") != SI_OK || !SetInt(si, SI_PROP_X_RESOLUTION, 100) ||
        !SetInt(si, SI_PROP_COLOR_MODE, SI_COLOR_MODE_GRAY) || !SetInt(si, SI_PROP_SCAN_WIDTH, 864) ||
        !SetInt(si, SI_PROP_SCAN_LENGTH, 1100) || si.SI_StartScan() != SI_OK)
        return 1000;
    std::vector<uint8_t> buffer(864 * 16);
    int32_t lines = 0;
    for (int call = 0; call < 10000 && lines < 64; ++call) {
        int32_t got = 0;
        if (si.SI_ReadImageData(buffer.data(), 16, 0, &got) != SI_OK)
            return 1000;
        lines += got;
    }
    if (lines < 64)
        return 1000;
    // No library detach, no close: the scanner is left as a killed process leaves it.
    TerminateProcess(GetCurrentProcess(), 77);
    return 1000;
}

}  // namespace

int main(int argc, char** argv)
{
    using quarn::client::SIFunction;
    using quarn::client::SIFunctionBit;
    const bool die = argc > 1 && std::strcmp(argv[1], "--die-mid-scan") == 0;
    const char* name = argc > 1 && !die ? argv[1] : "Quarn__";
    quarn::client::BoundLibrary lib;
    quarn::client::SIFunctions si;
    if (die)
        return DieMidScan();
    if (quarn::client::BindSIFunctions(lib, "QUARNLLD.DLL", si,
                                       SIFunctionBit(SIFunction::SI_OpenInterface) |
                                           SIFunctionBit(SIFunction::SI_GetProperty) |
                                           SIFunctionBit(SIFunction::SI_CloseInterface)) !=
        quarn::client::BoundLibrary::Result::Bound)
        return 1000;
    const int32_t result = si.SI_OpenInterface(name);
    if (result == SI_OK) {
        SIProperty p = {};
        p.id = SI_PROP_VENDOR_ID;
        int32_t vendor = 0;
        if (si.SI_GetProperty(&p) == SI_OK)
            std::memcpy(&vendor, &p.slots[0], sizeof vendor);
        si.SI_CloseInterface();
        if (vendor != 0x4F3D) {
            std::fprintf(stderr, "second process: vendor id 0x%X\n", unsigned(vendor));
            return 1000;
        }
    }
    return result;
}
