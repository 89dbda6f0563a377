#!/usr/bin/env bash
# Checks the C and C++ files changed since main's merge base against
# .clang-format, with clang-format 14, and fails showing the changes
# clang-format would make. Main is FORMAT_BASE when set, else the upstream of
# main, origin/main or main. Where HEAD is main itself (the merge base is
# HEAD), only uncommitted changes are checked; where no main is known, nothing
# is; where the clone is too shallow to hold the merge base, the files whose
# content differs from main's are. Each case says so.
# Generated tables (folders named generated/) are left as their generators
# write them.
#   check-format.sh           check as above
#   check-format.sh --all     check every tracked C and C++ file
#   check-format.sh --list    print the files a whole-tree check covers
#   check-format.sh --format  format those files in place (scripts/format.sh)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

# C and C++ sources by name, less the generated ones (paths on standard input).
sources() {
  grep -E '\.(c|cc|cpp|h|hpp|inc)$' | grep -Ev '(^|/)generated/' || true
}

tracked() { git ls-files -z | tr '\0' '\n' | sources; }

mode=${1:-changed}
case "$mode" in
  --list) tracked; exit 0 ;;
  --all|--format) files=$(tracked) ;;
  changed)
    main=
    for ref in ${FORMAT_BASE:+"$FORMAT_BASE"} 'main@{upstream}' origin/main main; do
      if git rev-parse -q --verify "$ref^{commit}" >/dev/null 2>&1; then main=$ref; break; fi
    done
    if [ -z "$main" ]; then
      echo "check-format: no main branch known, nothing to compare with: no file checked (--all checks every file)"
      exit 0
    fi
    if base=$(git merge-base HEAD "$main" 2>/dev/null); then
      if [ "$base" = "$(git rev-parse HEAD)" ]; then
        how="HEAD is $main's merge base: only uncommitted changes checked"
      else
        how="changed since the merge base with $main (${base:0:12})"
      fi
    else
      # A shallow clone may hold no common commit: compare the trees.
      base=$(git rev-parse "$main")
      how="no merge base with $main in this clone: files that differ from $main checked"
    fi
    echo "check-format: $how"
    # Changed against the base (committed, staged or not) and new files not
    # yet added; deleted ones have nothing to check.
    files=$({ git diff -z --name-only --diff-filter=d "$base" --; git ls-files -z --others --exclude-standard; } |
      tr '\0' '\n' | sources | sort -u)
    ;;
  *) echo "usage: check-format.sh [--all|--list|--format]" >&2; exit 2 ;;
esac

# The style's output differs between clang-format releases: use 14.
cf=
for c in clang-format-14 clang-format; do
  if command -v "$c" >/dev/null && "$c" --version | grep -q 'version 14\.'; then cf=$c; break; fi
done
if [ -z "$cf" ]; then
  echo "check-format.sh: clang-format 14 not found (scripts/deps.sh installs it)" >&2
  exit 2
fi

list=()
while IFS= read -r f; do
  [ -f "$f" ] && list+=("$f")
done <<<"$files"
if [ "${#list[@]}" -eq 0 ]; then
  echo "check-format: no C or C++ file changed"
  exit 0
fi
if [ "$mode" = --format ]; then
  printf '%s\0' "${list[@]}" | xargs -0 -r -n 16 -P "${JOBS:-$(nproc)}" "$cf" --style=file -i
  exit 0
fi

# Each file that clang-format would change leaves its diff in $out, named
# after the file with its slashes replaced.
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export cf out
printf '%s\0' "${list[@]}" | xargs -0 -r -n 16 -P "${JOBS:-$(nproc)}" bash -c '
  for f; do
    d="$out/${f//\//%}.diff"
    "$cf" --style=file "$f" | diff -u --label "$f" --label "$f (clang-format)" "$f" - >"$d" && rm -f "$d"
  done
  exit 0' _
shopt -s nullglob
diffs=("$out"/*.diff)
if [ "${#diffs[@]}" -gt 0 ]; then
  cat "${diffs[@]}"
  echo "check-format: ${#diffs[@]} of ${#list[@]} files need clang-format (bash scripts/format.sh formats them):"
  for d in "${diffs[@]}"; do head -1 "$d" | sed 's/^--- /  /'; done
  exit 1
fi
echo "check-format: ${#list[@]} files formatted"
