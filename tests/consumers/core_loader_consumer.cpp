// A GL 3.3 core-profile GLUT program whose only GL loader is cellgl's <cellgl/gl/entry_points.h>:
// a vertex array object, one buffer of interleaved positions and colours, glVertexAttribPointer
// and a glUniformMatrix4fv transform, the picture read back and checked once. Exit status 0 when
// every entry point it needs was loaded, GL raised no error and the picture is as expected.
// Build: a C++17 program linking cellgl (CMake: cellgl::cellgl) and GLUT.
#include <cellgl/gl/entry_points.h>
#include <cellgl/gl/extensions.h>

#include <GL/freeglut.h>

#include <cstdio>
#include <cstdlib>

namespace {

const int width = 64;
const int height = 48;

const char* const vertexShader =
    "#version 330 core\n"
    "uniform mat4 transform;\n"
    "in vec2 position;\n"
    "in vec3 colour;\n"
    "flat out vec3 shade;\n"
    "void main() {\n"
    "  shade = colour;\n"
    "  gl_Position = transform * vec4(position, 0.0, 1.0);\n"
    "}\n";
const char* const fragmentShader =
    "#version 330 core\n"
    "flat in vec3 shade;\n"
    "out vec4 result;\n"
    "void main() { result = vec4(shade, 1.0); }\n";

// The unit square as two triangles, x, y, r, g, b each: red below its diagonal, green above.
const GLfloat vertices[] = {
    0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0,
    0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 0,
};

// Column-major: x to x - 1 and y to 2y - 1, so the square fills the window's left half.
const GLfloat transform[16] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};

int debugErrors = 0;

void GLAPIENTRY onDebugMessage(GLenum, GLenum type, GLuint, GLenum, GLsizei, const GLchar* message, const void*) {
  if (type == GL_DEBUG_TYPE_ERROR) {
    ++debugErrors;
    std::fprintf(stderr, "GL error: %s\n", message);
  }
}

bool entryPointsLoaded() {
  struct Row {
    const char* name;
    const void* pointer;
  };
  const Row rows[] = {
      {"glGenVertexArrays", reinterpret_cast<const void*>(glGenVertexArrays)},
      {"glBindVertexArray", reinterpret_cast<const void*>(glBindVertexArray)},
      {"glDeleteVertexArrays", reinterpret_cast<const void*>(glDeleteVertexArrays)},
      {"glGenBuffers", reinterpret_cast<const void*>(glGenBuffers)},
      {"glBufferData", reinterpret_cast<const void*>(glBufferData)},
      {"glDeleteBuffers", reinterpret_cast<const void*>(glDeleteBuffers)},
      {"glVertexAttribPointer", reinterpret_cast<const void*>(glVertexAttribPointer)},
      {"glEnableVertexAttribArray", reinterpret_cast<const void*>(glEnableVertexAttribArray)},
      {"glUniformMatrix4fv", reinterpret_cast<const void*>(glUniformMatrix4fv)},
      {"glDebugMessageCallback", reinterpret_cast<const void*>(glDebugMessageCallback)},
      {"glCreateShader", reinterpret_cast<const void*>(glCreateShader)},
  };
  bool all = true;
  for (const Row& row : rows) {
    if (row.pointer == nullptr) {
      std::printf("%s not loaded\n", row.name);
      all = false;
    }
  }
  return all;
}

GLuint compile(GLenum kind, const char* source) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled != GL_TRUE) {
    char log[512] = "";
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::printf("shader does not compile: %s\n", log);
  }
  return shader;
}

// The colour at (x, y), bottom row 0, against the one expected.
bool pixelIs(int x, int y, const GLubyte (&expected)[3]) {
  GLubyte pixel[4] = {};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  bool same = pixel[0] == expected[0] && pixel[1] == expected[1] && pixel[2] == expected[2];
  if (!same)
    std::printf("pixel (%d, %d) is %d %d %d, expected %d %d %d\n", x, y, pixel[0], pixel[1], pixel[2], expected[0],
                expected[1], expected[2]);
  return same;
}

bool drawAndCheck() {
  GLint major = 0, minor = 0, profile = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  if (major * 10 + minor < 33 || (profile & GL_CONTEXT_CORE_PROFILE_BIT) == 0) {
    std::printf("not a 3.3 core profile: %d.%d, profile mask %d\n", major, minor, profile);
    return false;
  }
  glDebugMessageCallback(onDebugMessage, nullptr);

  GLuint program = glCreateProgram();
  GLuint shaders[] = {compile(GL_VERTEX_SHADER, vertexShader), compile(GL_FRAGMENT_SHADER, fragmentShader)};
  for (GLuint shader : shaders)
    glAttachShader(program, shader);
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    std::printf("program does not link\n");
    return false;
  }
  glUseProgram(program);
  glUniformMatrix4fv(glGetUniformLocation(program, "transform"), 1, GL_FALSE, transform);

  GLuint array = 0, buffer = 0;
  glGenVertexArrays(1, &array);
  glBindVertexArray(array);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
  const GLsizei stride = 5 * sizeof(GLfloat);
  const GLint position = glGetAttribLocation(program, "position");
  const GLint colour = glGetAttribLocation(program, "colour");
  if (position < 0 || colour < 0) {
    std::printf("attributes not found\n");
    return false;
  }
  glVertexAttribPointer(GLuint(position), 2, GL_FLOAT, GL_FALSE, stride, nullptr);
  glVertexAttribPointer(GLuint(colour), 3, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(2 * sizeof(GLfloat)));
  glEnableVertexAttribArray(GLuint(position));
  glEnableVertexAttribArray(GLuint(colour));

  glViewport(0, 0, width, height);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  glFinish();

  const GLubyte red[3] = {255, 0, 0}, green[3] = {0, 255, 0}, black[3] = {0, 0, 0};
  glReadBuffer(GL_BACK);
  // Below and above the square's diagonal in the left half; the right half keeps the clear colour.
  // Every probe runs, so each wrong pixel is reported.
  bool ok = pixelIs(width / 2 * 3 / 4, height / 4, red);
  ok = pixelIs(width / 2 / 4, height * 3 / 4, green) && ok;
  ok = pixelIs(width * 3 / 4, height / 2, black) && ok;
  ok = pixelIs(width - 1, height - 1, black) && ok;

  glDeleteBuffers(1, &buffer);
  glDeleteVertexArrays(1, &array);
  for (GLuint shader : shaders)
    glDeleteShader(shader);
  glDeleteProgram(program);
  GLenum error = glGetError();
  if (error != GL_NO_ERROR || debugErrors != 0) {
    std::printf("GL error 0x%x, %d debug errors\n", error, debugErrors);
    ok = false;
  }
  return ok;
}

void display() {
  if (glGenVertexArrays != nullptr) {
    std::printf("an entry point was set before initExtensions\n");
    std::exit(1);
  }
  cellgl::initExtensions();
  bool ok = entryPointsLoaded() && drawAndCheck();
  glutSwapBuffers();
  std::printf("%s\n", ok ? "picture as expected" : "picture differs");
  std::exit(ok ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
  glutInit(&argc, argv);
  glutInitContextVersion(3, 3);
  glutInitContextProfile(GLUT_CORE_PROFILE);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
  glutInitWindowSize(width, height);
  glutCreateWindow("cellgl core loader consumer");
  glutDisplayFunc(display);
  glutMainLoop();
  return 1;
}
