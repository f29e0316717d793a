#pragma once
// The library writes paths with '\'. Every call into the operating system on a path passes
// through nativePath, which gives the name in the form the system accepts.

#include <string>

namespace cellgl {

std::string nativePath(const std::string& path);

}  // namespace cellgl
