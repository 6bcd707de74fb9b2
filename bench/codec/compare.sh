#!/usr/bin/env bash
# bench/codec/compare.sh OLD_CODEC_TOOL NEW_CODEC_TOOL
#
# Two builds of the codec against each other and beside the peers, whole
# process against whole process on the whole benchmark corpus as one
# stream: each round runs every command once, old and new in turn, all
# pinned to one core; prints the median and the spread (min-max) of
# $ROUNDS rounds (default 5) in MB/s of original bytes, compress and
# decompress. Every stream is checked to decode back; the old and new
# streams must be the same bytes. Judges nothing else.
#
# Environment: CORPUS_DIR (default /tmp/zok-codec-corpus), ROUNDS, CPU
# (default 2), METHODS (default "0 2 3").
set -u
old=${1:?usage: compare.sh OLD_CODEC_TOOL NEW_CODEC_TOOL}
new=${2:?usage: compare.sh OLD_CODEC_TOOL NEW_CODEC_TOOL}
here=$(cd "$(dirname "$0")" && pwd)
shared=$here/../../../shared
corpus=${CORPUS_DIR:-/tmp/zok-codec-corpus}
rounds=${ROUNDS:-5}
cpu=${CPU:-2}
methods=${METHODS:-0 2 3}

if [ ! -x "$shared/corpus.sh" ]; then
  echo "compare.sh: skipped: $shared/corpus.sh is absent (the benchmark corpus comes from there)"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$shared/corpus.sh" "$corpus" > "$work/corpus.log" || { cat "$work/corpus.log"; echo "compare.sh: skipped: no corpus"; exit 0; }
files="prose.txt headers.h gdb.elf python.py man.roff changelog.md deflated.gz"
cat $(for f in $files; do printf '%s/%s ' "$corpus" "$f"; done) > "$work/in"
size=$(stat -c %s "$work/in")

# name | compress command | decompress command
entries=()
for m in $methods; do
  entries+=("old-m$m|$old c $m|$old d" "new-m$m|$new c $m|$new d")
done
entries+=(
  "gzip-6|gzip -6 -c|gzip -d -c"
  "ldgz-1|libdeflate-gzip -1 -c|libdeflate-gzip -d -c"
  "ldgz-6|libdeflate-gzip -6 -c|libdeflate-gzip -d -c"
  "ldgz-9|libdeflate-gzip -9 -c|libdeflate-gzip -d -c"
  "zstd-3|zstd -3 -T1 -q -c|zstd -d -q -c"
)

seconds() {  # seconds CMD IN OUT
  local t
  t=$( { TIMEFORMAT=%R; time taskset -c "$cpu" $1 < "$2" > "$3"; } 2>&1 )
  awk "BEGIN{print ($t < 0.001) ? 0.001 : $t}"
}

declare -A C D
for ((r = 0; r < rounds; r++)); do
  for e in "${entries[@]}"; do
    IFS='|' read -r name cc dc <<< "$e"
    C[$name]+="$(seconds "$cc" "$work/in" "$work/$name.packed") "
    D[$name]+="$(seconds "$dc" "$work/$name.packed" "$work/out") "
    cmp -s "$work/in" "$work/out" || echo "$name: ROUND TRIP FAILED"
  done
done
for m in $methods; do
  cmp -s "$work/old-m$m.packed" "$work/new-m$m.packed" || echo "m$m: old and new streams differ"
done

stats() {  # stats "t1 t2 ...": median MB/s (min-max)
  printf '%s\n' $1 | awk -v s="$size" '{print s / $1 / 1e6}' | sort -g |
    awk '{v[NR] = $1} END {printf "%7.1f (%.1f-%.1f)", v[int((NR + 1) / 2)], v[1], v[NR]}'
}
echo "codec A/B: $(date -u '+%Y-%m-%d %H:%M UTC'), $size bytes, core $cpu, $rounds rounds, MB/s median (min-max)"
printf '  %-8s %8s %-26s %-26s\n' codec ratio compress decompress
for e in "${entries[@]}"; do
  IFS='|' read -r name cc dc <<< "$e"
  ratio=$(awk "BEGIN{printf \"%.4f\", $(stat -c %s "$work/$name.packed") / $size}")
  printf '  %-8s %8s %-26s %-26s\n' "$name" "$ratio" "$(stats "${C[$name]}")" "$(stats "${D[$name]}")"
done
