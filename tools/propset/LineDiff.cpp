#include "tools/propset/LineDiff.h"

#include <algorithm>
#include <cstdint>

namespace {

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

enum class Op : char { Keep = ' ', Remove = '-', Add = '+' };

struct Step {
    Op op;
    std::size_t before; // index of the line in the old text (Keep, Remove)
    std::size_t after;  // index of the line in the new text (Keep, Add)
};

// A table of longest common subsequences beyond this many cells is not made: the middle of the
// texts is then given as removed and added as a whole, which is still a correct diff.
constexpr std::uint64_t kLargestTable = std::uint64_t{1} << 24;

// The edit script: the common start and end kept, the middle by longest common subsequence.
std::vector<Step> EditScript(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    const std::size_t n = a.size() - head - tail, m = b.size() - head - tail;
    std::vector<Step> steps;
    for (std::size_t i = 0; i < head; ++i)
        steps.push_back({Op::Keep, i, i});
    if (static_cast<std::uint64_t>(n + 1) * (m + 1) <= kLargestTable) {
        // lcs[i][j]: the longest common subsequence of a[head+i..] and b[head+j..].
        std::vector<std::uint32_t> lcs((n + 1) * (m + 1), 0);
        const auto at = [m](std::size_t i, std::size_t j) { return i * (m + 1) + j; };
        for (std::size_t i = n; i-- > 0;)
            for (std::size_t j = m; j-- > 0;)
                lcs[at(i, j)] = a[head + i] == b[head + j] ? lcs[at(i + 1, j + 1)] + 1
                                                           : std::max(lcs[at(i + 1, j)], lcs[at(i, j + 1)]);
        std::size_t i = 0, j = 0;
        while (i < n || j < m) {
            if (i < n && j < m && a[head + i] == b[head + j]) {
                steps.push_back({Op::Keep, head + i++, head + j++});
            } else if (j == m || (i < n && lcs[at(i + 1, j)] >= lcs[at(i, j + 1)])) {
                // Removals before additions, as diff prints them.
                steps.push_back({Op::Remove, head + i++, head + j});
            } else {
                steps.push_back({Op::Add, head + i, head + j++});
            }
        }
    } else {
        for (std::size_t i = 0; i < n; ++i)
            steps.push_back({Op::Remove, head + i, head});
        for (std::size_t j = 0; j < m; ++j)
            steps.push_back({Op::Add, head + n, head + j});
    }
    for (std::size_t k = 0; k < tail; ++k)
        steps.push_back({Op::Keep, head + n + k, head + m + k});
    return steps;
}

// "a,b" of a hunk header: the first line (1-based; the line before for an empty range) and count.
std::string Range(std::size_t first, std::size_t count) {
    const std::size_t start = count == 0 ? first : first + 1;
    return count == 1 ? std::to_string(start) : std::to_string(start) + "," + std::to_string(count);
}

} // namespace

std::vector<std::string> UnifiedLineDiff(std::string_view before, std::string_view after,
                                         std::size_t context) {
    const std::vector<std::string_view> a = Lines(before), b = Lines(after);
    const std::vector<Step> steps = EditScript(a, b);
    std::vector<std::string> out;
    std::size_t k = 0;
    while (k < steps.size()) {
        while (k < steps.size() && steps[k].op == Op::Keep)
            ++k;
        if (k == steps.size())
            break;
        // A hunk: from `context` kept lines before this change to `context` after its last change,
        // joining changes that fewer than 2 * context kept lines separate.
        const std::size_t start = k >= context ? k - context : 0;
        std::size_t end = k;
        for (;;) {
            while (end < steps.size() && steps[end].op != Op::Keep)
                ++end;
            std::size_t kept = end;
            while (kept < steps.size() && steps[kept].op == Op::Keep)
                ++kept;
            if (kept < steps.size() && kept - end <= 2 * context) {
                end = kept;
                continue;
            }
            end = std::min(steps.size(), end + context);
            break;
        }
        std::size_t beforeCount = 0, afterCount = 0;
        for (std::size_t s = start; s < end; ++s) {
            beforeCount += steps[s].op != Op::Add;
            afterCount += steps[s].op != Op::Remove;
        }
        out.push_back("@@ -" + Range(steps[start].before, beforeCount) + " +" +
                      Range(steps[start].after, afterCount) + " @@");
        for (std::size_t s = start; s < end; ++s) {
            const std::string_view line = steps[s].op == Op::Add ? b[steps[s].after] : a[steps[s].before];
            out.push_back(static_cast<char>(steps[s].op) + std::string(line));
        }
        k = end;
    }
    return out;
}
