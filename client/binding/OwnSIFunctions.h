// The table of SI_ entry points filled with the driver library's own functions, for code that is
// linked with the library's objects (the library's own exports, in-process tests). Front ends
// that load the library use BindSIFunctions instead.
#pragma once

#include "client/binding/SIFunctions.h"

namespace quarn::client {

inline SIFunctions OwnSIFunctions()
{
    SIFunctions table;
#define QUARN_SI_OWN(name, args) table.name = &::name;
    QUARN_SI_FUNCTIONS(QUARN_SI_OWN)
#undef QUARN_SI_OWN
    return table;
}

}  // namespace quarn::client
