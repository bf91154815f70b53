#!/usr/bin/env bash
# Checks the formatting of every C++ source against .clang-format (with
# --fix, rewrites the files instead), then the layers: no file includes a
# header of an engine folder its library does not depend on
# (scripts/check_layers.py, which reads them from CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=(--dry-run --Werror)
if [ "${1:-}" = "--fix" ]; then mode=(-i); fi
mapfile -t files < <(git ls-files --cached --others --exclude-standard -- \
  'engine/*.h' 'engine/*.cpp' 'game/*.h' 'game/*.cpp' 'tests/*.h' 'tests/*.cpp' \
  'tools/*.h' 'tools/*.cpp' 'bench/*.h' 'bench/*.cpp')
if [ ${#files[@]} -gt 0 ]; then
  clang-format "${mode[@]}" "${files[@]}"
  echo "lint: ${#files[@]} files checked"
fi
python3 scripts/check_layers.py
