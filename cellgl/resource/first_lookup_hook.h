#pragma once
// A call the first openFile of the process makes before it looks anything up. A higher layer
// installs it from a static initialiser (the image-reader registry registers its built-in readers
// through it), so the lookup needs no call upward. Not installed.

namespace cellgl {

using FirstLookupHook = void (*)();

void setFirstLookupHook(FirstLookupHook hook);

}  // namespace cellgl
