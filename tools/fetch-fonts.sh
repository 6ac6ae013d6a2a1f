#!/usr/bin/env bash
# Unpacks IBM Plex Sans (SIL Open Font License) into the build folder, where the design system's
# CMake embeds it. Fetched once from the npm registry (pinned version, checked digest); the build
# and the tests never need it: without it the platform's font stands in. Never fails the set-up.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="${TALLYRA_BUILD_DIR:-$root/build}/third_party/ibm-plex-sans"
package="@expo-google-fonts/ibm-plex-sans@0.4.1"
integrity="sha512-allsuhZbvKoKDTB/U8creFVYYzhI97Nw9MgyyNjFzqISNc/sURpA7ZY37Rr+IRI567OV9BWQ/ioUCjAQrVGRbw=="
faces=(400Regular:Regular 500Medium:Medium 600SemiBold:SemiBold 700Bold:Bold)

complete=1
for face in "${faces[@]}"; do
  [ -s "$dest/IBMPlexSans-${face#*:}.ttf" ] || complete=0
done
((complete)) && exit 0

note() { echo "fetch-fonts: $*; the platform font will stand in" >&2; exit 0; }
source "$root/tools/npm-pack-checked.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tarball="$(npm_pack_checked "$package" "$integrity" "$work" 2>"$work/why")" || note "$(cat "$work/why")"
members=(package/LICENSE_FONT)
for face in "${faces[@]}"; do
  members+=("package/${face%%:*}/IBMPlexSans_${face%%:*}.ttf")
done
tar -xzf "$tarball" -C "$work" "${members[@]}" || note "unexpected layout in $package"
mkdir -p "$dest"
for face in "${faces[@]}"; do
  cp "$work/package/${face%%:*}/IBMPlexSans_${face%%:*}.ttf" "$dest/IBMPlexSans-${face#*:}.ttf"
done
cp "$work/package/LICENSE_FONT" "$dest/OFL.txt"
echo "fetch-fonts: IBM Plex Sans unpacked into $dest"
