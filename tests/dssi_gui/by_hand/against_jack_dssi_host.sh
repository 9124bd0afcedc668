#!/bin/sh
# By hand, not in CI: runs the scripted GUI under jack-dssi-host, the DSSI
# reference host, so that what the tests hold the bridge to is what a real
# DSSI host does. Needs jackd (jackd2, dummy driver) and dssi-host-jack; on
# a machine without /dev/snd/seq the sequencer calls are stood in for.
#   against_jack_dssi_host.sh <build dir> <plug-in library> '<script>'
# e.g. against_jack_dssi_host.sh build/dev /usr/lib/dssi/hexter.so \
#        'update;wait show;control 1 0.9;other control 2 0.5;update;sleep 300;exiting'
# The GUI's log (every message it got, in order) is printed at the end.
set -e
BUILD=$(cd "$1" && pwd); LIBRARY=$2; SCRIPT=$3
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d); trap 'kill $JACKD 2>/dev/null; rm -rf "$WORK"' EXIT
gcc -shared -fPIC -O2 -o "$WORK/seq_stand_in.so" "$HERE/seq_stand_in.c"
PRELOAD=""; [ -e /dev/snd/seq ] || PRELOAD="$WORK/seq_stand_in.so"
jack_lsp >/dev/null 2>&1 || { jackd -r -d dummy -r 44100 -p 256 >"$WORK/jackd.log" 2>&1 & JACKD=$!; sleep 2; }
# The library in a directory of its own, the scripted GUI as its GUI
# (under the library's name, which every label of it falls back to).
BASE=$(basename "$LIBRARY" .so)
mkdir -p "$WORK/dssi/$BASE"
cp "$LIBRARY" "$WORK/dssi/"
ln -s "$BUILD/tests/dssi_gui/scripted_dssi_gui" "$WORK/dssi/$BASE/${BASE}_scripted"
K_GUI_LOG="$WORK/gui.log" K_GUI_SCRIPT="$SCRIPT" DSSI_PATH="$WORK/dssi" LD_PRELOAD="$PRELOAD" \
  timeout 10 jack-dssi-host "$BASE.so" >"$WORK/host.log" 2>&1 || true
grep -v '^$' "$WORK/host.log" | sed 's/^/host: /'
sed 's/^/gui:  /' "$WORK/gui.log"
