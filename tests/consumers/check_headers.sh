#!/usr/bin/env bash
# check_headers.sh INCLUDE_DIR
# Compiles every installed cellgl header alone, first in an otherwise empty file, with g++ and
# clang++: no warning under -Wall -Wextra -Wpedantic -Wshadow -Wconversion.
set -uo pipefail
include_dir=$1
status=0
while IFS= read -r header; do
  name=${header#"$include_dir"/}
  for compiler in g++ clang++; do
    if ! echo "#include <$name>" |
        $compiler -std=c++17 -fsyntax-only -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror \
          -I"$include_dir" -x c++ -; then
      echo "$name: does not compile alone without a warning ($compiler)"
      status=1
    fi
  done
done < <(find "$include_dir/cellgl" -name '*.h' | sort)
exit $status
