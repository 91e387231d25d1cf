#!/bin/sh
# Installs every Debian package Quillmere needs to build, run and test.
# Idempotent; runs apt-get directly as root, otherwise through sudo.
set -eu

PACKAGES="
build-essential cmake ninja-build pkg-config ccache
qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev qt6-qpa-plugins
libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
gstreamer1.0-plugins-base gstreamer1.0-plugins-good
gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gstreamer1.0-libav
lame ffmpeg time strace
parallel openssh-server openssh-client rsync
libtag1-dev libebur128-dev
clang libclang-rt-dev
fonts-liberation fonts-wine fonts-wqy-microhei fontconfig
xdg-utils
xvfb openbox xdotool imagemagick x11-utils x11-xserver-utils qt6ct
dbus-daemon dbus-x11 at-spi2-core python3-pyatspi gir1.2-atspi-2.0
weston qt6-wayland
qt6-l10n-tools qt6-translations-l10n
slurm-wlm munge jq
desktop-file-utils appstream man-db groff-base dpkg-dev lintian
"

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    echo "Installing:$missing"
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
    # shellcheck disable=SC2086
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
fi
