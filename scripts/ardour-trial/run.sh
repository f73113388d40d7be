#!/bin/bash
# Manual trial of the installed plug-ins in Debian's Ardour 7 (package
# "ardour"), headless: the host's own scanner must accept each edition, and
# ardour7-lua (dummy audio backend) instantiates it, runs a fixed test signal
# (and notes for the instrument) through it with one parameter automated and
# one changed, saves the session, reloads it and renders again; the first
# render before saving and the render after reloading must be identical.
# Then, with a MIDI assignment file that maps controller 21 to "Output"
# written before the host starts, a MIDI source in front of the edition plays
# that controller while the transport rolls: the host's own value of Output,
# read through its Lua, must follow, in a new session and after reopening it.
#
#   scripts/ardour-trial/run.sh vst2 DIR   # DIR holds Vellumcrest.so, VellumcrestR9.so, VellumcrestKT.so
#   scripts/ardour-trial/run.sh vst3 DIR   # DIR holds the one bundle Vellumcrest.vst3
#
# The parameters are found by the names the host shows; the script checks that
# changing one changes exactly that one. It fails (exit 1) when a scanner
# refuses an edition, the VST3 bundle does not list each edition exactly once,
# a session step fails, a render is silent, a render after the reload
# differs from the first, or the host's value does not follow the controller.
# A step fails when its done line (SAVED, LOADED, LEARNED) is missing, and
# also when the host dies after it: a crash while the host unloads the
# plug-in or exits (a fatal signal in the step's log, or an exit status
# above 128) is a failure like any other.
#
# The host is the ardour7-lua found on PATH, its scanners those in
# QV_TRIAL_HOST_LIB (default /usr/lib/ardour7): the script's own tests put
# stand-ins there.
#
# Everything (Ardour's configuration and caches, sessions, the plug-in's own
# folders) goes to a fresh temporary HOME; nothing in the real home changes.
#
# Should the host die, its log keeps what is needed to tell whose fault it is:
# the host's output is line-buffered (Lua's prints would otherwise sit in a
# full stdio buffer and be lost with the process), each step runs under gdb in
# batch mode (when gdb is installed; --host-trial installs it), which on a
# fatal signal writes a backtrace of every thread into that step's log, and
# the script then prints that log's end and the backtraces.
set -u
format=${1:?vst2 or vst3}
dir=$(cd "${2:?install folder}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/qv-ardour-trial.XXXXXX")
export HOME=$work/home QV_FOLDER_ROOT=$work/qvroot
# The XDG folders would otherwise still name the caller's configuration and data.
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
mkdir -p "$HOME/.config/ardour7/scripts" "$QV_FOLDER_ROOT" "$work/empty"
cp "$here/qv_test_notes.lua" "$here/qv_test_controller.lua" "$HOME/.config/ardour7/scripts/"
support=$QV_FOLDER_ROOT/tessik/Support
mkdir -p "$support"
lib=${QV_TRIAL_HOST_LIB:-/usr/lib/ardour7}
if [ "$format" = vst2 ]; then
  export LXVST_PATH=$dir VST3_PATH=$work/empty; type=LXVST
else
  export LXVST_PATH=$work/empty VST3_PATH=$dir; type=VST3
fi
# gdb is used only where it can trace a program here (a container may forbid it).
use_gdb=no
if command -v gdb > /dev/null; then
  gdb -q -nx -batch -return-child-result -ex run --args /bin/sh -c 'exit 7' > /dev/null 2>&1
  if [ $? -eq 7 ]; then
    use_gdb=yes
  else
    echo "gdb cannot run the host here: a crash will leave no backtrace"
  fi
fi

# host LOG STEP SCRIPT: runs the host on a Lua script, its output (and, on a
# fatal signal, the backtrace of every thread) in LOG, whose first line names
# the step. Fails (status 1) when the host died: a fatal signal in the log
# (gdb's report of it) or an exit status above 128 (a signal's death without
# gdb, gdb's own status after one, or the kill of a host that hung).
host() {
  local log=$1 step=$2
  shift 2
  echo "trial step: $format $step" > "$log"
  if [ $use_gdb = yes ]; then
    # The wrapper script execs the host; gdb follows the exec. Address-space
    # randomisation stays on, as in a run without gdb.
    timeout -k 10 300 stdbuf -oL -eL gdb -q -nx -batch -return-child-result \
      -ex 'set pagination off' -ex 'set disable-randomization off' \
      -ex 'set print thread-events off' -ex 'set print inferior-events off' \
      -ex 'handle SIGPIPE SIGUSR1 SIGUSR2 nostop noprint pass' \
      -ex run -ex 'echo \ntrial: every thread where the host stopped (none when it exited)\n' \
      -ex 'thread apply all bt' \
      --args /bin/sh "$(command -v ardour7-lua)" "$@" >> "$log" 2>&1
  else
    timeout -k 10 300 stdbuf -oL -eL ardour7-lua "$@" >> "$log" 2>&1
  fi
  local rc=$?
  if grep -q '^Thread .* received signal\|^Program received signal\|^Program terminated with signal' "$log"; then
    echo "  $format $step: the host died; the end of its log and its backtraces:"
    grep -B 30 -m 1 'received signal\|terminated with signal' "$log" | sed 's/^/    | /'
    sed -n '/received signal\|terminated with signal/,$p' "$log" | sed -e '1d' -e '/^$/d' -e 's/^/    /' | head -600
    return 1
  fi
  if [ $rc -eq 137 ]; then
    echo "  $format $step: the host did not end within 300 s and was killed"
    return 1
  fi
  if [ $rc -gt 128 ]; then
    if [ $use_gdb = no ]; then
      echo "  $format $step: the host died on signal $((rc - 128)) (install gdb for its backtrace)"
    else
      echo "  $format $step: the host ended with status $rc"
    fi
    return 1
  fi
  return 0
}

failed=0
# The search paths from the environment are stored on the first run and used from the next.
host "$work/warmup.log" warmup "$here/warmup.lua" || failed=1

# edition  automated-parameter  changed-parameter  value  notes
# (parameter names as the host shows them, "_" for a space; the value is a fraction of the
# control's range, which is 0 .. 1 in VST2 and the plain range in VST3)
editions="Vellumcrest Output Active_SVF1 1.0 no
VellumcrestR9 Output Gain_Scale 0.3 no
VellumcrestKT Output Cutoff 0.2 yes"
while read -r ed auto fixed value notes; do
  if [ "$format" = vst2 ]; then
    LD_LIBRARY_PATH=$lib "$lib/ardour-vst-scanner" -f "$dir/$ed.so" > "$work/scan-$ed.log" 2>&1
    found=$(grep -c 'Found Plugin' "$work/scan-$ed.log")
  else
    # One bundle lists all three editions: each must appear exactly once.
    [ -f "$work/scan-vst3.log" ] ||
      LD_LIBRARY_PATH=$lib "$lib/ardour-vst3-scanner" -f "$dir/Vellumcrest.vst3" > "$work/scan-vst3.log" 2>&1
    found=$(grep -cx "\[Info\]: Found Plugin: $ed" "$work/scan-vst3.log")
  fi
  sess=$work/sess-$ed
  same=yes
  follows=yes
  clean=yes
  for phase in save load learn; do
    dest=$sess
    if [ "$phase" = learn ]; then
      # The learned assignment is in place before the host loads the edition
      # (channel 0: any channel).
      printf '// Global MidiCC Map\n\n\n0:21=main:CcOp, normal, 0, Continuous7bit, No //Main Loop Circuit:Output\n' \
        > "$support/com.tessik.$ed.midiassign.txt"
      dest=$work/learn-$ed
    fi
    sed -e "s|@DIR@|$dest|g" -e "s|@NAME@|$ed|g" -e "s|@TYPE@|$type|g" -e "s|@AUTO@|${auto//_/ }|g" \
        -e "s|@FIXED@|${fixed//_/ }|g" -e "s|@FIXEDVALUE@|$value|g" -e "s|@NOTES@|$notes|g" -e "s|@LEARNED@|Output|g" \
        "$here/$phase.lua.in" > "$work/$phase-$ed.lua"
    host "$work/$phase-$ed.log" "$ed $phase" "$work/$phase-$ed.lua" || clean=no
    grep -E '^(PLUGIN|AUTOMAT|SAVED|LOADED|LEARN)|Error: .*lua' "$work/$phase-$ed.log" | sed "s/^/  $ed $phase: /"
    case $phase in save) done_line=SAVED ;; load) done_line=LOADED ;; learn) done_line=LEARNED ;; esac
    if ! grep -q "^$done_line" "$work/$phase-$ed.log"; then
      echo "  $ed $phase: failed (log: $work/$phase-$ed.log)"
      if [ "$phase" = learn ]; then follows=no; else same=no; fi
    fi
  done
  audio=$sess/interchange/sess-$ed/audiofiles
  result="scanner found $found"
  for c in L R; do
    out=$(python3 "$here/compare_wav.py" "$audio/outA%$c.wav" "$audio/outC%$c.wav" 2>&1)
    echo "  $ed channel $c, first render vs render after reload: $out"
    case "$out" in *"identical True"*) ;; *) same=no ;; esac
    # A silent render would compare equal trivially: the edition must play (peak above -60 dBFS).
    peak=$(sed -n 's/.* peak \([0-9.]*\) .*/\1/p' <<< "$out")
    if [ -z "$peak" ] || awk -v p="$peak" 'BEGIN { exit !(p < 0.001) }'; then
      echo "  $ed channel $c: silent (peak ${peak:-none})"
      same=no
    fi
  done
  [ "$found" -eq 1 ] && [ "$same" = yes ] && [ "$follows" = yes ] && [ "$clean" = yes ] || failed=1
  echo "$format $ed: $result, plays and identical after reload: $same, host value follows a learned controller: $follows, host ended cleanly after every step: $clean"
done <<< "$editions"
echo "logs and sessions: $work"
exit $failed
