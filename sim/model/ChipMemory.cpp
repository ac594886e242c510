/*
 * Moves host data through a ring of bytes with one pointer shared by Write and Read, so each
 * carries on where the other stopped unless SetPointer comes between. Word leaves the pointer
 * alone.
 */
#include "sim/model/ChipMemory.h"

#include <algorithm>
#include <cstring>

namespace quarnsim {

void MemoryPort::Write(const uint8_t* data, uint32_t length) {
    size_t size = bytes_.size();
    while (length > 0) {
        // Each pass stops at the end of the memory: with 8 bytes and the pointer at 6, five bytes
        // go as 2, then 3 from address 0.
        uint32_t n = uint32_t(std::min<size_t>(length, size - pointer_));
        std::memcpy(&bytes_[pointer_], data, n);
        data += n;
        length -= n;
        pointer_ = uint32_t((pointer_ + n) % size);
    }
    ++generation_;
}

void MemoryPort::Read(uint8_t* data, uint32_t length) {
    size_t size = bytes_.size();
    while (length > 0) {
        uint32_t n = uint32_t(std::min<size_t>(length, size - pointer_));
        std::memcpy(data, &bytes_[pointer_], n);
        data += n;
        length -= n;
        pointer_ = uint32_t((pointer_ + n) % size);
    }
}

uint16_t MemoryPort::Word(uint32_t wordAddress) const {
    size_t i = (size_t(wordAddress) * 2) % bytes_.size();
    return uint16_t(bytes_[i] | (bytes_[(i + 1) % bytes_.size()] << 8));
}

void MemoryPort::Clear() {
    std::fill(bytes_.begin(), bytes_.end(), uint8_t(0));
    pointer_ = 0;
    ++generation_;
}

}  // namespace quarnsim
