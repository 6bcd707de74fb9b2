#!/usr/bin/env bash
# bench/zok/archive.sh [ZOK_BINARY]
#
# Archiver speed beside its peers, all in one run: `zok a /r` (default
# method and one stream, on one core and on every core; /u2, 100 KB
# blocks, on one thread, 8 threads and every core) and `zok x` against
# zip/unzip and tar with gzip, pigz and zstd, on two trees: the benchmark
# corpus (seven files, 50 MiB) and 25,000 small files in 250 folders made
# from cuts of that corpus. Every extraction is compared with its tree.
# Prints a table of wall times (best of $REPS, default 3), archive sizes and
# each peer's time as a multiple of zok's. Judges nothing.
#
# Environment: REPS; CPU (default 2): the core that every single-threaded
# run is pinned to with taskset (pigz, zstd -T0 and zok on every core get
# all cores; CPU=none pins nothing); CORPUS_DIR (default /tmp/zok-codec-corpus); ONLY (regular
# expression of tree names: corpus, small).
set -u
here=$(cd "$(dirname "$0")" && pwd)
zok=${1:-$here/../../build/zok/zok}
shared=$here/../../../shared
reps=${REPS:-3}
cpu=${CPU:-2}
corpus=${CORPUS_DIR:-/tmp/zok-codec-corpus}
only=${ONLY:-.}

if [ ! -x "$shared/corpus.sh" ]; then
  echo "archive.sh: skipped: $shared/corpus.sh is absent (the benchmark corpus comes from there)"
  exit 0
fi
[ -x "$zok" ] || { echo "archive.sh: no zok at $zok (build target zok)" >&2; exit 2; }
zok=$(cd "$(dirname "$zok")" && pwd)/$(basename "$zok")
for tool in zip unzip tar gzip pigz zstd taskset python3; do
  command -v $tool > /dev/null || { echo "archive.sh: skipped: $tool is not installed"; exit 0; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$shared/corpus.sh" "$corpus" > "$work/corpus.log"
case $? in
  0) ;;
  3) echo "note: corpus built but differs from the recorded anchors" ;;
  *) cat "$work/corpus.log"; echo "archive.sh: skipped: corpus not available"; exit 0 ;;
esac

pin=()
[ "$cpu" != none ] && pin=(taskset -c "$cpu")
cores=$(nproc)

# The trees, each in $work/src/NAME/tree.
# (Names cut to 8.3, so that an extraction gives the same names back.)
mkdir -p "$work/src/corpus/tree"
for f in "$corpus"/*.*; do
  b=$(basename "$f")
  base=${b%%.*} ext=${b#*.}
  cp "$f" "$work/src/corpus/tree/${base:0:8}.${ext:0:3}"
done
python3 - "$corpus" "$work/src/small/tree" <<'PY'
import os, random, sys
corpus, root = sys.argv[1], sys.argv[2]
data = b"".join(open(os.path.join(corpus, n), "rb").read()
                for n in ("prose.txt", "headers.h", "python.py", "man.roff", "gdb.elf"))
rng = random.Random(25000)
for d in range(250):
    path = os.path.join(root, "d%03d" % d)
    os.makedirs(path)
    for f in range(100):
        size = int(rng.lognormvariate(7.5, 1.0)) % 60000 + 1
        at = rng.randrange(len(data) - size)
        with open(os.path.join(path, "f%05d.txt" % (d * 100 + f)), "wb") as out:
            out.write(data[at:at + size])
PY

# (Trees are copied with their times: an archive's size depends on its
# members' times, and every zok row should archive the same tree.)
# best CMD...: runs CMD (a shell snippet) $reps times in $work/run, prints
# the shortest wall time in seconds. The snippet's folder is emptied first.
best() {
  local cmd=$1 b="" t i
  for ((i = 0; i < reps; i++)); do
    rm -rf "$work/run" && mkdir -p "$work/run" && cd "$work/run" || return 1
    t=$( { TIMEFORMAT=%R; time bash -c "$cmd" > /dev/null 2>&1; } 2>&1 )
    if [ -z "$b" ] || awk "BEGIN{exit !($t < $b)}"; then b=$t; fi
  done
  cd "$work"
  awk "BEGIN{printf \"%.3f\", ($b < 0.001) ? 0.001 : $b}"
}

# name @ archive file @ create (in $work/run, the tree copied there) @
# extract (in $work/run, the archive linked there as $ARC)
p="${pin[*]}"
peers=(
  "zok /m2 (1 core)@arc.zok@$p \"$zok\" a /r ARC 'TREE\\'@$p \"$zok\" x ARC"
  "zok /m2 ($cores threads)@arc.zok@\"$zok\" a /r ARC 'TREE\\'@\"$zok\" x ARC"
  "zok /m2 /u2 (1 thread)@arc.zok@ZOK_THREADS=1 $p \"$zok\" a /r /u2 ARC 'TREE\\'@ZOK_THREADS=1 $p \"$zok\" x ARC"
  "zok /m2 /u2 (8 threads)@arc.zok@ZOK_THREADS=8 \"$zok\" a /r /u2 ARC 'TREE\\'@ZOK_THREADS=8 \"$zok\" x ARC"
  "zok /m2 /u2 ($cores threads)@arc.zok@\"$zok\" a /r /u2 ARC 'TREE\\'@\"$zok\" x ARC"
  "zip -6@arc.zip@$p zip -r -q -6 arc.zip tree@$p unzip -q arc.zip"
  "tar+gzip -6@arc.tgz@$p tar -cf - tree | $p gzip -6 > arc.tgz@$p gzip -dc arc.tgz | $p tar -xf -"
  "tar+pigz -6 ($cores cores)@arc.tgz@tar -cf - tree | pigz -6 > arc.tgz@pigz -dc arc.tgz | tar -xf -"
  "tar+zstd -3@arc.tzst@$p tar -cf - tree | $p zstd -q -3 -T1 > arc.tzst@$p zstd -q -dc arc.tzst | $p tar -xf -"
  "tar+zstd -3 ($cores cores)@arc.tzst@tar -cf - tree | zstd -q -3 -T0 > arc.tzst@zstd -q -dc arc.tzst | tar -xf -"
)

echo "archiver benchmark: $(date -u '+%Y-%m-%d %H:%M UTC'), $cores CPUs, pinned to: $cpu, best of $reps"
for tree in corpus small; do
  [[ $tree =~ $only ]] || continue
  src=$work/src/$tree
  files=$(find "$src/tree" -type f | wc -l)
  bytes=$(du -sb "$src/tree" | cut -f1)
  printf '\n%s tree: %d files, %d bytes\n' "$tree" "$files" "$bytes"
  printf '  %-26s %10s %10s %12s %8s %8s\n' tool "create s" "extract s" "archive B" "c/zok" "x/zok"
  zc="" zx=""
  for entry in "${peers[@]}"; do
    IFS='@' read -r name file create extract <<< "$entry"
    keep=$work/keep && rm -rf "$keep" && mkdir -p "$keep"
    ct=$(best "cp -a '$src/tree' . && $create && mv $file '$keep/' && rm -rf tree")
    xt=$(best "ln '$keep/$file' $file && $extract")
    # The last extraction is still in $work/run: compare it with the tree.
    if diff -r "$src/tree" "$work/run/tree" > /dev/null 2>&1; then ok=""; else ok="  EXTRACTION DIFFERS"; fi
    size=$(stat -c %s "$keep/$file")
    [ -z "$zc" ] && { zc=$ct; zx=$xt; }
    printf '  %-26s %10s %10s %12d %8.2f %8.2f%s\n' "$name" "$ct" "$xt" "$size" \
      "$(awk "BEGIN{print $ct / $zc}")" "$(awk "BEGIN{print $xt / $zx}")" "$ok"
  done
done
echo
echo "c/zok, x/zok: the tool's create and extract time as a multiple of zok /m2's on one core (above 1: zok is faster)."
