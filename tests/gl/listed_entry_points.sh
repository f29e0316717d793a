#!/usr/bin/env bash
# The library reaches every entry point beyond GL 1.1 through the pointer initExtensions loads.
# A source that calls one without the entry-point macros (gl_api.h) binds the system library's own
# symbol instead, bypassing the loaded pointer: such a call shows as an undefined symbol under
# the GL name. The GL 1.0 and 1.1 names, which libGL exports and entry_points.h leaves without a
# macro, are the only GL symbols the library may bind by name.
# Usage: listed_entry_points.sh <entry_points.h> <entry_points.inc> <libcellgl.a or .so>
set -euo pipefail
header=$1
list=$2
library=$3
listed=$(sed -n 's/^\(WGL_\)\{0,1\}ENTRY([A-Z0-9_]*, *\([A-Za-z0-9_]*\))$/\2/p' "$list" | sort -u)
renamed=$(sed -n 's/^#define \([A-Za-z0-9_]*\) cg_\1$/\1/p' "$header" | sort -u)
[ -n "$listed" ] || { echo "no entry points read from $list"; exit 1; }
[ -n "$renamed" ] || { echo "no entry-point macros read from $header"; exit 1; }
unlisted=$(comm -13 <(echo "$listed") <(echo "$renamed"))
if [ -n "$unlisted" ]; then
  echo "macros for names the list does not load:"
  echo "$unlisted"
  exit 1
fi
exported=$(comm -23 <(echo "$listed") <(echo "$renamed"))
undefined=$(nm "$library" | awk '$1 == "U" { print $2 }' | grep -E '^w?gl[A-Z]' | grep -v '^glX' | sort -u || true)
direct=$(comm -12 <(echo "$renamed") <(echo "$undefined"))
if [ -n "$direct" ]; then
  echo "called by name instead of through the loaded pointer:"
  echo "$direct"
  exit 1
fi
other=$(comm -23 <(echo "$undefined") <(echo "$exported"))
if [ -n "$other" ]; then
  echo "GL names bound by name that are neither GL 1.0/1.1 nor in the list:"
  echo "$other"
  exit 1
fi
echo "$(echo "$renamed" | wc -l) entry points called through their pointers," \
  "$(echo "$exported" | wc -l) GL 1.0/1.1 names that may be called by name"
