// A program whose GL loader is GLEW: GLEW's header first, then cellgl's texture, resource and
// extension headers, which bring no entry-point macro of their own.
#include <GL/glew.h>

#include "consumer_checks.h"

int main() {
  if (!consumer::openWindow("GLEW consumer"))
    return 1;
  GLenum status = glewInit();
  if (status != GLEW_OK) {
    std::fprintf(stderr, "glewInit: %s\n", reinterpret_cast<const char*>(glewGetErrorString(status)));
    return 1;
  }
  consumer::check(GLEW_VERSION_3_0 != 0, "GLEW sees GL 3.0");
  return consumer::runChecks() == 0 ? 0 : 1;
}
