/*
 * One macro list generates the name table and the typed assignments, so both keep the same order.
 * BindSIFunctions packs the chosen names, has the library resolve them, then casts each address to
 * its entry's type.
 */
#include "client/binding/SIFunctions.h"

namespace quarn::client {

namespace {

constexpr std::size_t kCount = std::size_t(SIFunction::Count);

const char* const kNames[kCount] = {
#define QUARN_SI_NAME(name, args) #name,
    QUARN_SI_FUNCTIONS(QUARN_SI_NAME)
#undef QUARN_SI_NAME
};

}  // namespace

const char* SIFunctionName(SIFunction f)
{
    return std::size_t(f) < kCount ? kNames[std::size_t(f)] : nullptr;
}

BoundLibrary::Result BindSIFunctions(BoundLibrary& library, const char* fileName, SIFunctions& table,
                                     SIFunctionSet which)
{
    const char* names[kCount];
    std::size_t count = 0;
    for (std::size_t i = 0; i < kCount; ++i)
        if (which & SIFunctionBit(SIFunction(i)))
            names[count++] = kNames[i];

    FARPROC addresses[kCount] = {};
    table = SIFunctions{};
    const BoundLibrary::Result result = library.Bind(fileName, names, addresses, count);
    if (result != BoundLibrary::Result::Bound)
        return result;

    // The addresses are packed, so next moves on for chosen entries only: with entry 2 alone left
    // out, addresses[2] belongs to entry 3.
    std::size_t next = 0;
#define QUARN_SI_TAKE(name, args)                                           \
    if (which & SIFunctionBit(SIFunction::name))                            \
        table.name = reinterpret_cast<name##_fn>(addresses[next++]);
    QUARN_SI_FUNCTIONS(QUARN_SI_TAKE)
#undef QUARN_SI_TAKE
    return result;
}

}  // namespace quarn::client
