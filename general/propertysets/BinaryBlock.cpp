#include "general/propertysets/BinaryBlock.h"

#include "platform/system/Debug.h"

#include <cstring>

namespace PropertySets {

BinaryBlock::BinaryBlock(const void* bytes, std::uint32_t length) : m_length(length) {
    // A null source with a length is a caller's fault; the block is then zero-filled rather than
    // read from nowhere.
    PLATFORM_ASSERT(bytes != nullptr || length == 0);
    // new[] of 0 elements still yields a distinct, valid pointer. If it throws, the base's check
    // runs on a count of 0 and stays quiet.
    m_data = new std::uint8_t[length];
    if (length == 0)
        return;
    if (bytes != nullptr)
        std::memcpy(m_data, bytes, length);
    else
        std::memset(m_data, 0, length);
}

BinaryBlock::~BinaryBlock() {
    delete[] m_data;
}

void AddRef(BinaryBlock* block) {
    AddRefCounted(block);
}

void Release(BinaryBlock* block) {
    ReleaseCounted(block);
}

} // namespace PropertySets
