// The twenty SI_ entry points of a driver library as one table, bound by name from a loaded
// library (all twenty, or the subset a front end calls).
#pragma once

#include <cstdint>

#include "client/binding/LibraryBinder.h"
#include "core/api/QuarnLLD.h"

namespace quarn::client {

struct SIFunctions {
#define QUARN_SI_ENTRY(name, args) name##_fn name = nullptr;
    QUARN_SI_FUNCTIONS(QUARN_SI_ENTRY)
#undef QUARN_SI_ENTRY
};

// Each entry point by its place in the table.
enum class SIFunction : uint32_t {
#define QUARN_SI_INDEX(name, args) name,
    QUARN_SI_FUNCTIONS(QUARN_SI_INDEX)
#undef QUARN_SI_INDEX
    Count
};

// A subset of the entry points, one bit per SIFunction.
using SIFunctionSet = uint32_t;
constexpr SIFunctionSet SIFunctionBit(SIFunction f) { return SIFunctionSet(1) << uint32_t(f); }
constexpr SIFunctionSet kAllSIFunctions = (SIFunctionSet(1) << uint32_t(SIFunction::Count)) - 1;
// The minidriver never cleans: it binds the other nineteen.
constexpr SIFunctionSet kMinidriverSIFunctions = kAllSIFunctions & ~SIFunctionBit(SIFunction::SI_Clean);

// The export name of an entry point ("SI_OpenInterface"); null for an index out of range.
const char* SIFunctionName(SIFunction f);

// Loads `fileName` into `library` and binds the entry points of `which` into `table`, all or
// nothing: on failure no module stays loaded, `library` says why, and every entry is null.
// Entries outside `which` are null in any case.
BoundLibrary::Result BindSIFunctions(BoundLibrary& library, const char* fileName, SIFunctions& table,
                                     SIFunctionSet which = kAllSIFunctions);

}  // namespace quarn::client
