# shellcheck shell=bash disable=SC2034,SC2154
# Shared by gui-trial.sh and gui-look.sh (sourced, not run): a fresh
# temporary HOME for Ardour, a virtual display and a JACK server of their
# own, and the steps a user takes to open a session's plug-in editor.
# Needs $work (a fresh temporary folder) and $here (this folder).

# HOME, display and JACK server; they are stopped when the shell exits.
gui_start() {
  export HOME=$work/home QV_FOLDER_ROOT=$work/qvroot JACK_DEFAULT_SERVER=qv$$
  unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
  local conf=$HOME/.config/ardour7
  mkdir -p "$conf/scripts" "$QV_FOLDER_ROOT"
  cp "$here/qv_test_notes.lua" "$conf/scripts/"
  # A user who has been through the first-run wizard and asked not to see the memory warning again.
  touch "$conf/.a7"
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<instant>\n  <no-memory-warning/>\n</instant>\n' > "$conf/instant.xml"
  gui_pids=()
  trap 'kill "${gui_pids[@]}" 2> /dev/null; wait 2> /dev/null' EXIT
  export DISPLAY=:$((100 + $$ % 800))
  Xvfb "$DISPLAY" -screen 0 1600x1000x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
  gui_pids+=($!)
  jackd -d dummy -r 48000 -p 256 > "$work/jack.log" 2>&1 &
  gui_pids+=($!)
  sleep 2
  ardour7-lua "$here/warmup.lua" > "$work/warmup.log" 2>&1
}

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

# Opens session $1 (its track "Fx"; $2 yes when a note generator comes first
# in the strip) in Ardour's GUI and its plug-in's editor from the mixer strip,
# the title of which must match $3. Sets gui (the host's process), main and
# editor (windows). The host's log goes to $4.log. On failure the screen goes
# to $4-start.png or $4-mixer.png, a line naming $5 says why, the host is
# stopped, and the return value is 1.
gui_open_editor() {
  ardour "$1/t.ardour" > "$4.log" 2>&1 &
  gui=$!
  # The audio setup: JACK as the audio system, then "Connect to JACK" (the
  # dialog sits in the middle of the screen; a user clicks the same places).
  if window "Audio/MIDI Setup" 60 > /dev/null; then
    sleep 2
    xdotool mousemove 806 358 click 1
    sleep 1
    xdotool mousemove 760 380 click 1
    sleep 2
    xdotool mousemove 1086 659 click 1
  fi
  if ! main=$(window "^t - Ardour" 90); then
    import -window root "$4-start.png"
    echo "  $5: Ardour's window did not open (log: $4.log, screen: $4-start.png)"
    kill $gui 2> /dev/null; wait $gui; return 1
  fi
  sleep 3
  # The mixer (its button at the top right), and a double click on the plug-in
  # in the track's strip.
  xdotool mousemove 1326 71 click 1
  sleep 3
  local row=214
  [ "$2" = yes ] && row=236
  xdotool mousemove 334 $row click --repeat 2 --delay 80 1
  if ! editor=$(window "$3" 30); then
    import -window root "$4-mixer.png"
    echo "  $5: the editor did not open (screen: $4-mixer.png)"
    kill $gui 2> /dev/null; wait $gui; return 1
  fi
  sleep 3
}
