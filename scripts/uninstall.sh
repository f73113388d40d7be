#!/usr/bin/env bash
# Removes the plug-ins the last `cmake --install` from a build folder put in place: every file its
# install manifest lists, then the folders that install made, each only once it is empty. A folder
# that holds other files, or that was there before the install (~/.vst3 with other plug-ins), stays.
#
#   scripts/uninstall.sh [BUILD_FOLDER] [COMPONENT]
#
# BUILD_FOLDER is the repository's build/ when not given; COMPONENT (vst3 or vst2) names what an
# install with --component COMPONENT wrote (install_manifest_COMPONENT.txt).
set -euo pipefail
build="${1:-$(dirname "$0")/../build}"
suffix="${2:+_$2}"
manifest="$build/install_manifest$suffix.txt"
folders="$build/install_folders$suffix.txt"
if [ ! -f "$manifest" ]; then
  echo "uninstall: no '$manifest': nothing was installed from '$build'${2:+ with --component $2}" >&2
  exit 1
fi
# The manifest's last line has no line end.
while IFS= read -r file || [ -n "$file" ]; do
  if [ -n "$file" ]; then rm -f -- "$file"; fi
done < "$manifest"
# The install writes the list of folders beside the manifest; deepest first, so that a folder's
# emptied subfolders go before it. rmdir leaves a folder that still holds anything.
if [ -f "$folders" ]; then
  LC_ALL=C sort -r -- "$folders" | while IFS= read -r folder; do
    if [ -n "$folder" ]; then rmdir -- "$folder" 2> /dev/null || true; fi
  done
fi
