#!/usr/bin/env bash
# layering.sh SOURCE_DIR PUBLIC_HEADERS (colon-separated)
# Fails when a library file includes a header of a layer it does not stand on (math and
# cellgl/*.h at the bottom; resource on them; image and gl, each on resource and never on each
# other; texture on image and gl), includes a project header by another path than "cellgl/...",
# includes a GL header from the GL-free layers (math, resource, image, cellgl/*.h), or when an
# installed header includes one that is not installed.
set -euo pipefail
source_dir=$1 public_headers=":$2:"

# The layer of a library path relative to the source folder: base for math and cellgl/*.h.
layer() {
  case "$1" in
    cellgl/math/*) echo base ;;
    cellgl/resource/*) echo resource ;;
    cellgl/image/*) echo image ;;
    cellgl/gl/*) echo gl ;;
    cellgl/texture/*) echo texture ;;
    cellgl/*/*) echo "unknown" ;;
    cellgl/*) echo base ;;
  esac
}

# The layers a layer's files may include: its own and those it stands on.
below() {
  case "$1" in
    base) echo "base" ;;
    resource) echo "base resource" ;;
    image) echo "base resource image" ;;
    gl) echo "base resource gl" ;;
    texture) echo "base resource image gl texture" ;;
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
  allowed=" $(below "$own") "
  if [[ "$allowed" != *" gl "* ]] && grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(GL|GLES[0-9]*|EGL)/' "$file"; then
    echo "$file: includes a GL header, but its layer needs no GL"
    status=1
  fi
  while IFS= read -r included; do
    if [[ "$included" != cellgl/* ]]; then
      echo "$file: includes \"$included\", not a cellgl/ path"
      status=1
      continue
    fi
    theirs=$(layer "$included")
    if [ "$theirs" = unknown ] || [[ "$allowed" != *" $theirs "* ]]; then
      echo "$file: includes $included, of a layer $own does not stand on"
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
