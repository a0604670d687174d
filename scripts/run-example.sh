#!/usr/bin/env bash
# Builds varmokd and runs an example simulation in a fresh output directory.
#   scripts/run-example.sh [example-name] [program]
# example-name: a folder under examples/ (default rotating-lattice)
# program:      varmokd (default) or varmokq
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
example="${1:-rotating-lattice}"
program="${2:-varmokd}"

bash "$top/scripts/setup.sh"
cmake --preset default -S "$top" >/dev/null
cmake --build --preset default --target "$program" >/dev/null

outdir="$top/run/$example-$(date +%Y%m%d-%H%M%S)"
mkdir -p "$outdir"
cp "$top/examples/$example"/* "$outdir"/
cd "$outdir"
"$top/out/default/sim/$program" | tee console.txt
echo
echo "The run's files are in $outdir:"
ls -l "$outdir"
