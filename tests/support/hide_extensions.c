/* A glGetString in front of the driver's that edits the GL_EXTENSIONS string: names taken out,
 * names put at the end; every other query, glGetStringi included, goes to the driver unchanged.
 * Mesa's MESA_EXTENSION_OVERRIDE cannot hide what is core in its compatibility context
 * (GL_ARB_shader_objects, GL_EXT_framebuffer_object), nor list names it lacks (NVIDIA's), so
 * this one query is stood in for. Linked into a test program, editExtensions() sets the edit;
 * preloaded into a program under test, CELLGL_HIDE_EXTENSIONS and CELLGL_ADD_EXTENSIONS do. */
#define _GNU_SOURCE
#include "tests/support/hide_extensions.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include <GL/gl.h>

typedef const GLubyte* (*GetStringFunction)(GLenum);

static int edited = 0; /* set by editExtensions; else the variables decide */
static char* hiddenNames = NULL;
static char* addedNames = NULL;
static int queries = 0;

static char* copyOf(const char* text) {
  return text != NULL ? strdup(text) : NULL;
}

void editExtensions(const char* hidden, const char* added) {
  free(hiddenNames);
  free(addedNames);
  hiddenNames = copyOf(hidden);
  addedNames = copyOf(added);
  edited = hidden != NULL || added != NULL;
  queries = 0;
}

int editedExtensionQueries(void) {
  return queries;
}

static int isListed(const char* name, size_t length, const char* list) {
  while (*list != '\0') {
    while (*list == ' ')
      ++list;
    size_t n = strcspn(list, " ");
    if (n != 0 && n == length && strncmp(list, name, n) == 0)
      return 1;
    list += n;
  }
  return 0;
}

/* Appends the words of text that hidden does not list, each followed by a blank. */
static char* appendWords(char* end, const char* text, const char* hidden) {
  while (*text != '\0') {
    while (*text == ' ')
      ++text;
    size_t n = strcspn(text, " ");
    if (n != 0 && !isListed(text, n, hidden)) {
      memcpy(end, text, n);
      end += n;
      *end++ = ' ';
    }
    text += n;
  }
  return end;
}

/* Every string handed out stays valid for the life of the process, as the driver's own does;
 * an edit is made again only when the driver's string or the names change. */
static const char* edit(const char* real, const char* hidden, const char* added) {
  static const char* lastReal = NULL;
  static char* lastHidden = NULL;
  static char* lastAdded = NULL;
  static char** results = NULL;
  static size_t count = 0;
  if (count != 0 && real == lastReal && strcmp(hidden, lastHidden) == 0 && strcmp(added, lastAdded) == 0)
    return results[count - 1];
  char* out = malloc(strlen(real) + strlen(added) + 2);
  char** grown = realloc(results, (count + 1) * sizeof *results);
  char* hiddenCopy = strdup(hidden);
  char* addedCopy = strdup(added);
  if (out == NULL || grown == NULL || hiddenCopy == NULL || addedCopy == NULL) {
    free(out);
    free(hiddenCopy);
    free(addedCopy);
    if (grown != NULL)
      results = grown;
    return real;
  }
  char* end = appendWords(appendWords(out, real, hidden), added, "");
  *end = '\0';
  results = grown;
  results[count++] = out;
  free(lastHidden);
  free(lastAdded);
  lastHidden = hiddenCopy;
  lastAdded = addedCopy;
  lastReal = real;
  return out;
}

const GLubyte* glGetString(GLenum name) {
  static GetStringFunction real = NULL;
  if (real == NULL)
    real = (GetStringFunction)dlsym(RTLD_NEXT, "glGetString");
  if (real == NULL)
    return NULL;
  const GLubyte* result = real(name);
  if (name != GL_EXTENSIONS || result == NULL)
    return result;
  const char* hidden = edited ? hiddenNames : getenv("CELLGL_HIDE_EXTENSIONS");
  const char* added = edited ? addedNames : getenv("CELLGL_ADD_EXTENSIONS");
  if (hidden == NULL && added == NULL)
    return result;
  ++queries;
  return (const GLubyte*)edit((const char*)result, hidden != NULL ? hidden : "", added != NULL ? added : "");
}
