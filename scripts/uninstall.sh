#!/usr/bin/env bash
# Removes the plug-ins the last `cmake --install` from a build folder put in place: every file its
# install manifest lists, then the folders that install made, each only once it is empty. A folder
# that holds other files, or that was there before the install (~/.vst3 with other plug-ins), stays.
#
#   scripts/uninstall.sh [BUILD_FOLDER] [COMPONENT]
#
# BUILD_FOLDER is the repository's build/ when not given; COMPONENT (vst3 or vst2) names what an
# install with --component COMPONENT wrote (install_manifest_COMPONENT.txt).
#
# The install records beside the manifest the folder it wrote into (install_root.txt: the prefix,
# or the home folder for ~/.vst3 and ~/.vst) and its DESTDIR; the manifest lists the files without
# DESTDIR. A path is removed only when it is absolute, lies in that folder (with that DESTDIR), and
# no folder on its way down from there, nor the path itself, is a symbolic link: a link (a folder of
# the user's linked into a bundle) is never followed. Whatever is left is named with the reason,
# and the exit status is 1 when an installed file stays.
set -euo pipefail
build="${1:-$(dirname "$0")/../build}"
suffix="${2:+_$2}"
manifest="$build/install_manifest$suffix.txt"
folders="$build/install_folders$suffix.txt"
record="$build/install_root$suffix.txt"
if [ ! -f "$manifest" ]; then
  echo "uninstall: no '$manifest': nothing was installed from '$build'${2:+ with --component $2}" >&2
  exit 1
fi
if [ ! -f "$record" ]; then
  echo "uninstall: no '$record': the last install from '$build' did not record where it wrote;" \
    "install again (with the same --prefix and DESTDIR), then run this again" >&2
  exit 1
fi
destdir=""
root=""
while IFS= read -r line || [ -n "$line" ]; do
  case "$line" in
    DESTDIR=*) destdir="${line#DESTDIR=}" ;;
    ROOT=*) root="${line#ROOT=}" ;;
  esac
done < "$record"
case "$root" in
  /*) ;;
  *)
    echo "uninstall: '$record' names no absolute folder; nothing removed" >&2
    exit 1
    ;;
esac
case "$destdir" in
  "" | /*) ;;
  *)
    echo "uninstall: '$record' names a DESTDIR that is no absolute folder; nothing removed" >&2
    exit 1
    ;;
esac
root="${root%/}" # "" for /
top="$destdir$root"

# Whether the path top/rel may be removed: each of its names below top a plain one, and none of the
# paths on the way (the last included) a symbolic link. Sets why when not.
why=""
safe() {
  local rel="${1#/}" path="$top" part
  local -a parts=()
  if [ -n "$rel" ]; then IFS=/ read -r -a parts <<< "$rel"; fi
  for part in "${parts[@]}"; do
    case "$part" in
      "" | . | ..)
        why="not a plain path"
        return 1
        ;;
    esac
    path="$path/$part"
    if [ -L "$path" ]; then
      why="'$path' is a symbolic link (what it leads to is not the install's)"
      return 1
    fi
  done
}

left=0
leave() {
  echo "uninstall: left '$1': $2" >&2
}

# The manifest's last line has no line end.
while IFS= read -r file || [ -n "$file" ]; do
  [ -n "$file" ] || continue
  case "$file" in
    /*) ;;
    *)
      leave "$file" "not an absolute path"
      left=$((left + 1))
      continue
      ;;
  esac
  if [ "$file" != "$root" ] && [ "${file#"$root"/}" = "$file" ]; then
    leave "$destdir$file" "not in '$top', where the install wrote"
    left=$((left + 1))
    continue
  fi
  path="$destdir$file"
  if ! safe "${file#"$root"}"; then
    leave "$path" "$why"
    left=$((left + 1))
  elif [ -e "$path" ] && ! rm -f -- "$path"; then
    left=$((left + 1))
  fi
done < "$manifest"

# The install writes the list of folders beside the manifest, with DESTDIR; deepest first, so that
# a folder's emptied subfolders go before it. rmdir leaves a folder that still holds anything.
if [ -f "$folders" ]; then
  while IFS= read -r folder; do
    [ -n "$folder" ] || continue
    if [ "$folder" != "$top" ] && [ "${folder#"$top"/}" = "$folder" ]; then
      leave "$folder" "not in '$top', where the install wrote"
    elif ! [ -d "$folder" ] && ! [ -L "$folder" ]; then
      continue # gone already
    elif ! safe "${folder#"$top"}"; then
      leave "$folder" "$why"
    elif ! rmdir -- "$folder" 2> /dev/null; then
      leave "$folder" "it is not empty"
    fi
  done < <(LC_ALL=C sort -r -- "$folders")
fi

if [ "$left" -gt 0 ]; then
  echo "uninstall: $left installed file(s) left in place (named above)" >&2
  exit 1
fi
