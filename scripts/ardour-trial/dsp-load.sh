#!/bin/bash
# Time per 256-frame cycle that Debian's Ardour 7 measures for each plug-in
# insert (dummy audio backend, 48 kHz, transport rolling, five seconds after
# two of warm-up): every edition in both formats and the peer plug-ins, each
# on its own stereo track of one session, so that all of them see the same
# host and the same load. The instruments play an eight-note chord. The
# session is made and measured ROUNDS times (3 unless QV_DSP_ROUNDS says
# otherwise); the table gives each insert's median over the rounds of
# Ardour's per-insert average, and its smallest and largest.
#
#   scripts/ardour-trial/dsp-load.sh DIR [NAME:TYPE:NOTES ...]
#   scripts/ardour-trial/dsp-load.sh --install-peers DIR [...]
#
# DIR is an install prefix (cmake --install build --prefix DIR). The peers
# come from Debian (zam-plugins, lsp-plugins-vst, amsynth); those installed
# are measured, the others are named as missing. --install-peers installs
# them first with apt-get (root). More plug-ins can be named: NAME as Ardour
# shows it, TYPE LXVST, VST3 or LV2, NOTES yes for an instrument. The figures
# are only as steady as the machine is idle; the load average is printed
# with them.
set -u
if [ "${1:-}" = "--install-peers" ]; then
  shift
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends zam-plugins lsp-plugins-vst amsynth ||
    exit 1
fi
prefix=$(cd "${1:?install prefix}" && pwd)
shift
rounds=${QV_DSP_ROUNDS:-3}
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
  VellumcrestKT:VST3:yes VellumcrestKT:LXVST:yes)
# The peers, by the file each package installs.
peer() { # FILE NAME:TYPE:NOTES PACKAGE
  if [ -e "$1" ]; then
    runs+=("$2")
  else
    echo "peer ${2%%:*} missing: apt-get install $3 (or run with --install-peers)" >&2
  fi
}
peer /usr/lib/vst/ZamEQ2-vst.so ZamEQ2:LXVST:no zam-plugins
peer /usr/lib/vst/lsp-plugins/para-equalizer-x16-stereo.so "Parametric Equalizer x16 Stereo:LXVST:no" \
  lsp-plugins-vst
peer /usr/lib/vst/amsynth_vst.so amsynth:LXVST:yes amsynth
runs+=("$@")

# One track per insert; the labels are "NAME (TYPE)".
adds=""
for run in "${runs[@]}"; do
  IFS=: read -r name type notes <<< "$run"
  adds+="add(\"$name ($type)\", \"$name\", ARDOUR.PluginType.$type, \"$notes\" == \"yes\")"$'\n'
done

for round in $(seq "$rounds"); do
  {
    sed -e "s|@DIR@|$work/sess$round|g" "$here/dsp-load.lua.in" | sed -n '1,/^-- @ADD@/p'
    printf '%s' "$adds"
    sed -n '/^-- @ADD@/,$p' "$here/dsp-load.lua.in" | tail -n +2
  } > "$work/run$round.lua"
  timeout 300 ardour7-lua "$work/run$round.lua" > "$work/run$round.log" 2>&1
  grep -h '^MISSING' "$work/run$round.log" >&2
done

echo "Ardour 7, one session, dummy backend, 48 kHz, 256 frames: microseconds per cycle over $rounds rounds" \
  "(load average $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-50s %8s %8s %8s\n' "insert" "median" "min" "max"
for run in "${runs[@]}"; do
  IFS=: read -r name type notes <<< "$run"
  label="$name ($type)"
  cat "$work"/run*.log | awk -F'\t' -v label="$label" '
    $1 == "STATS" && $2 == label && $3 == "true" { v[++n] = $4 }
    END {
      if (n == 0) { printf "%-50s %8s\n", label, "failed"; exit }
      for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      m = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
      printf "%-50s %8.1f %8.1f %8.1f\n", label, m, v[1], v[n]
    }'
done
echo "(logs in $work)"
