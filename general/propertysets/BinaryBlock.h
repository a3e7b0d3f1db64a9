// An immutable, reference-counted block of bytes shared by every binary value that holds it.
#pragma once

#include "dfptr/RefCounted.h"

#include <cstdint>

namespace PropertySets {

class BinaryBlock : public RefCounted {
public:
    // Copies `length` bytes from `bytes` into a buffer of exactly that size. A length of 0 gives a
    // valid, empty block. Throws std::bad_alloc when the buffer cannot be allocated.
    BinaryBlock(const void* bytes, std::uint32_t length);
    ~BinaryBlock();

    BinaryBlock(const BinaryBlock&) = delete;
    BinaryBlock& operator=(const BinaryBlock&) = delete;

    const std::uint8_t* GetData() const { return m_data; }
    std::uint32_t GetLength() const { return m_length; }

private:
    std::uint8_t* m_data = nullptr;
    std::uint32_t m_length = 0;
};

void AddRef(BinaryBlock* block);
void Release(BinaryBlock* block);

} // namespace PropertySets
