#!/usr/bin/env bash
# Checks that every C++ source in the repository is formatted as .clang-format says (a dry run:
# nothing is changed). To fix: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror "${sources[@]}"
echo "format: ${#sources[@]} files as .clang-format says"
