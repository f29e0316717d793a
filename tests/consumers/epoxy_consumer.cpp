// A program whose GL loader is libepoxy: epoxy's header first, then cellgl's texture, resource
// and extension headers, which bring no entry-point macro of their own.
#include <epoxy/gl.h>

#include "consumer_checks.h"

int main() {
  if (!consumer::openWindow("libepoxy consumer"))
    return 1;
  consumer::check(epoxy_gl_version() >= 30, "epoxy sees GL 3.0");
  return consumer::runChecks() == 0 ? 0 : 1;
}
