#!/usr/bin/env bash
# Checks that the project's C and C++ sources are formatted with its .clang-format, using
# clang-format 14 (Debian 12's; other versions format some constructs differently).
#
#   scripts/check_format.sh         lists the files that are not formatted; fails if any
#   scripts/check_format.sh --fix   formats them in place
#
# The sources are the files git knows (tracked, or new and not ignored); without git, every
# source below the root. Files inside a CMake build folder (one holding a CMakeCache.txt,
# whatever its name) are never sources: generated code is not checked.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

fix=0
case "${1:-}" in
  --fix) fix=1 ;;
  "") ;;
  *) echo "usage: scripts/check_format.sh [--fix]" >&2; exit 2 ;;
esac

formatter=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null && "$candidate" --version | grep -q 'version 14\.'; then
    formatter=$candidate
    break
  fi
done
if [ -z "$formatter" ]; then
  echo "check_format: clang-format 14 is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi

list_sources() {
  if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$root" ls-files -z --cached --others --exclude-standard -- \
      '*.c' '*.cc' '*.cpp' '*.h' '*.hh' '*.hpp'
  else
    find . -path ./.git -prune -o -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' \
      -o -name '*.h' -o -name '*.hh' -o -name '*.hpp' \) -print0 | sed -z 's|^\./||'
  fi
}

# Build folders: every folder below the root that holds a CMakeCache.txt.
mapfile -t build_dirs < <(find . -path ./.git -prune -o -name CMakeCache.txt -print |
  sed 's|^\./||; s|/CMakeCache.txt$||')
in_build_dir() {
  local f=$1 d
  for d in "${build_dirs[@]}"; do
    case "$f" in "$d"/*) return 0 ;; esac
  done
  return 1
}

sources=()
while IFS= read -r -d '' f; do
  [ -f "$f" ] || continue  # deleted from the working tree
  in_build_dir "$f" && continue
  sources+=("$f")
done < <(list_sources)

style="--style=file:$root/.clang-format"
if [ "$fix" = 1 ]; then
  printf '%s\0' "${sources[@]}" | xargs -0 -r "$formatter" "$style" -i
  exit 0
fi

# One run over all files; each file not formatted shows up in clang-format's warnings. A
# failure of clang-format itself (a file it cannot read, a bad .clang-format) fails the check.
report=$(mktemp)
trap 'rm -f "$report"' EXIT
if ! printf '%s\0' "${sources[@]}" | xargs -0 -r "$formatter" "$style" --dry-run 2>"$report"; then
  cat "$report" >&2
  echo "check_format: clang-format failed" >&2
  exit 1
fi
mapfile -t unformatted < <(sed -n \
  's|^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*|\1|p' "$report" | sort -u)
if ((${#unformatted[@]})); then
  echo "check_format: not formatted with .clang-format (scripts/check_format.sh --fix):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "check_format: ${#sources[@]} files formatted"
