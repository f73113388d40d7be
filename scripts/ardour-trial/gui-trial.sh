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
export HOME=$work/home QV_FOLDER_ROOT=$work/qvroot JACK_DEFAULT_SERVER=qvtrial$$
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
conf=$HOME/.config/ardour7
mkdir -p "$conf/scripts" "$QV_FOLDER_ROOT" "$work/empty"
cp "$here/qv_test_notes.lua" "$conf/scripts/"
# A user who has been through the first-run wizard and asked not to see the memory warning again.
touch "$conf/.a7"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<instant>\n  <no-memory-warning/>\n</instant>\n' > "$conf/instant.xml"
lib=/usr/lib/ardour7
if [ "$format" = vst2 ]; then
  export LXVST_PATH=$dir VST3_PATH=$work/empty; type=LXVST; 
else
  export LXVST_PATH=$work/empty VST3_PATH=$dir; type=VST3; 
fi

pids=()
cleanup() { kill "${pids[@]}" 2> /dev/null; wait 2> /dev/null; }
trap cleanup EXIT
display=:$((100 + $$ % 800))
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
jackd -d dummy -r 48000 -p 256 > "$work/jack.log" 2>&1 &
pids+=($!)
sleep 2
ardour7-lua "$here/warmup.lua" > "$work/warmup.log" 2>&1
if [ "$format" = vst2 ]; then
  for f in "$dir"/*.so; do LD_LIBRARY_PATH=$lib "$lib/ardour-vst-scanner" -f "$f" > /dev/null 2>&1; done
else
  LD_LIBRARY_PATH=$lib "$lib/ardour-vst3-scanner" -f "$dir/Vellumcrest.vst3" > /dev/null 2>&1
fi

# The window whose name matches, once it is mapped (waits up to $2 seconds).
window() {
  local w
  for _ in $(seq "$2"); do
    w=$(xdotool search --onlyvisible --name "$1" 2> /dev/null | head -1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 1
  done
  return 1
}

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

  ardour "$sess/t.ardour" > "$work/gui-$ed.log" 2>&1 &
  gui=$!
  # The audio setup: JACK as the audio system, then "Connect to JACK" (the
  # dialog sits in the middle of the screen; a user clicks the same places).
  if setup=$(window "Audio/MIDI Setup" 60); then
    sleep 2
    xdotool mousemove 806 358 click 1
    sleep 1
    xdotool mousemove 760 380 click 1
    sleep 2
    xdotool mousemove 1086 659 click 1
  fi
  if ! main=$(window "^t - Ardour" 90); then
    import -window root "$work/start-$ed.png"
    echo "  $ed: Ardour's window did not open (log: $work/gui-$ed.log, screen: $work/start-$ed.png)"
    failed=1; kill $gui; wait $gui; continue
  fi
  sleep 3
  # The mixer (its button at the top right), and a double click on the plug-in
  # in the track's strip.
  xdotool mousemove 1326 71 click 1
  sleep 3
  # The instrument's strip lists the note generator first.
  row=214; [ "$notes" = yes ] && row=236
  xdotool mousemove 334 $row click --repeat 2 --delay 80 1
  editor=$(window "^Fx: $ed( |\$)" 30)
  if [ -z "$editor" ]; then
    import -window root "$work/mixer-$ed.png"
    echo "  $ed: the editor did not open (screen: $work/mixer-$ed.png)"
    failed=1; kill $gui; wait $gui; continue
  fi
  sleep 3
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
