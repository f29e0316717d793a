#pragma once
// What libcellgl exports. The library is built with hidden visibility. Every public header puts
// its namespace between CELLGL_PUBLIC_BEGIN and CELLGL_PUBLIC_END, which give the declarations
// between them default visibility, so a shared library exports exactly the names its public
// headers declare; private headers and .cpp files open a plain `namespace cellgl {`.
// (A visibility attribute on the namespace itself would not do: clang applies it only to the
// declarations inside that one block, and hides a function defined later in a .cpp file's
// plain block.) CELLGL_API marks a single declaration outside the namespace, such as the GL
// entry points.
// CELLGL_INTERNAL marks the few declarations of private headers that libcellgl-image exports
// for libcellgl alone (the error state, file replacement, the DDS reader): they are
// in no installed header and are no part of the interface a program uses.

#define CELLGL_API __attribute__((visibility("default")))
#define CELLGL_INTERNAL __attribute__((visibility("default")))
#define CELLGL_PUBLIC_BEGIN _Pragma("GCC visibility push(default)")
#define CELLGL_PUBLIC_END _Pragma("GCC visibility pop")
