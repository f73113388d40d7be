#!/bin/bash
# Screenshots of plug-in editors inside Debian's Ardour 7 GUI, to look at
# ours beside other plug-ins: for each plug-in named, a session with a test
# signal through it (and notes for an instrument) is opened on a virtual
# display (Xvfb) against a JACK server with its dummy driver, the mixer
# strip's plug-in is double-clicked to open its editor, the transport is
# started, and the editor is taken while the audio plays.
#
#   scripts/ardour-trial/gui-look.sh OUTDIR PREFIX NAME:TYPE:NOTES:TAG ...
#
# PREFIX is an install prefix (cmake --install build --prefix PREFIX); the
# other plug-ins come from Debian's /usr/lib/vst (zam-plugins,
# lsp-plugins-vst, amsynth). NAME as Ardour shows it, TYPE LXVST or VST3,
# NOTES yes for an instrument, TAG names the pictures in OUTDIR:
# TAG-stopped.png (the screen before the transport starts), TAG-screen.png
# (the screen while playing), TAG-a.png and TAG-b.png (the editor's window,
# a moment apart), with the host's log TAG.log. For example:
#
#   scripts/ardour-trial/gui-look.sh /tmp/look /tmp/prefix VellumcrestR9:VST3:no:r9-vst3 \
#     "Parametric Equalizer x16 Stereo:LXVST:no:lsp-x16" ZamEQ2:LXVST:no:zameq2 amsynth:LXVST:yes:amsynth
#
# Needs xvfb, xdotool, x11-utils, imagemagick and jackd2. Everything else
# goes to a fresh temporary HOME.
set -u
out=$(mkdir -p "${1:?output folder}" && cd "$1" && pwd)
prefix=$(cd "${2:?install prefix}" && pwd)
shift 2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/qv-gui-look.XXXXXX")
mkdir -p "$work/vst"
lib=/usr/lib/ardour7
# Only the plug-ins looked at are scanned: links to them in one folder.
for f in /usr/lib/vst/ZamEQ2-vst.so /usr/lib/vst/amsynth_vst.so \
         /usr/lib/vst/lsp-plugins/para-equalizer-x16-stereo.so "$prefix"/lib/vst/*; do
  [ -e "$f" ] && ln -s "$f" "$work/vst/"
done
export LXVST_PATH=$work/vst VST3_PATH=$prefix/lib/vst3

# shellcheck source=scripts/ardour-trial/gui-common.sh
. "$here/gui-common.sh"
gui_start
for f in "$work"/vst/*.so; do LD_LIBRARY_PATH=$lib "$lib/ardour-vst-scanner" -f "$f" > /dev/null 2>&1; done
[ -d "$prefix/lib/vst3/Vellumcrest.vst3" ] &&
  LD_LIBRARY_PATH=$lib "$lib/ardour-vst3-scanner" -f "$prefix/lib/vst3/Vellumcrest.vst3" > /dev/null 2>&1

failed=0
for spec in "$@"; do
  IFS=: read -r name type notes tag <<< "$spec"
  sess=$work/sess-$tag
  sed -e "s|@DIR@|$sess|g" -e "s|@NAME@|$name|g" -e "s|@TYPE@|$type|g" -e "s|@NOTES@|$notes|g" \
      "$here/gui-look.lua.in" > "$work/make-$tag.lua"
  timeout 300 ardour7-lua "$work/make-$tag.lua" > "$work/make-$tag.log" 2>&1
  grep -q '^MADE' "$work/make-$tag.log" || { echo "  $tag: session not made (log: $work/make-$tag.log)"; failed=1; continue; }
  gui_open_editor "$sess" "$notes" "^Fx: " "$out/$tag" "$tag" || { failed=1; continue; }
  import -window root "$out/$tag-stopped.png"
  # Space in the host's main window starts the transport.
  xdotool windowfocus --sync "$main" 2> /dev/null
  xdotool key space
  sleep 3
  xdotool windowraise "$editor" 2> /dev/null
  sleep 1
  import -window root "$out/$tag-screen.png"
  import -window "$editor" "$out/$tag-a.png"
  sleep 0.7
  import -window "$editor" "$out/$tag-b.png"
  echo "  $tag: editor window $(xwininfo -id "$editor" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')"
  kill $gui; wait $gui 2> /dev/null
done
echo "pictures: $out; logs: $work"
exit $failed
