// Register fields of the GL841, referred to by name; the table itself is GL841Fields.def.
#pragma once

#include <cstddef>
#include <cstdint>

enum class GL841Field : uint8_t {
#define GL841_FIELD(name, reg, width, lsb) name,
#include "engine/gl841/GL841Fields.def"
#undef GL841_FIELD
};

// register: the one holding the field's least significant byte; lsb: bit position in it.
struct FieldDescriptor {
    uint8_t reg;
    uint8_t width;
    uint8_t lsb;
};

constexpr size_t kGL841FieldCount = 177;

// The descriptor of a field; null for a value outside the table.
const FieldDescriptor* GetFieldDescriptor(GL841Field field);
