// Another process opening the scanner: loads QUARNLLD.DLL, opens the name it is given
// (default "Quarn__"), reads the vendor id, closes. The exit code is the open's result, or 1000
// when the library or the property could not be had.
#include <cstdio>
#include <cstring>

#include "client/binding/SIFunctions.h"
#include "core/api/QuarnLLD.h"
#include "core/api/QuarnProps.h"

int main(int argc, char** argv)
{
    using quarn::client::SIFunction;
    using quarn::client::SIFunctionBit;
    const char* name = argc > 1 ? argv[1] : "Quarn__";
    quarn::client::BoundLibrary lib;
    quarn::client::SIFunctions si;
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
