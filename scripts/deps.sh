#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need (only those missing).
set -euo pipefail
pkgs=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev clang libclang-rt-14-dev
      zip unzip p7zip-full python3 xvfb xdotool x11-apps x11-utils libx11-dev libxtst-dev libxfixes3
      xfonts-75dpi xfonts-100dpi zopfli libarchive-tools tmux tzdata)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
