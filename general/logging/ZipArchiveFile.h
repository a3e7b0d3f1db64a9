// The file of a zip archive as minizip reads and writes it, through the platform's file calls, for
// one change of the archive that can be taken back.
//
// Before a write replaces bytes the file held when it was opened, those bytes are kept; Restore
// writes them back and cuts the file to its first length, which gives the archive exactly as it
// was. minizip adds entries where the old central directory begins and writes the new directory on
// closing, so what is kept is about the size of that directory. After DropWrites nothing more is
// written (writes report success), so that minizip can be closed without changing the file again.
#pragma once

#include "platform/system/Handle.h"

#include <ioapi.h>

#include <cstdint>
#include <string>
#include <vector>

class ZipArchiveFile {
public:
    explicit ZipArchiveFile(std::u16string path);
    ~ZipArchiveFile();
    ZipArchiveFile(const ZipArchiveFile&) = delete;
    ZipArchiveFile& operator=(const ZipArchiveFile&) = delete;

    // The functions to give zipOpen2_64, with the path this object was made with (as the
    // "pathname" argument, which they ignore).
    zlib_filefunc64_def* Functions() { return &m_functions; }
    const void* PathArgument() const { return m_path.c_str(); }

    // From now on writes change nothing.
    void DropWrites() { m_dropWrites = true; }

    // True when the file could not be opened, or a read, write or seek has failed since.
    bool Failed() const { return m_failed; }
    // Why opening failed (0 when it did not).
    platform::DWORD OpenError() const { return m_openError; }

    // Puts back every byte the writes replaced and the file's first length. False when that could
    // not be done (the last error tells why).
    bool Restore();

private:
    struct Kept {
        std::uint64_t offset;
        std::string bytes;
    };

    static voidpf Open(voidpf opaque, const void* path, int mode);
    static uLong Read(voidpf opaque, voidpf stream, void* buffer, uLong size);
    static uLong Write(voidpf opaque, voidpf stream, const void* buffer, uLong size);
    static ZPOS64_T Tell(voidpf opaque, voidpf stream);
    static long Seek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin);
    static int Close(voidpf opaque, voidpf stream);
    static int Error(voidpf opaque, voidpf stream);

    bool KeepOriginal(std::uint64_t from, std::uint64_t to);
    bool MoveTo(std::uint64_t position);

    std::u16string m_path;
    zlib_filefunc64_def m_functions{};
    platform::ScopedHandle m_file; // open until destruction
    platform::DWORD m_openError = 0;
    std::uint64_t m_position = 0;    // where the next read or write goes
    std::uint64_t m_firstLength = 0; // the file's length when opened
    std::vector<Kept> m_kept;        // original bytes, in order, never overlapping
    bool m_dropWrites = false;
    bool m_failed = false;
};
