#!/usr/bin/env bash
# Checks the formatting of every C++ source against .clang-format.
# With --fix, rewrites the files instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=(--dry-run --Werror)
if [ "${1:-}" = "--fix" ]; then mode=(-i); fi
mapfile -t files < <(git ls-files --cached --others --exclude-standard -- \
  'engine/*.h' 'engine/*.cpp' 'game/*.h' 'game/*.cpp' 'tests/*.h' 'tests/*.cpp' \
  'tools/*.h' 'tools/*.cpp' 'bench/*.h' 'bench/*.cpp')
[ ${#files[@]} -eq 0 ] && exit 0
clang-format "${mode[@]}" "${files[@]}"
echo "lint: ${#files[@]} files checked"
