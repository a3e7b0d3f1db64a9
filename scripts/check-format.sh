#!/usr/bin/env bash
# Checks that every C and C++ file of the repository is formatted as .clang-format says: exit status
# 0 when all are, 1 with clang-format's report of each difference otherwise. Only files that git
# tracks are checked (build folders are not). Needs the Debian package clang-format.
#
#   scripts/check-format.sh [CLANG_FORMAT]      (default: clang-format)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
format=${1:-clang-format}
command -v "$format" >/dev/null || {
    echo "check-format: $format not found (install the clang-format package)" >&2
    exit 2
}

cd "$root"
mapfile -d '' files < <(git ls-files -z -- '*.c' '*.cpp' '*.h' '*.hpp')
if [ ${#files[@]} -eq 0 ]; then
    echo "check-format: no C or C++ files found" >&2
    exit 2
fi
status=0
"$format" --dry-run -Werror "${files[@]}" || status=1
if [ $status -ne 0 ]; then
    echo "check-format: files differ from .clang-format; format them with: $format -i FILE..." >&2
fi
exit $status
