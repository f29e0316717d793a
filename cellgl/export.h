#pragma once
// CELLGL_API gives a name default visibility. libcellgl is built with hidden visibility, and
// every public header opens its namespace as `namespace cellgl CELLGL_API {`, so a shared
// library exports exactly the names its public headers declare.

#define CELLGL_API __attribute__((visibility("default")))
