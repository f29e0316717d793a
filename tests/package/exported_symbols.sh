#!/usr/bin/env bash
# exported_symbols.sh LIBRARY SOURCE_DIR PUBLIC_HEADERS (colon-separated)
# Fails when the shared library exports a symbol outside the cellgl namespace and the GL and WGL
# entry points, or a class or function declared only in a private header, or when a function a
# public header declares is not exported.
set -euo pipefail
library=$1 source_dir=$2 public_headers=":$3:"

# Mangled names decide what is inside the namespace: a demangled std instantiation may start
# with "cellgl::" too, as its return type.
mangled=$(nm -D --defined-only "$library" | sed -E 's/^[0-9a-f]* *[A-Za-z] //')
symbols=$(c++filt <<<"$mangled")
status=0
outside=$(grep -vE '^_ZN(K)?6cellgl|^_ZT[VIS]N6cellgl|^cg_w?gl[A-Za-z0-9_]+$|^(_Z[0-9]+)?wgl[A-Za-z0-9_]+' \
  <<<"$mangled" || true)
if [ -n "$outside" ]; then
  echo "Exported outside cellgl:: and the entry points:"
  c++filt <<<"$outside"
  status=1
fi

# Functions declared at the start of a line (not inline), and classes, of a header.
functions() {
  grep -vE '^(return|typedef|using|inline|constexpr|static|template|extern)' "$1" |
    sed -nE 's/^[A-Za-z_][A-Za-z0-9_:<>,*& ]*[ *&]([A-Za-z_][A-Za-z0-9_]*)\(.*/\1/p' | sort -u
}
classes() {
  sed -nE 's/^ *(class|struct) ([A-Za-z_][A-Za-z0-9_]*)( final)? *[:{].*/\2/p' "$1"
}

while IFS= read -r header; do
  case "$public_headers" in
    *":$header:"*)
      for name in $(functions "$header"); do
        grep -qE "^(cellgl::)?$name\\(" <<<"$symbols" ||
          { echo "Not exported: $name (${header#"$source_dir"/})"; status=1; }
      done
      ;;
    *)
      for name in $(functions "$header") $(classes "$header"); do
        leaked=$(grep -E "^((vtable|typeinfo|typeinfo name) for )?cellgl::$name(::|\\(|$)" <<<"$symbols" || true)
        if [ -n "$leaked" ]; then
          echo "Exported from the private header ${header#"$source_dir"/}:"
          echo "$leaked"
          status=1
        fi
      done
      ;;
  esac
done < <(find "$source_dir/cellgl" -name '*.h' | sort)

# An entry point and a class's vtable are there too.
for expected in '^vtable for cellgl::TextureImage$' '^cg_glActiveTextureARB$'; do
  grep -qE "$expected" <<<"$symbols" || { echo "Not exported: $expected"; status=1; }
done
exit $status
