#!/usr/bin/env bash
# Formats the tree's C and C++ sources with the repository's .clang-format (clang-format 14, as
# Debian 12 ships it). With --check it changes nothing and fails, listing the files that differ
# and the command that fixes them.
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}
if ! command -v "$format" > /dev/null; then
    echo "format: $format not found (Debian package clang-format)" >&2
    exit 2
fi
# The tracked sources; outside a git checkout, the same kinds of file below the source folders.
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.hpp' '*.c' '*.cc' '*.inl')
else
    mapfile -t files < <(find . -path './build*' -prune -o -path './.git' -prune -o -type f \
        \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' -o -name '*.inl' \) \
        -print | sed 's|^\./||' | sort)
fi
if [ "${1:-}" = "--check" ]; then
    unformatted=()
    for f in "${files[@]}"; do
        "$format" --style=file "$f" | cmp -s - "$f" || unformatted+=("$f")
    done
    if [ ${#unformatted[@]} -gt 0 ]; then
        echo "format: ${#unformatted[@]} file(s) differ from .clang-format:" >&2
        printf '  %s\n' "${unformatted[@]}" >&2
        echo "format: run 'bash scripts/format.sh' to format them" >&2
        exit 1
    fi
    echo "format: ${#files[@]} files formatted as .clang-format asks"
else
    printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 32 "$format" --style=file -i
fi
