// The controller's RAM (shading data, motor slope tables) and gamma memory, each reached through
// a data port at an address the host sets first. Bytes move little-endian, the pointer advancing
// one byte per byte and wrapping at the end of the memory.
#pragma once

#include <cstdint>
#include <vector>

namespace quarnsim {

class MemoryPort {
public:
    explicit MemoryPort(uint32_t bytes) : bytes_(bytes, 0) {}

    void SetPointer(uint32_t byteAddress) { pointer_ = byteAddress % bytes_.size(); }
    uint32_t Pointer() const { return pointer_; }

    void Write(const uint8_t* data, uint32_t length);
    void Read(uint8_t* data, uint32_t length);
    uint8_t Peek() const { return bytes_[pointer_]; }

    uint16_t Word(uint32_t wordAddress) const;
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    uint64_t Generation() const { return generation_; }
    void Clear();

private:
    std::vector<uint8_t> bytes_;
    uint32_t pointer_ = 0;
    uint64_t generation_ = 0;  // bumps on every write, so derived tables know to rebuild
};

}  // namespace quarnsim
