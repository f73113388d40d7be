#!/bin/bash
# Trial of each edition's editor inside Debian's Ardour 7 GUI, as a user
# would: a session with a test signal through the edition (and notes for the
# instrument) is made headless and bounced; Ardour's GUI opens it on a virtual
# display (Xvfb) against a JACK server with its dummy driver, the mixer strip's
# plug-in is double-clicked to open our editor, one of its knobs is dragged down
# with the mouse, and the session is saved; bounced again headless, the sound
# must differ from the first bounce. A screenshot of each open editor is kept.
#
#   scripts/ardour-trial/gui-trial.sh vst2 DIR   # DIR holds Vellumcrest.so, VellumcrestR9.so, VellumcrestKT.so
#   scripts/ardour-trial/gui-trial.sh vst3 DIR   # DIR holds the bundle Vellumcrest.vst3
#
# Needs xvfb, xdotool, x11-utils, imagemagick, jackd2 and the snapshot command
# (build/tools/qv_snapshot/qv_snapshot, or QV_SNAPSHOT=path) to find the knobs.
# QV_TRIAL_EDITIONS=<regular expression> picks editions by name.
# Everything goes to a fresh temporary HOME; exit 1 when an editor did not
# open or a drag did not change the sound.
set -u
format=${1:?vst2 or vst3}
dir=$(cd "${2:?install folder}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
snapshot=${QV_SNAPSHOT:-$root/build/tools/qv_snapshot/qv_snapshot}
work=$(mktemp -d "${TMPDIR:-/tmp}/qv-gui-trial.XXXXXX")
mkdir -p "$work/empty"
lib=/usr/lib/ardour7
if [ "$format" = vst2 ]; then
  export LXVST_PATH=$dir VST3_PATH=$work/empty; type=LXVST; 
else
  export LXVST_PATH=$work/empty VST3_PATH=$dir; type=VST3; 
fi

# shellcheck source=scripts/ardour-trial/gui-common.sh
. "$here/gui-common.sh"
gui_start
if [ "$format" = vst2 ]; then
  for f in "$dir"/*.so; do LD_LIBRARY_PATH=$lib "$lib/ardour-vst-scanner" -f "$f" > /dev/null 2>&1; done
else
  LD_LIBRARY_PATH=$lib "$lib/ardour-vst3-scanner" -f "$dir/Vellumcrest.vst3" > /dev/null 2>&1
fi

# edition  code  knob  notes
editions="VellumcrestR9 RID9 OutputKnob no
Vellumcrest QVEQ OutputKnob no
VellumcrestKT DEZE VcfCutKnob yes"
failed=0
while read -r ed code knob notes; do
  sess=$work/sess-$ed
  sed -e "s|@DIR@|$sess|g" -e "s|@NAME@|$ed|g" -e "s|@TYPE@|$type|g" -e "s|@NOTES@|$notes|g" \
      "$here/gui-make.lua.in" > "$work/make-$ed.lua"
  timeout 300 ardour7-lua "$work/make-$ed.lua" > "$work/make-$ed.log" 2>&1
  grep -q '^MADE' "$work/make-$ed.log" || { echo "  $ed: session not made (log: $work/make-$ed.log)"; failed=1; continue; }
  read -r kx ky kw kh < <("$snapshot" --where "$code" "$knob" "$root/skins")
  [ -n "${kh:-}" ] || { echo "  $ed: no knob $knob in the skin"; failed=1; continue; }

  gui_open_editor "$sess" "$notes" "^Fx: $ed( |\$)" "$work/gui-$ed" "$ed" || { failed=1; continue; }
  # Our editor is the plug-in window's child window of the editor's size: its place on the screen.
  read -r ex ey < <(xwininfo -tree -id "$editor" | awk '/^ +0x/ && $NF ~ /^\+[0-9]+\+[0-9]+$/ { split($NF, a, "+"); x = a[2]; y = a[3] } END { print x, y }')
  import -window root "$work/editor-$ed-before.png"
  cx=$(awk -v x="$ex" -v k="$kx" -v w="$kw" 'BEGIN { printf "%d", x + k + w / 2 }')
  cy=$(awk -v y="$ey" -v k="$ky" -v h="$kh" 'BEGIN { printf "%d", y + k + h / 2 }')
  xdotool mousemove "$cx" "$cy" mousedown 1
  for step in 1 2 3 4 5 6 7 8 9 10; do xdotool mousemove "$cx" $((cy + 6 * step)); sleep 0.05; done
  xdotool mouseup 1
  sleep 2
  import -window root "$work/editor-$ed-after.png"
  # The plug-in window may cover the host's menu bar: out of the way, then
  # Session > Save from the menu bar.
  xdotool windowmove "$editor" 600 400
  sleep 1
  # Session > Save from the host's menu bar.
  xdotool mousemove 29 11 click 1
  sleep 1
  xdotool mousemove 41 112 click 1
  sleep 3
  kill $gui; wait $gui 2> /dev/null

  sed -e "s|@DIR@|$sess|g" "$here/gui-check.lua.in" > "$work/check-$ed.lua"
  timeout 300 ardour7-lua "$work/check-$ed.lua" > "$work/check-$ed.log" 2>&1
  audio=$sess/interchange/sess-$ed/audiofiles
  out=$(python3 "$here/compare_wav.py" "$audio/before%L.wav" "$audio/after%L.wav" 2>&1)
  echo "  $ed: knob $knob dragged in the editor at ($cx, $cy); before vs after: $out"
  case "$out" in *"identical False"*) ;; *) failed=1 ;; esac
done <<< "$(grep -E "${QV_TRIAL_EDITIONS:-.}" <<< "$editions")"
echo "screenshots and logs: $work"
exit $failed
