#!/usr/bin/env bash
# bench/codec/run.sh [CODEC_TOOL]
#
# Prints, for each file of the benchmark corpus and for the whole corpus as
# one stream, the ratio (compressed / original) and the compress and
# decompress speed (MB/s, 10^6 bytes of original per second) of every codec
# method beside gzip, libdeflate-gzip and zstd. Whole process against whole
# process, all single-threaded, best of $REPS runs (default 3), every round
# trip checked. Judges nothing: the goal lines only print the ratios.
#
# Environment: CORPUS_DIR (default /tmp/zok-codec-corpus), REPS, ONLY (a
# regular expression of codec names to run, e.g. 'm[0-3]|gzip'), CPU
# (default 2): the core every run is pinned to with taskset (CPU=none: no
# pinning).
set -u
here=$(cd "$(dirname "$0")" && pwd)
tool=${1:-$here/../../build/bench/codec/codec_tool}
shared=$here/../../../shared
corpus=${CORPUS_DIR:-/tmp/zok-codec-corpus}
reps=${REPS:-3}
only=${ONLY:-.}
cpu=${CPU:-2}

if [ ! -x "$shared/corpus.sh" ]; then
  echo "run.sh: skipped: $shared/corpus.sh is absent (the benchmark corpus comes from there)"
  exit 0
fi
[ -x "$tool" ] || { echo "run.sh: no codec_tool at $tool (build target codec_tool)" >&2; exit 2; }
pin=""
[ "$cpu" != none ] && pin="taskset -c $cpu"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$shared/corpus.sh" "$corpus" > "$work/corpus.log"
case $? in
  0) ;;
  3) echo "note: corpus built but differs from the recorded anchors:"; cat "$work/corpus.log" ;;
  *) cat "$work/corpus.log"; echo "run.sh: skipped: corpus not available"; exit 0 ;;
esac
files="prose.txt headers.h gdb.elf python.py man.roff changelog.md deflated.gz"
cat $(for f in $files; do printf '%s/%s ' "$corpus" "$f"; done) > "$work/whole-corpus"

# name | compress command | decompress command
codecs=(
  "m0|$tool c 0|$tool d"
  "m1|$tool c 1|$tool d"
  "m2|$tool c 2|$tool d"
  "m3|$tool c 3|$tool d"
  "gzip-1|gzip -1 -c|gzip -d -c"
  "gzip-6|gzip -6 -c|gzip -d -c"
  "gzip-9|gzip -9 -c|gzip -d -c"
  "ldgz-1|libdeflate-gzip -1 -c|libdeflate-gzip -d -c"
  "ldgz-6|libdeflate-gzip -6 -c|libdeflate-gzip -d -c"
  "ldgz-9|libdeflate-gzip -9 -c|libdeflate-gzip -d -c"
  "ldgz-12|libdeflate-gzip -12 -c|libdeflate-gzip -d -c"
  "zstd-1|zstd -1 -T1 -q -c|zstd -d -q -c"
  "zstd-3|zstd -3 -T1 -q -c|zstd -d -q -c"
  "zstd-19|zstd -19 -T1 -q -c|zstd -d -q -c"
)

# best_time CMD IN OUT: the shortest wall time of $reps runs, in seconds.
best_time() {
  local cmd=$1 in=$2 out=$3 best="" t i
  for ((i = 0; i < reps; i++)); do
    t=$( { TIMEFORMAT=%R; time $pin $cmd < "$in" > "$out"; } 2>&1 )
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  # 1 ms resolution: never divide by zero.
  awk "BEGIN{print ($best < 0.001) ? 0.001 : $best}"
}

declare -A RATIO CSPEED DSPEED
measure() {  # measure FILE LABEL
  local file=$1 label=$2 size entry name ccmd dcmd ct dt csize
  size=$(stat -c %s "$file")
  printf '\n%s (%d bytes)\n' "$label" "$size"
  printf '  %-8s %8s %12s %12s\n' codec ratio "comp MB/s" "decomp MB/s"
  for entry in "${codecs[@]}"; do
    IFS='|' read -r name ccmd dcmd <<< "$entry"
    [[ $name =~ $only ]] || continue
    ct=$(best_time "$ccmd" "$file" "$work/packed")
    dt=$(best_time "$dcmd" "$work/packed" "$work/unpacked")
    if ! cmp -s "$file" "$work/unpacked"; then echo "  $name: ROUND TRIP FAILED"; continue; fi
    csize=$(stat -c %s "$work/packed")
    RATIO[$label,$name]=$(awk "BEGIN{printf \"%.4f\", $csize / $size}")
    CSPEED[$label,$name]=$(awk "BEGIN{printf \"%.1f\", $size / $ct / 1e6}")
    DSPEED[$label,$name]=$(awk "BEGIN{printf \"%.1f\", $size / $dt / 1e6}")
    printf '  %-8s %8s %12s %12s\n' "$name" "${RATIO[$label,$name]}" "${CSPEED[$label,$name]}" "${DSPEED[$label,$name]}"
  done
}

echo "codec benchmark: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, pinned to: $cpu, best of $reps"
for f in $files; do measure "$corpus/$f" "$f"; done
measure "$work/whole-corpus" "whole corpus"

# Peak memory of one process over the whole corpus (kB, includes the program).
echo
echo "peak resident memory, whole corpus (kB): compress / decompress"
for entry in "${codecs[@]}"; do
  IFS='|' read -r name ccmd dcmd <<< "$entry"
  [[ $name =~ $only ]] || continue
  cm=$( { /usr/bin/time -f %M $pin $ccmd < "$work/whole-corpus" > "$work/packed"; } 2>&1 )
  dm=$( { /usr/bin/time -f %M $pin $dcmd < "$work/packed" > /dev/null; } 2>&1 )
  printf '  %-8s %8s / %s\n' "$name" "$cm" "$dm"
done

ratio_of() {  # ratio_of A B TABLE: A / B of the whole-corpus figures
  local -n t=$3
  local a=${t["whole corpus,$1"]:-} b=${t["whole corpus,$2"]:-}
  if [ -z "$a" ] || [ -z "$b" ]; then echo "n/a"; else awk "BEGIN{printf \"%.2f\", $a / $b}"; fi
}
echo
echo "whole corpus, zok's compress and decompress speed as a multiple of each peer's:"
printf '  %-8s' ""
peers="gzip-1 gzip-6 gzip-9 ldgz-1 ldgz-6 ldgz-9 zstd-1 zstd-3"
for b in $peers; do printf ' %7s' "$b"; done
echo
for m in m0 m1 m2 m3; do
  [[ $m =~ $only ]] || continue
  printf '  %-8s' "$m c"
  for b in $peers; do printf ' %7s' "$(ratio_of $m $b CSPEED)"; done
  echo
  printf '  %-8s' "$m d"
  for b in $peers; do printf ' %7s' "$(ratio_of $m $b DSPEED)"; done
  echo
done
echo
echo "goals (whole corpus, same run):"
echo "  m2 (/m2, the default) compress / ldgz-6: $(ratio_of m2 ldgz-6 CSPEED)   (aim: 1)"
echo "  m0 (/m1) compress / ldgz-9:            $(ratio_of m0 ldgz-9 CSPEED)   (goal >= 1)"
echo "  m3 (/m3) compress / ldgz-1:            $(ratio_of m3 ldgz-1 CSPEED)"
for m in m0 m1 m2 m3; do
  echo "  $m decompress / ldgz-6 -d:        $(ratio_of $m ldgz-6 DSPEED)"
done
