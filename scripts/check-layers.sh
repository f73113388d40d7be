#!/usr/bin/env bash
# Layer check: fails when a source file includes a header of a layer above its own.
#
# The layers, lowest first (docs/ARCHITECTURE.md):
#   platform core files script module params engine dsp editions render view controls editors host
# A folder may include its own headers and those of the layers below it, with three exceptions:
#   dsp      only core and module (the audio modules never see the engine or the parameter manager)
#   render   only platform, core and files (drawing knows nothing of parameters or the engine; fonts are files)
#   host     anything
# Files under platform/ form the platform layer; files under src/<folder>/ the layer <folder>.
# A folder under src/ that is not in the list fails the check until it is given a place here.
# Includes are written from src/ or the repository root ("engine/QV_AudioMan.h",
# "platform/os/QV_Os.h"); a quoted include without a folder is a header beside the file.
#
# Usage: scripts/check-layers.sh            check the whole tree
#        scripts/check-layers.sh FILE...    check the given files
set -euo pipefail
cd "$(dirname "$0")/.."

LAYERS="platform core files script module params engine dsp editions render view controls editors host"

# Known exceptions, ";"-separated "file include" pairs (the build must carry the same); none today.
EXCEPTIONS=""

if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(find src platform -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.inl' \) | sort)
fi
[ ${#files[@]} -gt 0 ] || exit 0

awk -v layers="$LAYERS" -v exceptions="$EXCEPTIONS" -v count="${#files[@]}" '
BEGIN {
  n = split(layers, names, " ")
  for (i = 1; i <= n; i++) rank[names[i]] = i
  m = split(exceptions, ex, ";")
  for (i = 1; i <= m; i++) excepted[ex[i]] = 1
  status = 0
}
function allowed(from, to) {
  if (from == to || from == "host") return 1
  if (from == "dsp") return to == "core" || to == "module"
  if (from == "render") return to == "core" || to == "platform" || to == "files"
  return rank[to] <= rank[from]
}
FNR == 1 {
  from = ""
  if (FILENAME ~ /^platform\//) from = "platform"
  else if (FILENAME ~ /^src\/[^\/]+\//) { split(FILENAME, parts, "/"); from = parts[2] }
  if (from != "" && !(from in rank)) {
    print FILENAME ": folder src/" from " has no place in the layer order (scripts/check-layers.sh)"
    status = 1
    from = ""
  }
}
from != "" && /^[ \t]*#[ \t]*include[ \t]*"/ {
  header = $0
  sub(/^[^"]*"/, "", header)
  sub(/".*$/, "", header)
  if (header ~ /\.\./) {
    print FILENAME ":" FNR ": include \"" header "\" climbs out of its folder; write it from src/ or the repository root"
    status = 1
    next
  }
  if (header !~ /\//) next              # a header beside the file
  to = header
  sub(/\/.*$/, "", to)
  if (!(to in rank)) next               # not one of ours
  if (allowed(from, to) || ((FILENAME " " header) in excepted)) next
  print FILENAME ":" FNR ": layer \x27" from "\x27 may not include \"" header "\" (layer \x27" to "\x27)"
  status = 1
}
END {
  if (status == 0) print "check-layers: " count " files, no wrong-way include"
  exit status
}' "${files[@]}"
