#!/bin/sh
# Instructions per audio block through bridgeplug and with the same LADSPA
# descriptor driven directly, counted by callgrind inside the one-block
# functions of bridge_bench (set-up and the first block are not counted).
#
#   bench/bridge/callgrind.sh [path/to/bridge_bench]
#
# BLOCKS (default 200) blocks per run. Prints, per subject and block size,
# the instructions per block of each variant and what the bridge adds.
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BENCH=${1:-$ROOT/build/ci/bench/bridge/bridge_bench}
BLOCKS=${BLOCKS:-200}
if [ ! -x "$BENCH" ]; then
  echo "no bridge_bench at $BENCH; pass its path" >&2
  exit 2
fi
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }

OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

# Instructions collected inside kbench_<variant>_block over BLOCKS blocks.
count() {
  file="$OUT/$1-$2-$3.out"
  valgrind --tool=callgrind --callgrind-out-file="$file" --toggle-collect="kbench_$2_block" \
    "$BENCH" --subject="$1" --variant="$2" --block-size="$3" --blocks="$BLOCKS" \
    >"$OUT/log" 2>&1 || { cat "$OUT/log" >&2; exit 1; }
  sed -n 's/^totals: *//p' "$file"
}

printf '%-9s %6s %14s %14s %10s %7s\n' subject block "bridge Ir/blk" "direct Ir/blk" "added" ratio
for subject in amp_mono plate; do
  for size in 1 16 64 256 1024; do
    bridge=$(count "$subject" bridge "$size")
    direct=$(count "$subject" direct "$size")
    awk -v s="$subject" -v n="$size" -v b="$bridge" -v d="$direct" -v k="$BLOCKS" 'BEGIN {
      printf "%-9s %6d %14.1f %14.1f %10.1f %7.4f\n", s, n, b / k, d / k, (b - d) / k, b / d }'
  done
done
