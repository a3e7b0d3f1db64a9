#include "general/logging/Zipper.h"

#include "general/logging/ZipArchiveFile.h"

#include "platform/files/File.h"
#include "platform/files/Path.h"
#include "platform/system/Clock.h"
#include "platform/system/LastError.h"
#include "platform/text/Format.h"
#include "platform/text/Utf.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string_view>
#include <vector>

namespace {

// Counts the terminator, so the longest archive path accepted has 259 units.
constexpr std::size_t kPathUnits = 260;
constexpr platform::DWORD kChunkBytes = 2048;
// General purpose flag bit 11: the entry's name is UTF-8 (without it, readers take code page 437).
constexpr uLong kUtf8NameFlag = 0x800;
// What minizip's plain zipOpenNewFileInZip64 passes for the fields the flag needs spelt out.
constexpr int kDefaultMemoryLevel = 8;
constexpr uLong kVersionMadeBy = 0;

bool IsAscii(std::string_view text) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // as ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Gives the part as UTF-8, or a made-up name when the exact conversion fails. That name is the
// hexadecimal product of the non-zero bytes of all units, modulo 2^32. For the units 0x0041 and
// 0xD800 it is 0x41 * 0xD8 = 0x36D8, hence "F_36d8".
std::string ConvertPart(std::u16string_view part) {
    std::string ansi;
    if (platform::Utf16ToUtf8Exact(part, ansi))
        return ansi;
    std::uint32_t product = 1;
    for (char16_t unit : part) {
        const auto low = static_cast<std::uint32_t>(unit & 0xFF);
        const auto high = static_cast<std::uint32_t>(unit >> 8);
        // A zero byte would turn the whole product into 0, and the high byte of every ASCII
        // character is zero.
        if (low)
            product *= low;
        if (high)
            product *= high;
    }
    return platform::FormatA("F_%x", product);
}

std::u16string FileNameOf(std::u16string_view path) {
    const std::size_t slash = platform::FindLastPathSeparator(path);
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

} // namespace

// Converts the name and the extension separately, split at the last dot, so a name that cannot be
// converted still keeps a readable extension: "F_36d8.txt". The dot belongs to the extension part.
std::string MakeZipEntryName(std::u16string_view fileName) {
    const std::size_t dot = fileName.rfind(u'.');
    if (dot == std::u16string_view::npos)
        return ConvertPart(fileName);
    return ConvertPart(fileName.substr(0, dot)) + ConvertPart(fileName.substr(dot));
}

bool Zipper::Open(const char16_t* path, bool addToExisting) {
    Close();
    if (!path || !*path) {
        platform::SetLastError(platform::ERROR_INVALID_PARAMETER);
        return false;
    }
    std::u16string full(path);
    if (!platform::IsAbsolutePath(full)) {
        std::u16string folder = platform::GetCurrentDirectoryText();
        if (folder.empty())
            return false;
        if (!platform::IsPathSeparator(folder.back()))
            folder.push_back(platform::PathSeparator());
        full = folder + full;
    }
    if (full.size() >= kPathUnits) {
        platform::SetLastError(platform::ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    // The archive is changed in place: never through a link of another user, never a FIFO or device.
    if (const platform::DWORD refused = platform::CheckOutputName(full.c_str());
        refused == platform::ERROR_CANT_ACCESS_FILE || refused == platform::ERROR_BAD_FILE_TYPE) {
        platform::SetLastError(refused);
        return false;
    }
    const bool exists = platform::GetFileAttributesW(full.c_str()) != platform::INVALID_FILE_ATTRIBUTES;
    // An existing archive is only read here, to refuse what is not one; a new one is made empty
    // at once. Each AddFile then changes it as a whole.
    const bool adding = addToExisting && exists;
    ZipArchiveFile file(full);
    if (adding)
        file.DropWrites();
    zipFile zip = zipOpen2_64(file.PathArgument(), adding ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE,
                              nullptr, file.Functions());
    const bool made = zip && zipClose(zip, nullptr) == ZIP_OK && !file.Failed();
    if (!made) {
        platform::SetLastError(file.OpenError() ? file.OpenError()
                               : adding         ? platform::ERROR_BAD_FORMAT
                                                : platform::ERROR_OPEN_FAILED);
        return false;
    }
    m_path = std::move(full);
    m_rootFolder = m_path.substr(0, platform::FindLastPathSeparator(m_path) + 1);
    return true;
}

bool Zipper::AddFile(const char16_t* path, bool flatten) {
    using namespace platform;
    if (!IsOpen()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::u16string_view source(path);
    std::string entryName;
    if (flatten) {
        entryName = MakeZipEntryName(FileNameOf(source));
    } else {
        std::u16string_view relative = source;
        if (relative.starts_with(m_rootFolder))
            relative.remove_prefix(m_rootFolder.size());
        while (!relative.empty() && platform::IsPathSeparator(relative.front()))
            relative.remove_prefix(1);
        const std::size_t slash = platform::FindLastPathSeparator(relative);
        std::u16string folders(slash == std::u16string_view::npos ? std::u16string_view()
                                                                  : relative.substr(0, slash + 1));
        // Zip entry names separate their folders with '/' only, whatever the system writes.
        for (char16_t& unit : folders)
            if (platform::IsPathSeparator(unit))
                unit = u'/';
        entryName = Utf16ToUtf8(folders) + MakeZipEntryName(FileNameOf(relative));
    }
    // minizip writes the name's length into 16 bits without checking it: a longer name would
    // leave an archive whose headers disagree with their names.
    if (entryName.empty() || entryName.size() > kMaxZipEntryNameBytes) {
        SetLastError(entryName.empty() ? ERROR_INVALID_NAME : ERROR_FILENAME_EXCED_RANGE);
        return false;
    }

    std::int64_t writeTime = 0;
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !GetFileWriteTime(path, writeTime))
        return false;
    zip_fileinfo info{};
    std::tm local{};
    if (LocalTimeParts(writeTime, local)) {
        info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
        info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
        info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
        info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
        info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
        info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    }
    info.internal_fa = 0;
    info.external_fa = attributes;

    const ScopedHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    DWORD sizeHigh = 0;
    const DWORD sizeLow = GetFileSize(file.Get(), &sizeHigh);
    const std::uint64_t size = (static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow;
    const int zip64 = size >= 0xFFFFFFFFu ? 1 : 0;

    // One change of the archive: the entry and the new central directory, or nothing at all.
    ZipArchiveFile archive(m_path);
    zipFile zip = zipOpen2_64(archive.PathArgument(), APPEND_STATUS_ADDINZIP, nullptr, archive.Functions());
    if (!zip) {
        SetLastError(archive.OpenError() ? archive.OpenError() : ERROR_BAD_FORMAT);
        return false;
    }
    const uLong flags = IsAscii(entryName) ? 0 : kUtf8NameFlag;
    bool ok = zipOpenNewFileInZip4_64(zip, entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                      Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, kDefaultMemoryLevel,
                                      Z_DEFAULT_STRATEGY, nullptr, 0, kVersionMadeBy, flags, zip64) == ZIP_OK;
    if (ok) {
        std::vector<char> chunk(kChunkBytes);
        for (;;) {
            DWORD read = 0;
            if (!ReadFile(file.Get(), chunk.data(), kChunkBytes, &read, nullptr)) {
                ok = false;
                break;
            }
            if (read > 0 && zipWriteInFileInZip(zip, chunk.data(), read) != ZIP_OK) {
                ok = false;
                break;
            }
            if (read < kChunkBytes)
                break;
        }
        // An entry cut short is never finished: minizip would record it as whole.
        if (!ok)
            archive.DropWrites();
        ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
    }
    if (!ok)
        archive.DropWrites();
    ok = zipClose(zip, nullptr) == ZIP_OK && ok && !archive.Failed();
    if (!ok) {
        archive.Restore(); // the archive as it was before this file
        SetLastError(ERROR_WRITE_FAULT);
    }
    return ok;
}

// Nothing needs flushing here, because each AddFile has already finished the archive. Calling it
// again changes nothing.
bool Zipper::Close() {
    m_path.clear();
    m_rootFolder.clear();
    return true;
}
