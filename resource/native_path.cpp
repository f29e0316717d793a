/*
 * Rewrites every backslash as a slash in a copy: `a\b` becomes `a/b`.
 */
#include "resource/native_path.h"

#include <algorithm>

std::string nativePath(const std::string& path) {
  std::string result = path;
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}
