#!/bin/bash
# Average time per 256-frame cycle that Debian's Ardour 7 measures for one
# plug-in on a stereo track (dummy audio backend, 48 kHz, transport rolling,
# five seconds after two of warm-up), in both formats for each edition; the
# instrument plays an eight-note chord. Other plug-ins can be measured beside
# them for comparison:
#
#   scripts/ardour-trial/dsp-load.sh DIR [NAME:TYPE:NOTES ...]
#
# DIR is an install prefix (cmake --install build --prefix DIR); NAME is the
# name Ardour shows, TYPE LXVST or VST3, NOTES yes for an instrument. The
# figures are Ardour's own per-insert statistics (microseconds); they are as
# quiet as the machine is, so run it on an idle one and more than once.
set -u
prefix=$(cd "${1:?install prefix}" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/qv-dsp-load.XXXXXX")
export HOME=$work/home QV_FOLDER_ROOT=$work/qvroot
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
mkdir -p "$HOME/.config/ardour7/scripts" "$QV_FOLDER_ROOT"
cp "$here/qv_test_chord.lua" "$HOME/.config/ardour7/scripts/"
lib=/usr/lib/ardour7
export LXVST_PATH=/usr/lib/vst:/usr/local/lib/vst:$prefix/lib/vst VST3_PATH=/usr/lib/vst3:$prefix/lib/vst3
ardour7-lua "$here/warmup.lua" > "$work/warmup.log" 2>&1
# The host's scanners fill its plug-in cache.
for f in $(find ${LXVST_PATH//:/ } -name '*.so' 2>/dev/null); do
  LD_LIBRARY_PATH=$lib "$lib/ardour-vst-scanner" -f "$f" > /dev/null 2>&1
done
for f in $(find ${VST3_PATH//:/ } -maxdepth 1 -name '*.vst3' 2>/dev/null); do
  LD_LIBRARY_PATH=$lib "$lib/ardour-vst3-scanner" -f "$f" > /dev/null 2>&1
done
runs=(Vellumcrest:VST3:no Vellumcrest:LXVST:no VellumcrestR9:VST3:no VellumcrestR9:LXVST:no
  VellumcrestKT:VST3:yes VellumcrestKT:LXVST:yes "$@")
n=0
for run in "${runs[@]}"; do
  IFS=: read -r name type notes <<< "$run"
  n=$((n + 1))
  sed -e "s|@DIR@|$work/sess$n|g" -e "s|@NAME@|$name|g" -e "s|@TYPE@|$type|g" -e "s|@NOTES@|$notes|g" \
      "$here/dsp-load.lua.in" > "$work/run$n.lua"
  timeout 120 ardour7-lua "$work/run$n.lua" > "$work/run$n.log" 2>&1
  stats=$(awk '$1 == "STATS" && $2 == "true" { printf "avg %.1f  min %s  max %s  dev %.1f", $8, $4, $6, $10 }' "$work/run$n.log")
  printf '%-40s %s\n' "$name ($type)" "${stats:-failed (log: $work/run$n.log)}"
done
