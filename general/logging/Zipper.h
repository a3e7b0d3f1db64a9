// A small writer of zip archives on minizip: open an archive, add files to it, close it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class Zipper {
public:
    Zipper() = default;
    ~Zipper() { Close(); }
    Zipper(const Zipper&) = delete;
    Zipper& operator=(const Zipper&) = delete;

    // Opens the archive at `path` (made absolute; at most 259 units), first closing any archive
    // still open. With `addToExisting` the entries of an existing archive stay and new ones follow
    // them; an archive that does not exist yet is created either way. False on failure (an empty
    // path among them), with the thread's last error.
    bool Open(const char16_t* path, bool addToExisting);

    // Adds the file at `path` as one entry compressed with deflate at zlib's default level, stamped
    // with the file's last-write time (local time) and its attributes. With `flatten` the entry is
    // named by the file's name alone (see MakeZipEntryName); without it by the file's path below the
    // archive's folder. A name longer than an entry can hold is refused before anything is written
    // (ERROR_FILENAME_EXCED_RANGE). True when the entry was written completely.
    bool AddFile(const char16_t* path, bool flatten);

    // Finishes the archive (its central directory). True when there was nothing to close or the
    // archive was finished properly.
    bool Close();

    bool IsOpen() const { return m_zip != nullptr; }

private:
    void* m_zip = nullptr;       // minizip's zipFile
    std::u16string m_rootFolder; // the archive's folder, with its final '/'
};

// The longest entry name a zip entry can hold, in bytes (its length field has 16 bits).
constexpr std::size_t kMaxZipEntryNameBytes = 0xFFFF;

// The entry name of a file name (no folders): the name part and the extension part (from the last
// '.', the '.' included) are each converted to the ANSI code page; a part that does not come back
// unchanged is replaced by "F_%x" of the product, in unsigned 32-bit arithmetic from 1, of the
// non-zero bytes of its UTF-16 text (low byte first), a replaced extension without a '.' of its own.
std::string MakeZipEntryName(std::u16string_view fileName);
