#!/usr/bin/env bash
# exported_symbols.sh LIBRARY SOURCE_DIR PUBLIC_HEADERS (colon-separated)
# Fails when the shared library exports a symbol outside the cellgl namespace and the GL and WGL
# entry points, or a class or function declared only in a private header.
set -euo pipefail
library=$1 source_dir=$2 public_headers=":$3:"

symbols=$(nm -DC --defined-only "$library" | sed -E 's/^[0-9a-f]* *[A-Za-z] //')
status=0
outside=$(grep -vE '^((vtable|typeinfo|typeinfo name) for )?cellgl::|^cg_w?gl[A-Za-z0-9_]+$|^wgl[A-Za-z0-9_]+(\(.*\))?$' \
  <<<"$symbols" || true)
if [ -n "$outside" ]; then
  echo "Exported outside cellgl:: and the entry points:"
  echo "$outside"
  status=1
fi

# The names defined in the headers that are not installed: classes, and functions declared at
# the start of a line.
private_names=()
while IFS= read -r header; do
  case "$public_headers" in *":$header:"*) continue ;; esac
  private_names+=($(sed -nE 's/^ *(class|struct) ([A-Za-z_][A-Za-z0-9_]*)( final)? *[:{].*/\2/p' "$header"))
  private_names+=($(grep -vE '^(return|typedef|using)' "$header" |
    sed -nE 's/^[A-Za-z_][A-Za-z0-9_:<>,*& ]*[ *&]([A-Za-z_][A-Za-z0-9_]*)\(.*/\1/p'))
done < <(find "$source_dir/cellgl" -name '*.h')
for name in "${private_names[@]}"; do
  leaked=$(grep -E "cellgl::$name(::|\\(|$)" <<<"$symbols" || true)
  if [ -n "$leaked" ]; then
    echo "Exported from a private header ($name):"
    echo "$leaked"
    status=1
  fi
done

# The public names are there: a lookup function, a class's vtable, the entry points.
for expected in '^cellgl::openFile\(char const\*\)$' '^vtable for cellgl::TextureImage$' \
                '^cg_glActiveTextureARB$' '^wglGetProcAddress(\(char const\*\))?$'; do
  grep -qE "$expected" <<<"$symbols" || { echo "Not exported: $expected"; status=1; }
done
exit $status
