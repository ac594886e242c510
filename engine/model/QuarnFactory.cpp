#include "engine/model/QuarnFactory.h"

#include <new>

#include "engine/model/Quarn.h"

namespace {

// Registered by its constructor at load, after the root (which the base makes on first use).
QuarnFactory gQuarnFactory;

}  // namespace

Scanner* QuarnFactory::Create(const std::string& name)
{
    if (name != Quarn::kModelName)
        return nullptr;
    return new (std::nothrow) Quarn();
}

QuarnFactory& QuarnFactory::Instance()
{
    return gQuarnFactory;
}
