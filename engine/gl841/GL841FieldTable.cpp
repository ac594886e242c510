/*
 * Builds the descriptor table from the same .def list that makes the enum, so a field's enum value
 * is its index into kFields.
 */
#include "engine/gl841/GL841Field.h"

namespace {

constexpr FieldDescriptor kFields[] = {
#define GL841_FIELD(name, reg, width, lsb) {reg, width, lsb},
#include "engine/gl841/GL841Fields.def"
#undef GL841_FIELD
};

static_assert(sizeof(kFields) / sizeof(kFields[0]) == kGL841FieldCount, "the GL841 has 177 register fields");

}  // namespace

const FieldDescriptor* GetFieldDescriptor(GL841Field field)
{
    const size_t i = static_cast<size_t>(field);
    return i < kGL841FieldCount ? &kFields[i] : nullptr;
}
