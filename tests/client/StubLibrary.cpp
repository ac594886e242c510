// A stand-in driver library for the binding tests: every SI_ function answers its own table index
// plus 1000, so a test sees which export a bound entry reaches. The .def file of each build
// decides which names it exports.
#include "client/binding/SIFunctions.h"

extern "C" {
#define QUARN_STUB(name, args) \
    int32_t SIAPI name args { return 1000 + int32_t(quarn::client::SIFunction::name); }
QUARN_SI_FUNCTIONS(QUARN_STUB)
#undef QUARN_STUB
}
