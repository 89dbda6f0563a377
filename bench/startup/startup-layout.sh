#!/usr/bin/env bash
# Makes cmake/kelvra-startup.ld again: the functions of kelvra that the four
# start-up commands run (under callgrind, in the bench build), those that help
# and a syntax error both run first. Run it after large changes to the start-up path, then
# rebuild the bench variant and compare the start-up benchmark.
#
#     bash bench/startup/startup-layout.sh [build dir, default build/bench]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build/bench}
kelvra=$build/bin/kelvra
out=$here/cmake/kelvra-startup.ld
root=$(mktemp -d /tmp/klvlayout.XXXXXX)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/opt/kelvra/lib64" "$root/parvelsim" "$root/work" "$root/.hostbin"
ln -s "$build/lib/libparvel.so" "$root/opt/kelvra/lib64/libparvel.so"
cat > "$root/parvelsim/scenario.json" <<'JSON'
{"controllers": [
  {"id": 0, "oem": 3, "pci": {"vendorId": 4096, "deviceId": 4322, "subVendorId": 7000, "subDeviceId": 1,
   "bus": 59, "device": 1, "function": 0, "domain": 2}, "info": {"productName": "SimRAID 4100"}},
  {"id": 1, "pci": {"vendorId": 4096, "deviceId": 4323, "bus": 60}}]}
JSON
# One list per command: the short ones (help, a syntax error) first.
n=0
for args in "help" "/c0 shwo" "/call show" "/c0 show J"; do
  n=$((n + 1))
  (cd "$root/work" && KELVRA_TEST_ROOT=$root HOSTBIN_STATE=$root/.hostbin PATH=$here/sim/hostbin/bin:$PATH \
     valgrind --tool=callgrind --demangle=no --callgrind-out-file="$root/cg.out" "$kelvra" $args >/dev/null 2>&1 || true)
  callgrind_annotate --threshold=100 "$root/cg.out" | grep -E "bin/kelvra\]|\[\?\?\?\]" |
    sed 's/.*???://; s/ \[.*//' | grep '^_Z' | sort -u > "$root/names.$n"
done
python3 - "$out" "$root"/names.1 "$root"/names.2 "$root"/names.3 "$root"/names.4 <<'PY'
import collections, re, sys
# callgrind marks a recursion level with a 'N suffix: one function, one name
runs = [set(re.sub(r"'[0-9]+$", "", l.strip()) for l in open(f)) for f in sys.argv[2:]]
counts = collections.Counter(n for r in runs for n in r)
# What help and a syntax error both run comes first, then what one of them
# runs, then the rest: the short commands touch the fewest pages.
short = lambda n: -((n in runs[0]) + (n in runs[1]))
order = sorted(counts, key=lambda n: (short(n), -counts[n], n))
seen, names = set(), []
for n in order:
    if n.endswith("19getSupportedTokenIdEv"):
        continue
    # constructors and destructors are emitted in the section of their base
    # variant (also the templated ones, C1I...)
    for v in (n, re.sub(r"C1([EI])", r"C2\1", n), re.sub(r"D1E", "D2E", n)):
        if v not in seen:
            seen.add(v)
            names.append(v)
old = open(sys.argv[1]).read()
head = old[: old.index("    *(.text._ZN*19getSupportedTokenIdEv)\n")]
with open(sys.argv[1], "w") as f:
    f.write(head + "    *(.text._ZN*19getSupportedTokenIdEv)\n")
    f.write("".join("    *(.text.%s)\n" % n for n in names))
    f.write("  }\n}\nINSERT BEFORE .text;\n")
PY
echo "wrote $out"
