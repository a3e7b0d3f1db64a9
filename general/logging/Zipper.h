// A small writer of zip archives on minizip: open an archive, add files to it, close it. Each added
// file changes the archive as a whole: afterwards it holds the new entry, or it is as it was.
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
    // them (a file that is not an archive is refused and left alone); otherwise, or when it does
    // not exist yet, an empty archive is made at once. False on failure (an empty path among
    // them), with the thread's last error.
    bool Open(const char16_t* path, bool addToExisting);

    // Adds the file at `path` as one entry compressed with deflate at zlib's default level, stamped
    // with the file's last-write time (local time) and its attributes. With `flatten` the entry is
    // named by the file's name alone (see MakeZipEntryName); without it by the file's path below the
    // archive's folder; a name outside ASCII is marked as UTF-8. A name longer than an entry can
    // hold is refused before anything is written (ERROR_FILENAME_EXCED_RANGE). True when the entry
    // and the archive's new central directory were written completely; when anything failed (the
    // file could not be read to its end, the archive not written), the archive is put back as it
    // was before the call, byte for byte.
    bool AddFile(const char16_t* path, bool flatten);

    // Lets go of the archive, which every AddFile has already finished. Always true.
    bool Close();

    bool IsOpen() const { return !m_path.empty(); }

private:
    std::u16string m_path;       // the open archive's absolute path
    std::u16string m_rootFolder; // the archive's folder, with its final '/'
};

// The longest entry name a zip entry can hold, in bytes (its length field has 16 bits).
constexpr std::size_t kMaxZipEntryNameBytes = 0xFFFF;

// The entry name of a file name (no folders): the name part and the extension part (from the last
// '.', the '.' included) are each converted to the ANSI code page; a part that does not come back
// unchanged is replaced by "F_%x" of the product, in unsigned 32-bit arithmetic from 1, of the
// non-zero bytes of its UTF-16 text (low byte first), a replaced extension without a '.' of its own.
std::string MakeZipEntryName(std::u16string_view fileName);
