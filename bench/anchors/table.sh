#!/bin/sh
# The performance table: bridgeplug against Debian's native VST2 build and
# the LADSPA build driven directly, for the same DSP, in one run; and for the
# instruments Nekobi and Kars, the DSSI build through bridgeplug against the
# native VST2 build (instrument_bench). Instruction
# rows are counted by callgrind inside anchor_bench's kbench_measured (set-up
# not counted); memory rows come from anchor_bench --memory.
#
#   bench/anchors/table.sh [path/to/anchor_bench]
#
# K_BRIDGEPLUG=path/to/other/bridgeplug.so compares another build (say the
# one before a change) against the same anchors.
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BENCH=${1:-$ROOT/build/ci/bench/anchors/anchor_bench}
REPEAT=${REPEAT:-200}
if [ ! -x "$BENCH" ]; then
  echo "no anchor_bench at $BENCH; pass its path" >&2
  exit 2
fi
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }
for f in /usr/lib/vst/PingPongPan-vst.so /usr/lib/ladspa/PingPongPan-ladspa.so; do
  [ -e "$f" ] || { echo "missing $f: run scripts/install-deps" >&2; exit 2; }
done

OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

# Instructions inside kbench_measured for one counted run.
count() {
  file="$OUT/cg.out"
  valgrind --tool=callgrind --callgrind-out-file="$file" --toggle-collect=kbench_measured \
    "$BENCH" "$@" >"$OUT/log" 2>&1 || { cat "$OUT/log" >&2; exit 1; }
  sed -n 's/^totals: *//p' "$file"
}

per() { awk -v a="$1" -v k="$2" 'BEGIN { printf "%.1f", a / k }'; }

echo "instructions (callgrind)"
printf '%-42s %-12s %10s %10s %10s %9s %6s\n' measure subject bridge native direct bridge-dir "b/n"
for subject in PingPongPan 3BandEQ ZamComp; do
  for form in bridge native direct; do
    b=$(count --count=block --form=$form --subject=$subject --block-size=64 --repeat="$REPEAT")
    c=$(count --count=change --form=$form --subject=$subject --block-size=64 --repeat="$REPEAT")
    # what the DSP does with a new value shows in its next run
    eval "change_$form=\$(per \$((c - b)) \$REPEAT)"
  done
  awk -v s="$subject" -v b="$change_bridge" -v n="$change_native" -v d="$change_direct" 'BEGIN {
    printf "%-42s %-12s %10.1f %10.1f %10.1f %9.1f %6.2f\n", "changed parameter, DSP reacting", s, b, n, d, b - d, b / n }'
  for form in bridge native direct; do
    e=$(count --count=empty --form=$form --subject=$subject --repeat="$REPEAT")
    h=$(count --count=handover --form=$form --subject=$subject --repeat="$REPEAT")
    eval "hand_$form=\$(per \$((h - e)) \$REPEAT)"
  done
  awk -v s="$subject" -v b="$hand_bridge" -v n="$hand_native" -v d="$hand_direct" 'BEGIN {
    printf "%-42s %-12s %10.1f %10.1f %10.1f %9.1f %6.2f\n", "changed parameter, set to value in plug-in", s, b, n, d, b - d, b / n }'
  for size in 1 16 64 256 1024; do
    for form in bridge native direct; do
      eval "block_$form=\$(per \$(count --count=block --form=$form --subject=$subject --block-size=$size --repeat=\$REPEAT) \$REPEAT)"
    done
    awk -v s="$subject" -v z="$size" -v b="$block_bridge" -v n="$block_native" -v d="$block_direct" 'BEGIN {
      printf "%-42s %-12s %10.1f %10.1f %10.1f %9.1f %6.2f\n", "block of " z ", no change", s, b, n, d, b - d, b / n }'
  done
  for form in bridge native direct; do
    eval "life_$form=\$(count --count=lifecycle --form=$form --subject=$subject)"
  done
  awk -v s="$subject" -v b="$life_bridge" -v n="$life_native" -v d="$life_direct" 'BEGIN {
    printf "%-42s %-12s %10d %10d %10d %9d %6.2f\n", "load, open, names and parameters read, unload", s, b, n, d, b - d, b / n }'
done
echo
INSTRUMENTS=${INSTRUMENTS:-$(dirname "$BENCH")/instrument_bench}
if [ -x "$INSTRUMENTS" ] && [ -e /usr/lib/vst/Nekobi-vst.so ] && [ -e /usr/lib/dssi/Nekobi-dssi.so ]; then
  echo "instruments (callgrind): DSSI build through bridgeplug against the native VST2 build"
  printf '%-42s %-12s %10s %10s %9s %6s\n' measure subject bridge native bridge-nat "b/n"
  saved=$BENCH
  BENCH=$INSTRUMENTS
  for subject in Nekobi Kars; do
    for size in 64 256; do
      for form in bridge native; do
        b=$(count --count=block --form=$form --subject=$subject --block-size=$size --repeat="$REPEAT")
        e=$(count --count=events --form=$form --subject=$subject --block-size=$size --repeat="$REPEAT")
        eval "block_$form=\$(per \$b \$REPEAT)"
        # 16 messages a block: 8 notes on and off
        eval "event_$form=\$(per \$((e - b)) \$((REPEAT * 16)))"
      done
      awk -v s="$subject" -v z="$size" -v b="$block_bridge" -v n="$block_native" 'BEGIN {
        printf "%-42s %-12s %10.1f %10.1f %9.1f %6.2f\n", "block of " z ", a note sounding", s, b, n, b - n, b / n }'
      awk -v s="$subject" -v z="$size" -v b="$event_bridge" -v n="$event_native" 'BEGIN {
        printf "%-42s %-12s %10.1f %10.1f %9.1f %6.2f\n", "MIDI message, block of " z, s, b, n, b - n, b / n }'
    done
  done
  BENCH=$saved
  echo
fi
"$BENCH" --memory
