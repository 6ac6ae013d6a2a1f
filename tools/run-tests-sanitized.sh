#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitize/
# and runs every test under them (widgets offscreen). Extra arguments go to ctest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The fonts and icons go into the folder built here, not into build/.
TALLYRA_BUILD_DIR="$root/build-sanitize" "$root/tools/setup.sh"
cmake -S "$root" -B "$root/build-sanitize" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYRA_SANITIZE=ON >/dev/null
cmake --build "$root/build-sanitize" -j "${TALLYRA_BUILD_JOBS:-3}"
export QT_QPA_PLATFORM=offscreen
# Any finding fails its test, except the ones in system code listed in the suppression files.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_init_order=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tools/lsan-suppressions.txt:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$root/tools/ubsan-suppressions.txt}"
cd "$root/build-sanitize"
ctest --output-on-failure -j "${TALLYRA_TEST_JOBS:-3}" "$@"
