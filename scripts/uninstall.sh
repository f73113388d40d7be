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
# The manifest lists the files as the install spelled them, without DESTDIR. Beside it the install
# records (install_root.txt) its DESTDIR and, for each format, the folder it wrote into as spelled
# (~/.vst3, <prefix>/lib/vst3, with DESTDIR) and that folder's real path at install time: a link
# that was already on the way (~/.vst3 a link to another disk, <prefix>/lib a link to lib64) is
# followed then, so the files are removed where the install wrote them. No other link is followed:
# a file is removed only when no folder on the way from that real folder down to it, nor the file
# itself, is a symbolic link (a folder of the user's linked into the bundle), and when the real
# folder still has no link on its way (one replaced by a link after the install leads elsewhere).
# The folders the install made are recorded by their real paths and checked alike. A listed file
# that is not there (removed already, or behind a link that leads nowhere now) is not left. Whatever
# is left is named with the reason, and the exit status is 1 when an installed file stays, and also
# when none of the listed files is there to remove (said so, with the empty folders of the install
# it removed then: that does not tell that the plug-ins are gone, as the records are those of the
# last install from the build folder only), and when the build folder holds no record of an install.
#
# A record from before the real folders were recorded names only the root (ROOT=): then no link
# below the root is followed at all.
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
places=() # each folder the install wrote into, as spelled
reals=()  # and its real path at install time
while IFS= read -r line || [ -n "$line" ]; do
  case "$line" in
    DESTDIR=*) destdir="${line#DESTDIR=}" ;;
    ROOT=*) root="${line#ROOT=}" ;;
    VST3=* | VST2=*) places+=("${line#*=}") ;;
    VST3_REAL=* | VST2_REAL=*) reals+=("${line#*=}") ;;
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
if [ "${#places[@]}" -ne "${#reals[@]}" ]; then
  echo "uninstall: '$record' does not name a real folder for each folder the install wrote into;" \
    "nothing removed" >&2
  exit 1
fi
for folder in "${places[@]}" "${reals[@]}"; do
  case "$folder" in
    /?*) ;;
    *)
      echo "uninstall: '$record' names a folder that is no absolute path ('$folder'); nothing removed" >&2
      exit 1
      ;;
  esac
done
root="${root%/}" # "" for /
top="$destdir$root"
# Whether the real folders were recorded; when not, the root stands for every folder, as spelled,
# and no link below it is followed.
recorded=1
if [ "${#places[@]}" -eq 0 ]; then
  recorded=0
  places=("$top")
  reals=("$top")
fi

# Whether the path base/rel may be removed: each name of rel a plain one, and none of the paths on
# the way below base (the last included) a symbolic link. Sets why when not.
why=""
safe() {
  local base="$1" rel="${2#/}" path="$1" part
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
      why="'$path' is a symbolic link, which the uninstall does not follow"
      return 1
    fi
  done
}

# Whether a recorded real path still has no symbolic link on its way from /: it had none when the
# install resolved it, so a link there now was made after the install. Sets why when not.
unlinked() {
  local rest="${1#/}" path="" part
  local -a parts=()
  IFS=/ read -r -a parts <<< "$rest"
  for part in "${parts[@]}"; do
    [ -n "$part" ] || continue
    path="$path/$part"
    if [ -L "$path" ]; then
      why="'$path' is a symbolic link made after the install (none was on the way to '$1' then), which the uninstall does not follow"
      return 1
    fi
  done
}

left=0
leave() {
  echo "uninstall: left '$1': $2" >&2
}

# The index of the folder the install wrote into that holds path (spelled with DESTDIR), in
# place; 1 when none does.
place=0
placeOf() {
  local i
  for i in "${!places[@]}"; do
    if [ "${1#"${places[$i]}"/}" != "$1" ]; then
      place=$i
      return 0
    fi
  done
  return 1
}

# The folders the install wrote into, quoted, for a message.
names=""
for folder in "${places[@]}"; do names="$names, '$folder'"; done
names="${names#, }"

# The manifest's last line has no line end.
listed=0
removed=0
doomed=() # the files to remove, each checked
while IFS= read -r file || [ -n "$file" ]; do
  [ -n "$file" ] || continue
  listed=$((listed + 1))
  case "$file" in
    /*) ;;
    *)
      leave "$file" "not an absolute path"
      left=$((left + 1))
      continue
      ;;
  esac
  spelled="$destdir$file"
  if ! placeOf "$spelled"; then
    leave "$spelled" "not in a folder the install wrote into ($names); not removed"
    left=$((left + 1))
    continue
  fi
  rel="${spelled#"${places[$place]}"}"
  path="${reals[$place]}$rel"
  if ! [ -e "$path" ] && ! [ -L "$path" ]; then
    continue # removed already, or behind a link that leads nowhere now: nothing is left there
  elif { [ "$recorded" -eq 1 ] && ! unlinked "${reals[$place]}"; } || ! safe "${reals[$place]}" "$rel"; then
    leave "$path" "$why"
    left=$((left + 1))
  else
    doomed+=("$path")
  fi
done < "$manifest"
# One rm for all of them: a process per file made an uninstall take seconds, and minutes on a busy
# machine. What rm could not remove (it says why) is left.
if [ "${#doomed[@]}" -gt 0 ]; then rm -f -- "${doomed[@]}" || true; fi
for path in "${doomed[@]}"; do
  if [ -e "$path" ] || [ -L "$path" ]; then left=$((left + 1)); else removed=$((removed + 1)); fi
done

# Whether folder is one the install wrote into (by its real path), lies in one, or, for a folder
# the install made on the way, holds one. Sets base to the folder below which no link is followed.
base=""
ours() {
  local i real
  for i in "${!reals[@]}"; do
    real="${reals[$i]}"
    if [ "$1" = "$real" ] || [ "${1#"$real"/}" != "$1" ]; then
      base="$real"
      return 0
    fi
    if [ "${real#"$1"/}" != "$real" ] && { [ "$recorded" -eq 1 ] || [ "${1#"$top"/}" != "$1" ]; }; then
      base="$1"
      return 0
    fi
  done
  return 1
}

# The install writes the list of folders beside the manifest; deepest first, so that a folder's
# emptied subfolders go before it. rmdir leaves a folder that still holds anything; one rmdir takes
# them all, as one rm does the files, and one that stays is tried again alone for the reason.
emptyable=() # the folders to remove, each checked
if [ -f "$folders" ]; then
  while IFS= read -r folder; do
    [ -n "$folder" ] || continue
    if ! ours "$folder"; then
      leave "$folder" "not a folder the install wrote into or made"
    elif ! [ -d "$folder" ] && ! [ -L "$folder" ]; then
      continue # gone already
    elif { [ "$recorded" -eq 1 ] && ! unlinked "$folder"; } || ! safe "$base" "${folder#"$base"}"; then
      leave "$folder" "$why"
    else
      emptyable+=("$folder")
    fi
  done < <(LC_ALL=C sort -r -- "$folders")
fi
if [ "${#emptyable[@]}" -gt 0 ]; then rmdir -- "${emptyable[@]}" 2> /dev/null || true; fi
emptied=0  # the folders removed,
outmost=() # and those of them in none of the others, for a message
for folder in "${emptyable[@]}"; do
  if { [ -d "$folder" ] || [ -L "$folder" ]; } && ! error="$(rmdir -- "$folder" 2>&1)"; then
    if [ -n "$(ls -A -- "$folder" 2> /dev/null)" ]; then
      leave "$folder" "it is not empty"
    else
      leave "$folder" "$error"
    fi
  else
    emptied=$((emptied + 1))
    kept=()
    for inner in "${outmost[@]}"; do
      [ "${inner#"$folder"/}" != "$inner" ] || kept+=("$inner")
    done
    outmost=("${kept[@]}" "$folder")
  fi
done

if [ "$left" -gt 0 ]; then
  echo "uninstall: $left installed file(s) left in place (named above)" >&2
  exit 1
fi
# None of the files was there: removed already, or the records are not those of the install meant
# (an install into another prefix from this build folder replaces them). Nothing tells that the
# plug-ins are gone, so this is not reported as a success.
if [ "$listed" -gt 0 ] && [ "$removed" -eq 0 ]; then
  said="nothing removed"
  if [ "$emptied" -gt 0 ]; then
    gone=""
    for folder in "${outmost[@]}"; do gone="$gone, '$folder'"; done
    if [ "$emptied" -gt "${#outmost[@]}" ]; then gone="$gone, with the folders in them"; fi
    said="removed only the $emptied empty folder(s) that install made (${gone#, })"
  fi
  echo "uninstall: $said: none of the $listed files the last install from '$build' wrote is" \
    "in $names any more (removed already, or the plug-ins meant were installed before that install:" \
    "an install from '$build' into another prefix replaces the records of the one before)" >&2
  exit 1
fi
