#!/usr/bin/env bash
# The committed entry-point files are what scripts/generate_entry_points writes from the registry.
# Usage: generated_entry_points.sh <repository root>
set -euo pipefail
root=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
python3 "$root/scripts/generate_entry_points" --out "$out"
status=0
for name in entry_points.h entry_points.inc; do
  diff -u "$root/cellgl/gl/$name" "$out/$name" || { echo "cellgl/gl/$name differs from the generator's"; status=1; }
done
exit $status
