#!/usr/bin/env bash
# Whole-run comparison of the stub with unzip, 7zz and bsdtar. Each corpus is packed once as a
# ZIP file and as a self-extracting file that runs `true`; a run of the stub (extract, run the
# command, remove the folder) is timed against `unzip -qo` + `rm -rf`, `7zz x` + `rm -rf` and
# `bsdtar -xf` + `rm -rf` of the same archive into a fresh folder on the same file system. The
# tools take turns inside every round (the order rotates), and the median of the per-round
# ratios is printed, so a busy machine moves all of them alike.
#
# Corpora: mixed (binaries from /usr/lib and C headers, deflated), stored (binaries, stored),
# text (C headers and documentation, deflated), small (20,000 small files in 200 folders),
# flat-N (N small files in one folder, for each N in FLAT), tiny (one 600-byte file).
#
# Usage: bench/extract_vs_unzip.sh [BUILD_DIR]   (default: build)
# Environment: ROUNDS (5), FLAT ("10000 20000"), FLAT_ROUNDS (3), MB (size of mixed, 40),
#              CORPORA (all of the above), STUB (default BUILD_DIR/tvse-stub),
#              WORK (a tmpfs folder to work in, default /dev/shm when present),
#              BEFORE (another stub, e.g. of an earlier build: timed in the same rounds too, and
#              its time divided by the stub's printed).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
stub=$(realpath "${STUB:-$build/tvse-stub}")
base=${WORK:-$( [ -d /dev/shm ] && echo /dev/shm || echo /tmp )}
work=$(mktemp -d "$base/tvse-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
for tool in unzip 7zz bsdtar zip; do
  command -v $tool > /dev/null || { echo "missing: $tool (Debian packages zip, unzip, 7zip, libarchive-tools)"; exit 1; }
done

python3 - "$work" "$build/tvse" "$stub" <<'PY'
import os, shutil, statistics, subprocess, sys, time

work, tvse, stub = sys.argv[1:4]
rounds = int(os.environ.get("ROUNDS", "5"))
flat_rounds = int(os.environ.get("FLAT_ROUNDS", "3"))
flat = [int(n) for n in os.environ.get("FLAT", "10000 20000").split()]
mb = int(os.environ.get("MB", "40")) << 20
wanted = os.environ.get("CORPORA", "mixed stored text small flat tiny").split()
before = os.environ.get("BEFORE")

def files_under(roots, test):
    for root in roots:
        for folder, _, names in sorted(os.walk(root)):
            for name in sorted(names):
                path = os.path.join(folder, name)
                if os.path.isfile(path) and not os.path.islink(path) and test(path):
                    yield path

def copy_tree(paths, into, limit, strip):
    total = 0
    for path in paths:
        size = os.path.getsize(path)
        if size == 0 or size > limit // 4:
            continue
        target = os.path.join(into, os.path.relpath(path, strip))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(path, target)
        total += size
        if total >= limit:
            break

def binaries(into, limit):
    test = lambda p: ".so" in os.path.basename(p) or p.endswith(".a")
    copy_tree(files_under(["/usr/lib/x86_64-linux-gnu"], test), into, limit, "/usr/lib")

def texts(into, limit):
    test = lambda p: not p.endswith(".gz")
    copy_tree(files_under(["/usr/include", "/usr/share/doc"], test), into, limit, "/usr")

# Small files cut from real text: sizes 100 to 3000 bytes.
def snippets():
    for path in files_under(["/usr/include"], lambda p: True):
        data = open(path, "rb").read()
        for start in range(0, len(data), 3000):
            piece = data[start:start + 100 + (start * 7919 + len(data)) % 2900]
            if len(piece) >= 100:
                yield piece

def small_files(into, count, folders):
    source = snippets()
    for i in range(count):
        folder = os.path.join(into, "d%03d" % (i % folders)) if folders > 1 else into
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "file_%05d.txt" % i), "wb") as f:
            f.write(next(source))

def corpus(name, fill, level):
    src = os.path.join(work, "src-" + name)
    os.makedirs(src)
    fill(src)
    archive = os.path.join(work, name + ".zip")
    subprocess.run(["zip", "-qr", "-%d" % level, archive, "."], cwd=src, check=True)
    run = os.path.join(work, name + ".run")
    for exe, with_stub in ((run, stub), (run + ".before", before)):
        if with_stub:
            subprocess.run([tvse, "build", "-o", exe, "--stub", with_stub, "--command", "true",
                            "--auto", archive], check=True, stdout=subprocess.DEVNULL)
    count = sum(len(n) for _, _, n in os.walk(src))
    size = sum(os.path.getsize(p) for p in files_under([src], lambda p: True))
    shutil.rmtree(src)
    print("%-12s %6d files %9.1f MB unpacked, archive %8.1f MB" %
          (name, count, size / 1e6, os.path.getsize(archive) / 1e6), flush=True)
    return name, archive, run

corpora = []
if "mixed" in wanted:
    corpora.append(corpus("mixed", lambda d: (binaries(d + "/bin", mb * 6 // 10),
                                              texts(d + "/text", mb * 4 // 10)), 6))
if "stored" in wanted:
    corpora.append(corpus("stored", lambda d: binaries(d, mb // 2), 0))
if "text" in wanted:
    corpora.append(corpus("text", lambda d: texts(d, mb // 2), 6))
if "small" in wanted:
    corpora.append(corpus("small", lambda d: small_files(d, 20000, 200), 6))
if "flat" in wanted:
    for n in flat:
        corpora.append(corpus("flat-%d" % n, lambda d, n=n: small_files(d, n, 1), 6))
if "tiny" in wanted:
    corpora.append(corpus("tiny", lambda d: open(d + "/readme.txt", "w").write("x" * 600), 6))

# The stub's run area goes to TMPDIR: a private folder on the same file system as the peers'
# output folder, so that every tool writes to the same kind of file system.
home = os.path.join(work, "home")
os.makedirs(home, mode=0o700)
env = dict(os.environ, HOME=home, TMPDIR=home)
env.pop("DISPLAY", None)
out = os.path.join(work, "out")

def peer(command):
    def run(archive, exe):
        os.mkdir(out)
        subprocess.run(command(archive), check=True, stdout=subprocess.DEVNULL)
        shutil.rmtree(out)   # as `rm -rf`
    return run

def stub_run(archive, exe):
    subprocess.run([exe], check=True, env=env)

tools = [("stub", stub_run),
         ("unzip", peer(lambda a: ["unzip", "-qo", a, "-d", out])),
         ("7zz", peer(lambda a: ["7zz", "x", "-y", "-bd", "-o" + out, a])),
         ("bsdtar", peer(lambda a: ["bsdtar", "-xf", a, "-C", out]))]
if before:
    tools.append(("before", lambda archive, exe: stub_run(archive, exe + ".before")))

print("\n%-12s %9s %9s %9s %9s   %s%s" % ("corpus", "stub s", "unzip s", "7zz s", "bsdtar s",
      "median ratio stub/unzip stub/7zz stub/bsdtar", "  before/stub" if before else ""))
for name, archive, run in corpora:
    times = {t: [] for t, _ in tools}
    n = flat_rounds if name.startswith("flat") else rounds
    for r in range(n):
        order = tools[r % len(tools):] + tools[:r % len(tools)]
        for t, go in order:
            start = time.perf_counter()
            go(archive, run)
            times[t].append(time.perf_counter() - start)
    ratio = lambda peer: statistics.median(s / p for s, p in zip(times["stub"], times[peer]))
    med = {t: statistics.median(v) for t, v in times.items()}
    line = "%-12s %9.3f %9.3f %9.3f %9.3f   %8.2f %8.2f %8.2f" % (
        name, med["stub"], med["unzip"], med["7zz"], med["bsdtar"], ratio("unzip"),
        ratio("7zz"), ratio("bsdtar"))
    if before:
        line += "   %8.2f  (before/unzip %.2f)" % (
            statistics.median(b / s for b, s in zip(times["before"], times["stub"])),
            statistics.median(b / u for b, u in zip(times["before"], times["unzip"])))
    print(line, flush=True)
PY
