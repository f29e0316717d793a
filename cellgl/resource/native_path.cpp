#include "cellgl/resource/native_path.h"

#include <algorithm>

namespace cellgl {

std::string nativePath(const std::string& path) {
  std::string result = path;
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

}  // namespace cellgl
