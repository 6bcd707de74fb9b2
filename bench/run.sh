#!/usr/bin/env bash
# bench/run.sh [BUILD_DIR]
#
# Builds zok and the codec's benchmark tools (Release-like, into BUILD_DIR,
# default build-bench beside the sources), then runs the codec benchmark
# (codec/run.sh: every method beside gzip, libdeflate-gzip and zstd on the
# 50 MiB corpus) and the archiver benchmark (zok/archive.sh: zok a and x
# beside zip/unzip and tar with gzip, pigz and zstd on the corpus tree and
# on 25,000 small files). Prints their tables. Judges nothing; skips with a
# message when the shared corpus script is absent.
#
# Environment: passed on to both scripts (REPS, CPU, ONLY, CORPUS_DIR).
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build-bench}
if [ ! -x "$root/../shared/corpus.sh" ]; then
  echo "bench/run.sh: skipped: $root/../shared/corpus.sh is absent (the benchmark corpus comes from there)"
  exit 0
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null || exit 2
ninja -C "$build" -j 8 zok codec_tool codec_speed > /dev/null || exit 2
"$here/codec/run.sh" "$build/bench/codec/codec_tool"
echo
"$here/zok/archive.sh" "$build/zok/zok"
