#!/usr/bin/env bash
# exported_symbols.sh IMAGE_LIBRARY CELLGL_LIBRARY SOURCE_DIR IMAGE_HEADERS CELLGL_HEADERS
# (header lists colon-separated). Fails when a shared library exports a symbol outside the cellgl
# namespace and the GL and WGL entry points (libcellgl-image: outside the namespace at all), or a
# class or function declared only in a private header (libcellgl-image may export those marked
# CELLGL_INTERNAL, for libcellgl), when a function one of its public headers
# declares is not exported, or when libcellgl-image needs a GL, GLU, GLX or X11 library.
set -euo pipefail
image_library=$1 cellgl_library=$2 source_dir=$3
status=0

# Functions declared at the start of a line (not inline), and classes, of a header.
functions() {
  grep -vE '^(return|typedef|using|inline|constexpr|static|template|extern)' "$1" |
    sed -nE 's/^[A-Za-z_][A-Za-z0-9_:<>,*& ]*[ *&]([A-Za-z_][A-Za-z0-9_]*)\(.*/\1/p' | sort -u
}
classes() {
  sed -nE 's/^ *(class|struct) (CELLGL_INTERNAL )?([A-Za-z_][A-Za-z0-9_]*)( final)? *[:{].*/\3/p' "$1"
}
# The names a private header marks CELLGL_INTERNAL: libcellgl-image exports them for libcellgl.
internals() {
  { grep -E 'CELLGL_INTERNAL' "$1" || true; } | sed -nE 's/.*class CELLGL_INTERNAL ([A-Za-z_][A-Za-z0-9_]*).*/\1/p; s/^CELLGL_INTERNAL [^(]*[ *&]([A-Za-z_][A-Za-z0-9_]*)\(.*/\1/p'
}

# check LIBRARY PUBLIC_HEADERS ALLOWED_OUTSIDE INTERNALS_ALLOWED EXPECTED...
check() {
  local library=$1 public_headers=":$2:" allowed=$3 internals_allowed=$4
  shift 4
  # Mangled names decide what is inside the namespace: a demangled std instantiation may start
  # with "cellgl::" too, as its return type.
  local mangled symbols outside
  mangled=$(nm -D --defined-only "$library" | sed -E 's/^[0-9a-f]* *[A-Za-z] //')
  symbols=$(c++filt <<<"$mangled")
  outside=$(grep -vE "^_ZN(K)?6cellgl|^_ZT[VIS]N6cellgl${allowed}" <<<"$mangled" || true)
  if [ -n "$outside" ]; then
    echo "$(basename "$library") exports outside cellgl::$([ -n "$allowed" ] && echo " and the entry points"):"
    c++filt <<<"$outside"
    status=1
  fi
  while IFS= read -r header; do
    case "$public_headers" in
      *":$header:"*)
        if grep -qE "^[^/#]*CELLGL_INTERNAL" "$header"; then
          echo "${header#"$source_dir"/}: a public header marks a declaration CELLGL_INTERNAL"
          status=1
        fi
        for name in $(functions "$header"); do
          grep -qE "^(cellgl::)?$name\\(" <<<"$symbols" ||
            { echo "Not exported by $(basename "$library"): $name (${header#"$source_dir"/})"; status=1; }
        done
        ;;
      *)
        local internal
        internal=" $(internals "$header" | paste -sd' ') "
        for name in $(functions "$header") $(classes "$header"); do
          [ "$internals_allowed" = yes ] && [[ "$internal" == *" $name "* ]] && continue
          local leaked
          leaked=$(grep -E "^((vtable|typeinfo|typeinfo name) for )?cellgl::$name(::|\\(|$)" <<<"$symbols" || true)
          if [ -n "$leaked" ]; then
            echo "$(basename "$library") exports from the header ${header#"$source_dir"/}, not its own public one:"
            echo "$leaked"
            status=1
          fi
        done
        ;;
    esac
  done < <(find "$source_dir/cellgl" -name '*.h' | sort)
  for expected in "$@"; do
    grep -qE "$expected" <<<"$symbols" || { echo "Not exported by $(basename "$library"): $expected"; status=1; }
  done
}

check "$image_library" "$4" "" yes '^vtable for cellgl::TextureImage$' '^cellgl::loadTextureImage\('
check "$cellgl_library" "$5" '|^cg_w?gl[A-Za-z0-9_]+$|^(_Z[0-9]+)?wgl[A-Za-z0-9_]+' no '^cg_glActiveTextureARB$' \
  '^cellgl::createTexture2D\('

needed=$(readelf -d "$image_library" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p')
if grep -E '^lib(GL|GLU|GLX|OpenGL|X11|glut)\.' <<<"$needed"; then
  echo "$(basename "$image_library") needs the GL or X libraries above"
  status=1
fi
exit $status
