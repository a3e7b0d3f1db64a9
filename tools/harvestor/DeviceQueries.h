// Device-capability queries of one printer, and the scratch buffers their answers go into.
#pragma once

#include "platform/Types.h"
#include "platform/spooler/DeviceCapabilities.h"
#include "platform/spooler/Spooler.h"

#include <cstddef>
#include <cstdlib>
#include <memory>

// A count query (no buffer) or a scalar capability of the printer.
int QueryCapability(const platform::PRINTER_INFO_2W& printer, platform::WORD capability);

// A fill query into `buffer`, which holds `capacityBytes`.
int QueryCapability(const platform::PRINTER_INFO_2W& printer, platform::WORD capability, void* buffer,
                    std::size_t capacityBytes);

// A zero-filled array of exactly the count a driver reported. A count that is not positive, or
// one whose buffer would exceed kMaxScratchBytes, is an allocation that fails: a driver that
// reports billions of papers must not take the machine's memory with it.
constexpr std::size_t kMaxScratchBytes = 64u << 20;

template <class T> class ScratchBuffer {
public:
    explicit ScratchBuffer(long long count) {
        if (count > 0 && static_cast<unsigned long long>(count) <= kMaxScratchBytes / sizeof(T)) {
            m_data.reset(static_cast<T*>(std::calloc(static_cast<std::size_t>(count), sizeof(T))));
            if (m_data)
                m_count = static_cast<std::size_t>(count);
        }
    }
    bool Allocated() const { return m_data != nullptr; }
    T* Data() { return m_data.get(); }
    const T* Data() const { return m_data.get(); }
    std::size_t Count() const { return m_count; }
    std::size_t Bytes() const { return m_count * sizeof(T); }
    T& operator[](std::size_t i) { return m_data.get()[i]; }
    const T& operator[](std::size_t i) const { return m_data.get()[i]; }

private:
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T, Free> m_data;
    std::size_t m_count = 0;
};

// Name elements of the fixed widths the driver reports them in.
template <std::size_t Units> struct NameElement { char16_t units[Units]; };
using PaperName = NameElement<platform::DC_PAPERNAME_LENGTH>;
using BinName = NameElement<platform::DC_BINNAME_LENGTH>;
using PersonalityName = NameElement<platform::DC_PERSONALITY_LENGTH>;

// The text of a name element: up to its first zero, at most the element's width.
template <std::size_t Units> std::u16string NameText(const NameElement<Units>& element) {
    std::size_t length = 0;
    while (length < Units && element.units[length] != 0)
        ++length;
    return std::u16string(element.units, length);
}

// One resolution of DC_ENUMRESOLUTIONS.
struct ResolutionPair {
    platform::LONG x;
    platform::LONG y;
};
