#!/usr/bin/env bash
# Installs the Debian packages a target needs, only those that are missing, without questions.
# Usage: tools/install-deps.sh build|test|fuzz
set -euo pipefail

# The demo builds the sample disk with sfdisk (fdisk), mkfs.fat (dosfstools), mtools and python3; the
# desktop program takes Qt's own translations and its pictures from the icon theme; the viewer reads
# TIFF and WebP through the image format plug-ins, SVG through Qt SVG and PDF through Qt PDF.
build_packages=(cmake ninja-build g++ qt6-base-dev qt6-translations-l10n adwaita-icon-theme dosfstools mtools fdisk
                python3 qt6-image-formats-plugins qt6-svg-dev qt6-pdf-dev)
# The Windows tests run under wine64; googletest holds the sources the mingw-w64 tree builds GoogleTest from.
# The print test reads the printed PDF back with pdftotext (poppler-utils).
test_packages=(libgtest-dev googletest g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
               dosfstools mtools fdisk sleuthkit ntfs-3g attr xvfb time wine64 exfatprogs exfat-fuse
               imagemagick genisoimage xorriso)
test_packages+=(poppler-utils)

# The fuzz tree: clang 14 with its runtime (libFuzzer, ASan, UBSan), and the tools its seed volumes are
# made with.
fuzz_packages=(cmake ninja-build clang-14 libclang-rt-14-dev python3 dosfstools mtools exfatprogs)

case "${1:-build}" in
build) wanted=("${build_packages[@]}") ;;
test) wanted=("${build_packages[@]}" "${test_packages[@]}") ;;
fuzz) wanted=("${build_packages[@]}" "${fuzz_packages[@]}") ;;
*) echo "usage: $0 build|test|fuzz" >&2; exit 1 ;;
esac

missing=()
for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    sudo=(sudo -n)
else
    echo "missing packages: ${missing[*]}" >&2
    echo "install them as root: apt-get install ${missing[*]}" >&2
    exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
