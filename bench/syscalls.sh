#!/usr/bin/env bash
# System calls of the stub per extracted file and per removed file: a run of an archive of N
# small files in one folder under strace, its calls split at the start of the command (before:
# extraction, after: removal), less those of a run of a one-file archive, divided by N.
# Usage: bench/syscalls.sh [BUILD_DIR] [N]   (default: build, 2000); prints the busiest calls too.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
n=${2:-2000}
command -v strace > /dev/null || { echo "missing: strace"; exit 1; }
base=$( [ -d /dev/shm ] && echo /dev/shm || echo /tmp )
work=$(mktemp -d "$base/tvse-sys.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/many" "$work/one" "$work/home"
chmod 700 "$work/home"
for i in $(seq 1 "$n"); do echo "file $i" > "$work/many/file_number_$i.txt"; done
echo one > "$work/one/file_number_1.txt"
for c in many one; do
  (cd "$work/$c" && zip -qr "$work/$c.zip" .)
  "$build/tvse" build -o "$work/$c.run" --stub "${STUB:-$build/tvse-stub}" --command true --auto \
    "$work/$c.zip" > /dev/null
  env -u DISPLAY HOME="$work/home" TMPDIR="$work/home" \
    strace -f -qq -o "$work/$c.trace" "$work/$c.run"
done
python3 - "$work" "$n" <<'PY'
import collections, re, sys
work, n = sys.argv[1], int(sys.argv[2])
def phases(path):
    before, after = collections.Counter(), collections.Counter()
    execs = 0
    for line in open(path):
        m = re.match(r"\d+\s+(?:<\.\.\. )?(\w+)", line)
        if not m or "resumed>" in line:
            continue
        name = m.group(1)
        if name == "execve":
            execs += 1
        (before if execs < 2 else after)[name] += 1
    return before, after
mb, ma = phases(work + "/many.trace")
ob, oa = phases(work + "/one.trace")
for label, m, o in (("extracted", mb, ob), ("removed", ma, oa)):
    total = (sum(m.values()) - sum(o.values())) / (n - 1)
    busiest = sorted(((m[k] - o[k]) / (n - 1), k) for k in m)[::-1][:6]
    print("per %s file: %.1f system calls (%s)" % (label, total,
          ", ".join("%s %.1f" % (k, v) for v, k in busiest if v >= 0.05)))
PY
