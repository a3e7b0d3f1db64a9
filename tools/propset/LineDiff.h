// A unified diff of two texts' lines, as diff -u prints it (without the two file lines).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The hunk lines ("@@ -a,b +c,d @@", then " kept", "-removed", "+added") with `context` unchanged
// lines around each change; none when the texts have the same lines. The lines are those that a
// line feed ends or separates; a carriage return before it stays part of its line.
std::vector<std::string> UnifiedLineDiff(std::string_view before, std::string_view after,
                                         std::size_t context = 3);
