// The 18 IO_ functions of a loaded library as one table, bound by name through the client
// layer's binder, for the tests that call the page-level exports as a front end would.
#pragma once

#include "client/binding/LibraryBinder.h"
#include "core/api/QuarnIO.h"

namespace testio {

struct IOFunctions {
#define QUARN_IO_ENTRY(ret, name, args) name##_fn name = nullptr;
    QUARN_IO_FUNCTIONS(QUARN_IO_ENTRY)
#undef QUARN_IO_ENTRY
};

inline const char* const kIONames[] = {
#define QUARN_IO_NAME(ret, name, args) #name,
    QUARN_IO_FUNCTIONS(QUARN_IO_NAME)
#undef QUARN_IO_NAME
};
constexpr size_t kIOCount = sizeof(kIONames) / sizeof(kIONames[0]);

// All 18 or none, as BoundLibrary::Bind.
inline quarn::client::BoundLibrary::Result BindIOFunctions(quarn::client::BoundLibrary& library,
                                                           const char* fileName, IOFunctions& table)
{
    FARPROC addresses[kIOCount];
    const auto result = library.Bind(fileName, kIONames, addresses);
    size_t next = 0;
#define QUARN_IO_TAKE(ret, name, args) table.name = reinterpret_cast<name##_fn>(addresses[next++]);
    QUARN_IO_FUNCTIONS(QUARN_IO_TAKE)
#undef QUARN_IO_TAKE
    return result;
}

}  // namespace testio
