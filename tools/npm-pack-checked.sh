# Sourced by the fetch scripts. npm_pack_checked <package@version> <sha512 integrity> <folder>:
# fetches the package's tarball from the npm registry into the folder and checks its digest; prints
# the tarball's path, or why it failed (on stderr, returning 1).
npm_pack_checked() {
  local package="$1" integrity="$2" work="$3" tarball actual
  command -v npm >/dev/null || { echo "npm is not installed" >&2; return 1; }
  (cd "$work" && npm pack --silent --fetch-timeout=60000 --fetch-retries=1 "$package" >/dev/null 2>&1) ||
    { echo "could not fetch $package" >&2; return 1; }
  tarball="$(ls "$work"/*.tgz 2>/dev/null | head -n 1)"
  [ -n "$tarball" ] || { echo "npm produced no package" >&2; return 1; }
  actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
  [ "$actual" = "$integrity" ] || { echo "$package does not match its pinned digest" >&2; return 1; }
  echo "$tarball"
}
