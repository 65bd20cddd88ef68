#!/usr/bin/env bash
# Runs the Windows build under wine64 beside the Linux build: the core's portable tests
# (test_windows.exe, reading the FAT images the Linux tests made), then recovery-cli.exe against the
# Linux recovery-cli on the sample disk (tools/wine-cli-check.py). The wine prefix lives in the Windows
# build folder and its server is ended afterwards.
#
# Usage: tools/wine-tests.sh WIN_BUILD LINUX_BUILD
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 WIN_BUILD LINUX_BUILD" >&2
    exit 1
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
win=$(cd "$1" && pwd)
linux=$(cd "$2" && pwd)

# Debian's wine64 package keeps its loader outside PATH; the wine package adds the usual wrapper.
wine=""
for candidate in "$(command -v wine64 || true)" /usr/lib/wine/wine64 "$(command -v wine || true)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then
        wine=$candidate
        break
    fi
done
if [ -z "$wine" ]; then
    echo "wine-tests: no wine64 (install it with tools/install-deps.sh test)" >&2
    exit 1
fi
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)

export WINEPREFIX="$win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
finish() {
    if [ -n "$wineserver" ]; then
        "$wineserver" -k 2>/dev/null || true
    fi
}
trap finish EXIT

# A Linux path as wine sees it: drive Z: is the root folder.
windows_path() {
    printf 'Z:%s' "${1//\//\\}"
}

started=$(date +%s)
echo "== Windows tests under wine ($wine, prefix $WINEPREFIX)"
images="$linux/test-images"
log="$win/wine-tests.log"
set +e
corpus_cache=
if [ -n "${RECOVERY_CORPUS_CACHE:-}" ]; then
    corpus_cache=$(windows_path "$RECOVERY_CORPUS_CACHE")
fi
RECOVERY_CORPUS_CACHE="$corpus_cache" RECOVERY_TEST_IMAGES=$(windows_path "$images") "$wine" "$win/tests/test_windows.exe" >"$log" 2>&1
status=$?
set -e
count() {
    sed -n "s/^\[  $1 *\] \([0-9]*\) tests\{0,1\}.*/\1/p" "$log" | head -n 1
}
ran=$(sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' "$log" | head -n 1)
passed=$(count PASSED)
skipped=$(count SKIPPED)
failed=$(count FAILED)
echo "Windows tests: ${ran:-0} ran, ${passed:-0} passed, ${skipped:-0} skipped as Linux-only, ${failed:-0} failed"
if [ -n "${skipped:-}" ]; then
    sed -n 's/^\[  SKIPPED \] \([A-Za-z][^ ]*\)$/  skipped: \1/p' "$log"
fi
if [ "$status" -ne 0 ] || [ -z "$ran" ] || [ "${failed:-0}" != "0" ]; then
    grep -E '^\[  FAILED  \]|Failure' "$log" | cut -c1-300 >&2 || true
    echo "wine-tests: test_windows.exe failed (exit $status); the whole output is in $log" >&2
    exit 1
fi

sample="$images/sample-disk-v2.img"
if [ ! -f "$sample" ]; then
    sample="$win/sample-disk.img"
    [ -f "$sample" ] || "$here/make-sample-disk.sh" "$sample" >/dev/null
fi
echo "== recovery-cli.exe under wine beside the Linux recovery-cli"
python3 "$here/wine-cli-check.py" --linux-cli "$linux/bin/recovery-cli" --windows-cli "$win/bin/recovery-cli.exe" \
    --sample-disk "$sample" --work "$win/wine-check" --wine "$wine"
echo "wine-tests: done in $(($(date +%s) - started)) s"
