#!/usr/bin/env bash
# The library reaches every entry point of its list through the pointer initExtensions loads.
# A source that calls one without the entry-point macros (gl_api.h) binds the system library's own
# symbol instead, bypassing the loaded pointer: such a call shows as an undefined symbol under
# the GL name. Usage: listed_entry_points.sh <entry_points.inc> <libcellgl.a or .so>
set -euo pipefail
list=$1
library=$2
listed=$(sed -n 's/^\(WGL_\)\{0,1\}ENTRY([A-Z0-9_]*, *\([A-Za-z0-9_]*\))$/\2/p' "$list" | sort -u)
[ -n "$listed" ] || { echo "no entry points read from $list"; exit 1; }
undefined=$(nm "$library" | awk '$1 == "U" { print $2 }' | sort -u)
direct=$(comm -12 <(echo "$listed") <(echo "$undefined"))
if [ -n "$direct" ]; then
  echo "called by name instead of through the loaded pointer:"
  echo "$direct"
  exit 1
fi
echo "$(echo "$listed" | wc -l) listed entry points, none called by name"
