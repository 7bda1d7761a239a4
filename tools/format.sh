#!/usr/bin/env bash
# Formats the C++ sources with clang-format and .clang-format; with --check, changes
# nothing and fails when a file is not formatted (CI runs it so).
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format)
mapfile -t files < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'tools/*.cpp' 'tools/*.h' \
  'bench/*.cpp' 'fuzz/*.cpp')
if [ "${1:-}" = "--check" ]; then
  "$format" --dry-run --Werror "${files[@]}"
  echo "clang-format: ${#files[@]} files formatted"
else
  "$format" -i "${files[@]}"
fi
