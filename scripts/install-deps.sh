#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, test and run the system.
# Does nothing when every package is already present; never reads standard input.
set -euo pipefail

PACKAGES=(
  # build tools
  build-essential cmake ninja-build ccache pkg-config clang-format
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # core: password-protected container
  libssl-dev python3 python3-cryptography
  # dicom: deflated transfer syntax
  zlib1g-dev
  # file: the 8-, 12- and 16-bit IJG JPEG builds (only these three libraries are linked)
  libgdcm-dev
  # platform: settings, images, windows
  qt6-base-dev qt6-svg-dev qt6-image-formats-plugins fonts-dejavu-core
  # file: JPEG-LS and JPEG 2000
  libcharls-dev libopenjp2-7-dev
  # independent judges used by the tests
  dcmtk libgdcm-tools libtiff-tools imagemagick locales-all libopenjp2-tools dicom3tools
  libjpeg-turbo-progs python3-pydicom python3-numpy
  # the viewer under a real X server in tests, with a window manager that places the windows
  xvfb xauth x11-apps openbox xdotool
  # study database and ZIP archives
  libsqlite3-dev sqlite3 libzip-dev unzip
  # app: movies (platform/media), discs, printing judges
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg
  libisofs-dev libburn-dev xorriso genisoimage poppler-utils
  # bench only: DCMTK's library as the side-by-side yardstick
  libdcmtk-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q < /dev/null
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" < /dev/null
