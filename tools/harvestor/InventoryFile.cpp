#include "tools/harvestor/InventoryFile.h"

#include "general/logging/Logger.h"
#include "general/propertysets/WinXmlContainerText.h"
#include "platform/com/Apartment.h"
#include "platform/files/File.h"
#include "platform/system/Debug.h"
#include "platform/system/LastError.h"
#include "platform/system/WritePoint.h"
#include "platform/text/Utf.h"

#include <algorithm>
#include <bit>
#include <string_view>

using PropertySets::PropertySet;
using namespace platform;

namespace {

// Makes the text little-endian UTF-16 in place: a no-op on little-endian machines.
void ToLittleEndian(std::u16string& text) {
    if constexpr (std::endian::native == std::endian::big)
        for (char16_t& unit : text)
            unit = static_cast<char16_t>((unit >> 8) | (unit << 8));
}

std::string_view BytesOf(std::u16string_view text) {
    return {reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t)};
}

} // namespace

// A file that is deleted when closed, written at its end and read back at any place.
class InventoryFile::ScratchFile {
public:
    explicit ScratchFile(ScopedHandle file) : m_file(std::move(file)) {}

    static std::unique_ptr<ScratchFile> Create(const std::u16string& path) {
        // CREATE_NEW: a file of that name is someone else's.
        ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        return file ? std::make_unique<ScratchFile>(std::move(file)) : nullptr;
    }

    std::uint64_t Size() const { return m_size; }

    bool Append(std::string_view bytes) {
        if (!Seek(m_size))
            return false;
        DWORD written = 0;
        if (!WriteFile(m_file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
            return false;
        m_size += written;
        return written == bytes.size();
    }

    bool Read(std::uint64_t offset, char* bytes, DWORD size) {
        if (!Seek(offset))
            return false;
        for (DWORD done = 0; done < size;) {
            DWORD read = 0;
            if (!ReadFile(m_file.Get(), bytes + done, size - done, &read, nullptr))
                return false;
            if (read == 0) {
                SetLastError(ERROR_HANDLE_EOF);
                return false;
            }
            done += read;
        }
        return true;
    }

private:
    bool Seek(std::uint64_t offset) {
        LONG high = static_cast<LONG>(offset >> 32);
        SetLastError(ERROR_SUCCESS);
        return SetFilePointer(m_file.Get(), static_cast<LONG>(offset & 0xFFFFFFFF), &high, FILE_BEGIN) !=
                   INVALID_SET_FILE_POINTER ||
               GetLastError() == ERROR_SUCCESS;
    }

    ScopedHandle m_file;
    std::uint64_t m_size = 0;
};

InventoryFile::InventoryFile(std::u16string fileName) : m_fileName(std::move(fileName)) {}

InventoryFile::~InventoryFile() {
    m_text.reset();
    if (m_comInitialized)
        CoUninitialize();
}

void InventoryFile::Begin(bool inNameOrder) {
    m_begun = true;
    CoInitialize();
    m_comInitialized = true;
    try {
        m_text = std::make_unique<XmlContainerText>("PrintersInfo", "Printers", 0xFFFFFFFF);
    } catch (...) {
        m_generationFailed = true;
        m_generationError = GetLastError();
        return;
    }
    // A file that cannot be made is reported at the end, where the run's other messages stand
    // before it; the records are still made, for the count of replaced characters.
    m_file.Open(m_fileName.c_str());
    m_inNameOrder = inNameOrder;
    if (!inNameOrder) // where no such file can be made, the texts wait in memory
        m_scratch = ScratchFile::Create(m_fileName + u".records");
}

void InventoryFile::Put(std::u16string_view text) {
    m_bytes += text.size() * sizeof(char16_t);
    const std::string_view bytes = BytesOf(text);
    PassWritePoint();
    m_file.Write(bytes.data(), bytes.size()); // a failure is kept by the writer and told by Commit
}

void InventoryFile::Add(const char* name, const PropertySet& record) {
    if (!m_begun || m_generationFailed)
        return;
    std::u16string text;
    try {
        text = m_text->ChildText(name, record, m_report);
    } catch (...) {
        m_generationFailed = true;
        m_generationError = GetLastError();
        return;
    }
    m_anyRecord = true;
    if (text.empty())
        return; // left out, as a set that cannot be written
    ToLittleEndian(text);
    if (m_inNameOrder) {
        PLATFORM_ASSERT(!m_anyText || m_lastName < name);
        if (!m_anyText)
            Put(m_text->Opening());
        Put(text);
        m_anyText = true;
        m_lastName = name;
        return;
    }
    // The text waits for its place.
    m_anyText = true;
    if (!m_scratch) {
        m_waiting.push_back({name, m_waitingTexts.size(), 0});
        m_waitingTexts.push_back(std::move(text));
        return;
    }
    const std::string_view bytes = BytesOf(text);
    const std::uint64_t offset = m_scratch->Size();
    if (!m_scratch->Append(bytes)) {
        m_generationFailed = true;
        m_generationError = GetLastError();
        return;
    }
    m_waiting.push_back({name, offset, static_cast<std::uint32_t>(bytes.size())});
}

void InventoryFile::PutWaitingRecords() {
    std::stable_sort(m_waiting.begin(), m_waiting.end(),
                     [](const Waiting& a, const Waiting& b) { return a.name < b.name; });
    Put(m_text->Opening());
    std::u16string text;
    for (const Waiting& waiting : m_waiting) {
        if (!m_scratch) {
            Put(m_waitingTexts[waiting.offset]);
            continue;
        }
        text.resize(waiting.size / sizeof(char16_t));
        if (!m_scratch->Read(waiting.offset, reinterpret_cast<char*>(text.data()), waiting.size)) {
            m_generationFailed = true;
            m_generationError = GetLastError();
            return;
        }
        Put(text);
    }
}

bool InventoryFile::Finish() {
    if (!m_begun)
        Begin(true);
    if (!m_generationFailed) {
        if (!m_waiting.empty())
            PutWaitingRecords();
        m_scratch.reset();
        m_waitingTexts = {};
    }
    if (m_generationFailed) {
        LogErrorCode(LogLevelError, 0, 0, m_generationError, u"Failed to geenrate XML\n");
        return true;
    }
    // Without records the tree has no "Printers" (SetProperty stores no empty set); with records
    // that were all left out it has one that the text shows empty.
    if (m_anyText)
        Put(m_text->Closing());
    else
        Put(m_anyRecord ? m_text->EmptyContainer() : m_text->NoContainer());
    if (m_report.replacedCharacters > 0)
        LogMessage(LogLevelWarning, 0, 0,
                   u"Characters that XML cannot hold, written as U+FFFD in \"%s\": %d\n", m_fileName,
                   m_report.replacedCharacters);
    PassWritePoint();
    const WholeFileResult result = m_file.Commit();
    m_writeError = GetLastError();
    switch (result) {
    case WholeFileResult::Written:
        return true;
    case WholeFileResult::CreateFailed:
        m_failure = u"cannot be created";
        LogLastError(LogLevelError, 0, 0, u"Failed to create file \"%s\"\n", m_fileName);
        return false;
    case WholeFileResult::WriteFailed:
        m_failure = u"cannot be written";
        LogLastError(LogLevelError, 0, 0, u"Failed to write XML to file (%d bytes)\n", m_bytes);
        return false;
    }
    return false;
}

std::u16string InventoryFile::FailureText() const {
    if (m_failure.empty())
        return {};
    std::u16string reason;
    if (!FormatSystemMessage(m_writeError, reason))
        reason = u"system error " + AsciiToWide(std::to_string(m_writeError));
    while (!reason.empty() && (reason.back() == u'\n' || reason.back() == u'\r' || reason.back() == u' '))
        reason.pop_back();
    return m_fileName + u": " + m_failure + u": " + reason;
}
