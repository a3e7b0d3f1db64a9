/*
 * Answers a capability query by looking up the element format of the capability, fetching the
 * answer from the current backend and copying its elements into the caller's buffer. The format
 * decides which list of the answer is used and how wide an element is. Failures return -1; those
 * found here set the last error, while a failing backend's error is passed on as it stands.
 */
#include "platform/spooler/DeviceCapabilities.h"

#include "platform/spooler/CapabilityFormats.h"
#include "platform/spooler/SpoolerBackend.h"
#include "platform/spooler/TextCut.h"
#include "platform/system/LastError.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// Writes element `index` of the answer at `out`, which holds format.ElementBytes() bytes.
void WriteElement(const CapabilityFormat& format, const CapabilityAnswer& answer, std::size_t index,
                  BYTE* out) {
    // The copies go through memcpy because the caller's buffer is plain bytes and need not be
    // aligned for the element type.
    switch (format.kind) {
    case CapabilityKind::Id:
        std::memcpy(out, &answer.ids[index], sizeof(WORD));
        break;
    case CapabilityKind::Name: {
        // Cut to the element; a name that fills it has no terminator.
        const std::u16string& name = answer.names[index];
        const std::size_t length = CutLength(name, format.nameUnits);
        // Clearing the whole element first terminates a shorter name and leaves no stale bytes
        // behind it.
        std::memset(out, 0, format.ElementBytes());
        std::memcpy(out, name.data(), length * sizeof(WCHAR));
        break;
    }
    case CapabilityKind::Point:
        std::memcpy(out, &answer.points[index], sizeof(POINT));
        break;
    case CapabilityKind::Number:
        std::memcpy(out, &answer.numbers[index], sizeof(LONG));
        break;
    case CapabilityKind::Value:
        break;
    }
}

// Must pick the same list as WriteElement for each kind, since its result bounds the index used
// there.
std::size_t ElementCount(const CapabilityFormat& format, const CapabilityAnswer& answer) {
    switch (format.kind) {
    case CapabilityKind::Id:
        return answer.ids.size();
    case CapabilityKind::Name:
        return answer.names.size();
    case CapabilityKind::Point:
        return answer.points.size();
    case CapabilityKind::Number:
        return answer.numbers.size();
    case CapabilityKind::Value:
        break;
    }
    return 0;
}

} // namespace

int DeviceCapabilitiesW(const WCHAR* device, const WCHAR* /*port*/, WORD capability, void* pOutput,
                        DWORD outputCapacityBytes, const DEVMODEW* /*devMode*/) {
    if (device == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const CapabilityFormat* format = FindCapabilityFormat(capability);
    if (format == nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return -1;
    }
    const CapabilityAnswer* answer = nullptr;
    if (!CurrentSpoolerBackend()->GetCapability(device, capability, answer))
        return -1;

    // The count and the fill answer are separate fields, so a sizing call and a filling call may
    // return different numbers.
    if (pOutput == nullptr)
        return answer->count;
    // Single values leave here, before the division by the element size and before WriteElement,
    // which has nothing to write for them.
    if (format->kind == CapabilityKind::Value || !answer->writesElements)
        return answer->fillAnswer;

    const std::size_t count = ElementCount(*format, *answer);
    // The division rounds down, so a partial element is never written: with 2-byte ids, a 9-byte
    // buffer takes 4 of 10 ids.
    const std::size_t fits = std::min<std::size_t>(count, outputCapacityBytes / format->ElementBytes());
    BYTE* out = static_cast<BYTE*>(pOutput);
    for (std::size_t i = 0; i < fits; ++i)
        WriteElement(*format, *answer, i, out + i * format->ElementBytes());
    // The result does not shrink when the buffer was too small, so a caller must limit its reading
    // to what its own buffer can hold.
    return answer->fillAnswer;
}

} // namespace platform
