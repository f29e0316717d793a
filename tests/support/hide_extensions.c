/* Preloaded into a program under test to make the real driver look as if it lacked some
 * extensions: glGetString(GL_EXTENSIONS) answers the driver's own string with every name listed in
 * CELLGL_HIDE_EXTENSIONS (separated by blanks) taken out. Mesa cannot hide the names a test needs
 * gone (GL_ARB_shader_objects, GL_EXT_framebuffer_object are core in its compatibility context),
 * which is why a stand-in is used for this one query. Every other query goes to the driver,
 * glGetStringi(GL_EXTENSIONS, i) included: the programs under test read the one string only. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include <GL/gl.h>

typedef const GLubyte* (*GetStringFunction)(GLenum);

static int isHidden(const char* name, size_t length, const char* hidden) {
  while (*hidden != '\0') {
    while (*hidden == ' ')
      ++hidden;
    size_t n = strcspn(hidden, " ");
    if (n != 0 && n == length && strncmp(hidden, name, n) == 0)
      return 1;
    hidden += n;
  }
  return 0;
}

/* Copies real without the hidden names; the result is kept for the life of the process. */
static const char* filter(const char* real, const char* hidden) {
  static const char* lastReal = NULL;
  static char* filtered = NULL;
  if (real == lastReal && filtered != NULL)
    return filtered;
  char* out = malloc(strlen(real) + 1);
  if (out == NULL)
    return real;
  char* end = out;
  const char* p = real;
  while (*p != '\0') {
    while (*p == ' ')
      ++p;
    size_t n = strcspn(p, " ");
    if (n != 0 && !isHidden(p, n, hidden)) {
      memcpy(end, p, n);
      end += n;
      *end++ = ' ';
    }
    p += n;
  }
  *end = '\0';
  free(filtered);
  filtered = out;
  lastReal = real;
  return filtered;
}

const GLubyte* glGetString(GLenum name) {
  static GetStringFunction real = NULL;
  if (real == NULL)
    real = (GetStringFunction)dlsym(RTLD_NEXT, "glGetString");
  if (real == NULL)
    return NULL;
  const GLubyte* result = real(name);
  const char* hidden = getenv("CELLGL_HIDE_EXTENSIONS");
  if (name != GL_EXTENSIONS || result == NULL || hidden == NULL)
    return result;
  return (const GLubyte*)filter((const char*)result, hidden);
}
