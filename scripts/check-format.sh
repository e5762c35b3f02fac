#!/usr/bin/env bash
# Fails, naming them, when .clang-format would change any C++ source the
# repository holds. Format a file with: clang-format-14 -i FILE
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format || true)
[ -n "$format" ] || { echo "clang-format is missing (scripts/setup.sh installs it)" >&2; exit 1; }
bad=()
while IFS= read -r -d '' file; do
  "$format" --dry-run --Werror "$file" >/dev/null 2>&1 || bad+=("$file")
done < <(git ls-files -z '*.cpp' '*.h')
if [ ${#bad[@]} -gt 0 ]; then
  echo "not laid out as .clang-format says (clang-format-14 -i FILE):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "every C++ source is laid out as .clang-format says"
