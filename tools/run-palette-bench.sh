#!/usr/bin/env bash
# Builds palette_bench, writes its 20,002-client file once, then runs the palette in the real window
# (offscreen) in interleaved pairs pinned to one processor: this build against a baseline program
# built from the code before (PALETTE_BASELINE=path of its palette_bench; without it, this build
# alone). Prints each run's figures with the load, then the medians of each side and their ratios.
# First argument: the pairs (default 5); second: the rounds per run (default 3). BENCH_CPU picks the
# processor (default 2).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ ! -f "$root/build/build.ninja" ]; then
  "$root/tools/build.sh"
fi
cmake --build "$root/build" --target palette_bench
current="$root/build/bench/palette_bench"
baseline="${PALETTE_BASELINE:-}"
pairs="${1:-5}"
rounds="${2:-3}"
cpu="${BENCH_CPU:-2}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
"$current" make "$work/clients.db"

# One run: its figures on stdout, the RESULT line kept under the side's name.
measure() {
  local side="$1" program="$2"
  echo "--- $side (load $(cut -d' ' -f1-3 /proc/loadavg))"
  taskset -c "$cpu" "$program" run "$work/clients.db" "$rounds" | tee "$work/out" || true
  grep '^RESULT' "$work/out" | sed "s/^RESULT/$side/" >>"$work/results"
}

# An untimed run of each first, so both start from warm files.
taskset -c "$cpu" "$current" run "$work/clients.db" 1 >/dev/null || true
[ -n "$baseline" ] && { taskset -c "$cpu" "$baseline" run "$work/clients.db" 1 >/dev/null || true; }
for pair in $(seq 1 "$pairs"); do
  if [ -z "$baseline" ]; then
    measure current "$current"
  elif [ $((pair % 2)) -eq 1 ]; then
    measure baseline "$baseline"
    measure current "$current"
  else
    measure current "$current"
    measure baseline "$baseline"
  fi
done

echo "=== medians over $pairs runs (load now $(cut -d' ' -f1-3 /proc/loadavg))"
awk '
  { side = $1; n[side]++
    for (i = 2; i <= NF; i++) { split($i, kv, "="); v[side, kv[1], n[side]] = kv[2]; keys[kv[1]] = 1 } }
  function med(side, key,   a, m, i, j, t) {
    m = n[side]; for (i = 1; i <= m; i++) a[i] = v[side, key, i]
    for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2 }
  END {
    for (key in keys) {
      line = sprintf("%-10s current %8.1f", key, med("current", key))
      if ("baseline" in n) {
        b = med("baseline", key); c = med("current", key)
        line = line sprintf("   baseline %8.1f   current/baseline %.3f", b, b ? c / b : 0)
      }
      print line
    }
  }' "$work/results"
