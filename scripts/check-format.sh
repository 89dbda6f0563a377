#!/usr/bin/env bash
# Checks C and C++ sources against .clang-format with clang-format 14 and
# fails showing the changes clang-format would make. By default the lines
# changed since main's merge base (committed or not) and files not yet added
# are checked. Main is FORMAT_BASE when set, else the upstream of main,
# origin/main or main. Where HEAD is main itself (the merge base is HEAD),
# only uncommitted changes are checked; where no main is known, nothing is;
# where the clone is too shallow to hold the merge base, the lines that differ
# from main are. Each case says so.
# Generated tables (folders named generated/) are left as their generators
# write them.
#   check-format.sh           check as above
#   check-format.sh --all     check every tracked C and C++ file, whole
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

# The style's output differs between clang-format releases: use 14.
clangFormat() {
  for c in clang-format-14 clang-format; do
    if command -v "$c" >/dev/null && "$c" --version | grep -q 'version 14\.'; then
      command -v "$c"
      return
    fi
  done
  echo "check-format.sh: clang-format 14 not found (scripts/deps.sh installs it)" >&2
  exit 2
}

mode=${1:-changed}
base=
case "$mode" in
  --list) tracked; exit 0 ;;
  --all|--format) whole=$(tracked) ;;
  changed)
    main=
    for ref in ${FORMAT_BASE:+"$FORMAT_BASE"} 'main@{upstream}' origin/main main; do
      if git rev-parse -q --verify "$ref^{commit}" >/dev/null 2>&1; then main=$ref; break; fi
    done
    if [ -z "$main" ]; then
      echo "check-format: no main branch known, nothing to compare with: nothing checked (--all checks every file)"
      exit 0
    fi
    if base=$(git merge-base HEAD "$main" 2>/dev/null); then
      if [ "$base" = "$(git rev-parse HEAD)" ]; then
        echo "check-format: HEAD is $main's merge base: only uncommitted changes checked"
      else
        echo "check-format: lines changed since the merge base with $main (${base:0:12})"
      fi
    else
      # A shallow clone may hold no common commit: compare with main's tree.
      base=$(git rev-parse "$main^{commit}")
      echo "check-format: no merge base with $main in this clone: lines that differ from $main checked"
    fi
    # Files not yet added are new throughout.
    whole=$(git ls-files -z --others --exclude-standard | tr '\0' '\n' | sources)
    ;;
  *) echo "usage: check-format.sh [--all|--list|--format]" >&2; exit 2 ;;
esac
cf=$(clangFormat)

list=()
while IFS= read -r f; do
  [ -f "$f" ] && list+=("$f")
done <<<"$whole"
if [ "$mode" = --format ]; then
  printf '%s\0' "${list[@]}" | xargs -0 -r -n 16 -P "${JOBS:-$(nproc)}" "$cf" --style=file -i
  exit 0
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
checked=${#list[@]}
# Changed lines of tracked files: git clang-format prints what it would change.
if [ -n "$base" ]; then
  mapfile -t changed < <(git diff -z --name-only --diff-filter=d "$base" -- | tr '\0' '\n' | sources)
  checked=$((checked + ${#changed[@]}))
  if [ "${#changed[@]}" -gt 0 ]; then
    git clang-format --binary "$cf" --style file --diff "$base" -- "${changed[@]}" >"$out/lines" 2>&1 || true
    grep -q '^diff ' "$out/lines" || rm -f "$out/lines"
  fi
fi
# Whole files: each one clang-format would change leaves its diff in $out,
# named after the file with its slashes replaced.
if [ "${#list[@]}" -gt 0 ]; then
  export cf out
  printf '%s\0' "${list[@]}" | xargs -0 -r -n 16 -P "${JOBS:-$(nproc)}" bash -c '
    for f; do
      d="$out/${f//\//%}.diff"
      "$cf" --style=file "$f" | diff -u --label "$f" --label "$f (clang-format)" "$f" - >"$d" && rm -f "$d"
    done
    exit 0' _
fi
if [ "$checked" -eq 0 ]; then
  echo "check-format: no C or C++ file changed"
  exit 0
fi
shopt -s nullglob
diffs=("$out"/*.diff)
bad=()
if [ -f "$out/lines" ]; then
  cat "$out/lines"
  mapfile -t bad < <(sed -n 's|^diff --git a/\(.*\) b/.*|\1|p' "$out/lines")
fi
for d in "${diffs[@]}"; do
  cat "$d"
  bad+=("$(head -1 "$d" | sed 's/^--- //')")
done
if [ "${#bad[@]}" -gt 0 ]; then
  echo "check-format: ${#bad[@]} of $checked files need clang-format (bash scripts/format.sh formats the tree):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "check-format: $checked files formatted"
