#!/usr/bin/env bash
# Makes every picture of docs/images with the snapshot command of a build
# (default: build/), from the built-in skins. Run from the repository root.
set -euo pipefail
build=${1:-build}
snap="$build/tools/qv_snapshot/qv_snapshot"
[ -x "$snap" ] || { echo "no $snap: build the qv_snapshot target first" >&2; exit 1; }
out=docs/images
shot() { # <name> <code> [options...]
    local name=$1 code=$2
    shift 2
    "$snap" "$@" "$code" 1.0 skins "$out/editor-$name.png"
    "$snap" "$@" "$code" 2.0 skins "$out/editor-$name@2x.png"
}
shot Vellumcrest QVEQ
shot VellumcrestR9 RID9
shot VellumcrestKT DEZE
shot Vellumcrest-steps QVEQ --show=RecordPane
shot Vellumcrest-cables QVEQ --show=CablesPane
shot VellumcrestKT-cables DEZE --show=CablesPane
shot VellumcrestR9-midimap RID9 --show=MidiMapPane
shot VellumcrestR9-followers RID9 --show=Follower1Pane
shot VellumcrestR9-setup RID9 --show=SwingPane
shot VellumcrestKT-effects DEZE --show=ChorusPane
shot Vellumcrest-presets QVEQ --presets=Factory/Warm,Factory/Bright,Factory/Airy,Live/Vocal
for edition in "Vellumcrest QVEQ" "VellumcrestR9 RID9" "VellumcrestKT DEZE"; do
    set -- $edition
    shot "$1-edit" "$2" --edit
done
