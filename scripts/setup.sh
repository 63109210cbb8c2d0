#!/usr/bin/env bash
# Installs, on a fresh Debian 12 machine, every package the project builds,
# tests and runs with. Packages already installed are skipped. Run as root
# (or with sudo available).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  libssl-dev zlib1g-dev libzip-dev
  libhidapi-dev
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev qttranslations5-l10n
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth fonts-liberation fonts-wqy-microhei
  librsvg2-bin
  python3 openssl
  x11-utils xdg-utils xdotool
  dpkg-dev help2man lintian
  qemu-system-x86 busybox-static cpio kmod acl
)

"$(dirname "$0")/install_packages.sh" setup "${packages[@]}"
