#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, only those that are missing.
# Idempotent; meant to run as root (or through sudo) on a fresh Debian 12 machine.
#   scripts/install-deps.sh               what building and testing need
#   scripts/install-deps.sh --host-trial  also Debian's Ardour (and gdb for its crash backtraces),
#                                         for scripts/ardour-trial (CI's host stage)
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config
  libboost-thread-dev libboost-filesystem-dev
  libagg-dev libfreetype-dev libpng-dev zlib1g-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev libsamplerate0-dev
  clang-format
  fonts-dejavu-core
  libx11-dev xvfb xauth
)
if [ "${1:-}" = "--host-trial" ]; then
  PACKAGES+=(ardour python3 gdb)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
