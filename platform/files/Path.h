// The shape of file paths: which units separate folders and where a path's root ends.
//
// unix separates folders with '/'. Windows takes both '\' and '/', and writes '\'. Code that takes
// paths apart asks here instead of looking for one separator of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Whether `unit` separates folders in a path.
bool IsPathSeparator(char16_t unit);

// The separator this system writes between folders.
char16_t PathSeparator();

// The position of the last separator of `path`, or npos without one.
std::size_t FindLastPathSeparator(std::u16string_view path);

// The position of the first separator at or after `from`, or npos without one.
std::size_t FindPathSeparator(std::u16string_view path, std::size_t from = 0);

// The length of the path's root: "/" on unix; "C:\", "C:", "\" or "\\server\share\" on Windows;
// 0 for a relative path.
std::size_t PathRootLength(std::u16string_view path);

// Whether the path names its place without the current folder.
bool IsAbsolutePath(std::u16string_view path);

// The form in which two file names of one folder that stand for the same file are equal: the name
// itself on unix; on Windows, whose file names ignore case, with the letters A to Z folded.
std::u16string FileNameKey(std::u16string_view name);

} // namespace platform
