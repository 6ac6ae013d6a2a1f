#!/usr/bin/env bash
# Unpacks the Material Symbols icons (outlined, weight 400; Apache License 2.0) into the build
# folder, where the design system's CMake copies the glyphs the screens use into a resource.
# Fetched once from the npm registry (pinned version, checked digest). The icons are part of the
# interface: without them the set-up stops here, and configuring refuses to go on.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="${TALLYRA_BUILD_DIR:-$root/build}/third_party/material-symbols"
package="@material-symbols/svg-400@0.48.2"
integrity="sha512-JJXRvRoHhMbrSFQIkiUwjFkCnurH0Yg+cGMCn9xS0PRtLXovIAQCz7NltNn/teQ9VRYmbzZB75Uw6Hx0umu5Bg=="

[ "$(cat "$dest/VERSION" 2>/dev/null)" = "$package" ] && exit 0

fail() {
  echo "fetch-icons: $*." >&2
  echo "fetch-icons: the interface's icons ($package from the npm registry) are needed to build;" \
    "install npm, make sure the registry can be reached and run tools/setup.sh again." >&2
  exit 1
}
source "$root/tools/npm-pack-checked.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tarball="$(npm_pack_checked "$package" "$integrity" "$work" 2>"$work/why")" || fail "$(cat "$work/why")"
tar -xzf "$tarball" -C "$work" package/LICENSE package/outlined || fail "unexpected layout in $package"
rm -rf "$dest"
mkdir -p "$dest"
mv "$work/package/outlined" "$dest/outlined"
cp "$work/package/LICENSE" "$dest/LICENSE"
echo "$package" >"$dest/VERSION"
echo "fetch-icons: Material Symbols unpacked into $dest"
