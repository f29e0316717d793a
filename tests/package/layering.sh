#!/usr/bin/env bash
# layering.sh SOURCE_DIR PUBLIC_HEADERS (colon-separated)
# Fails when a library file includes a header of a higher layer (math and cellgl/*.h at the
# bottom, then resource, gl, texture), includes a project header by another path than
# "cellgl/...", or when an installed header includes one that is not installed.
set -euo pipefail
source_dir=$1 public_headers=":$2:"

# The layer of a library path relative to the source folder: 0 for math and cellgl/*.h.
layer() {
  case "$1" in
    cellgl/math/*) echo 0 ;;
    cellgl/resource/*) echo 1 ;;
    cellgl/gl/*) echo 2 ;;
    cellgl/texture/*) echo 3 ;;
    cellgl/*/*) echo "unknown" ;;
    cellgl/*) echo 0 ;;
  esac
}

status=0
cd "$source_dir"
while IFS= read -r file; do
  own=$(layer "$file")
  if [ "$own" = unknown ]; then
    echo "$file: folder of no known layer"
    status=1
    continue
  fi
  while IFS= read -r included; do
    if [[ "$included" != cellgl/* ]]; then
      echo "$file: includes \"$included\", not a cellgl/ path"
      status=1
      continue
    fi
    theirs=$(layer "$included")
    if [ "$theirs" = unknown ] || [ "$theirs" -gt "$own" ]; then
      echo "$file: includes $included, of a higher layer"
      status=1
    fi
    if [[ "$public_headers" == *":$source_dir/$file:"* && "$included" != cellgl/version.h &&
          "$public_headers" != *":$source_dir/$included:"* ]]; then
      echo "$file: installed, includes $included, which is not"
      status=1
    fi
  done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*("([^"]*)"|<(cellgl\/[^>]*)>).*/\2\3/p' "$file")
done < <(find cellgl -name '*.h' -o -name '*.cpp' -o -name '*.inc' | sort)
exit $status
