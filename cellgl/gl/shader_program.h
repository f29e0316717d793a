#pragma once
// A GLSL program object of the ARB shader-object interface (the GL 2.0 interface in a core
// profile), built from at most one vertex and one fragment shader, with a text log of the build
// and the compiler's and linker's own logs. Construction makes no GL call, so programs can be
// static objects made before any context.
// Every call that reaches GL runs on the thread whose GL context is current.

#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

#include "cellgl/export.h"
#include "cellgl/math/matrix.h"
#include "cellgl/math/vector.h"

CELLGL_PUBLIC_BEGIN
namespace cellgl {

class MemoryFile;

class ShaderProgram {
 public:
  ShaderProgram();
  ~ShaderProgram();

  ShaderProgram(const ShaderProgram&) = delete;
  ShaderProgram& operator=(const ShaderProgram&) = delete;

  // Reads both sources through openFile. A file that is missing or empty leaves its stage out
  // (with a note in the log) and makes the result false; the other stage is still built and linked.
  // On failure the reason is the first one met (cellgl/error.h): openFile's for a missing file,
  // corrupt "name: empty file", or gl naming the file(s) with the first line of the compiler's or
  // linker's log ("a.fsh: fragment shader does not compile: 0:3(1): error: ...") or the GL error.
  bool loadShaders(const char* vertexFileName, const char* fragmentFileName);
  // Either source may be null to leave that stage out; the caller keeps both. Failures as above,
  // without file names.
  bool loadShaders(MemoryFile* vertexSource, MemoryFile* fragmentSource);
  // Deletes the program and shader objects; an object that never loaded makes no GL call.
  void clear();

  void bind();
  void unbind();

  // The notes of the last load, one a line ("Loading vertex shader", "Cannot open \"a.vsh\"",
  // "Linking programs", ...), with the compiler's and linker's own logs after their steps; each
  // load starts a fresh log.
  std::string getLog() const { return log; }
  // True after a load whose link succeeded.
  bool isOk() const { return ok; }
  // Text of the last GL error a build step met; empty when none has.
  std::string getGlError() const { return glError; }
  GLhandleARB getProgram() const { return program; }

  // Setters by name return false, with notFound recorded, when the program has no such active
  // uniform or attribute; those taking a location use it as given (setTexture refuses -1 alike). They change the program current in GL: bind this one first.
  bool setUniformVector(const char* name, const Vector4& v);
  bool setUniformVector(int loc, const Vector4& v);
  bool setUniformVector(const char* name, const Vector3& v);
  bool setUniformVector(int loc, const Vector3& v);
  bool setUniformVector(const char* name, const Vector2& v);
  bool setUniformVector(int loc, const Vector2& v);
  bool setUniformFloat(const char* name, float value);
  bool setUniformFloat(int loc, float value);
  bool setUniformInt(const char* name, int value);
  bool setUniformInt(int loc, int value);
  bool setUniformMatrix(const char* name, const Matrix4& m);
  bool setUniformMatrix(const char* name, const float* m);  // sixteen floats
  bool setUniformMatrix(const char* name, const Matrix3& m);
  // Points the sampler uniform at a texture unit.
  bool setTexture(const char* name, int unit);
  bool setTexture(int loc, int unit);
  int locForUniformName(const char* name);
  // The first four floats of the uniform's value; zero when there is no such uniform.
  Vector4 getUniformVector(const char* name);

  // Takes effect at the next link.
  bool bindAttributeTo(int index, const char* name);
  bool setAttribute(const char* name, const Vector4& v);
  bool setAttribute(int index, const Vector4& v);
  int indexForAttrName(const char* name);
  // The current value of the generic attribute; zero when there is no such attribute.
  Vector4 getAttribute(const char* name);
  Vector4 getAttribute(int index);

  // GLSL support and limits of the current context.
  static bool isSupported();
  // The GLSL version text, or "1.051" when the query raises a GL error.
  static std::string version();
  static int maxVertexUniformComponents();
  static int maxVertexAttribs();
  static int maxFragmentTextureUnits();
  static int maxVertexTextureUnits();
  static int maxCombinedTextureUnits();
  static int maxVaryingFloats();
  static int maxFragmentUniformComponents();
  // 0 in a core profile, which has no fixed-function texture coordinate sets.
  static int maxTextureCoords();

 private:
  // The build of both overloads; the names, null for memory sources, go into the reason only.
  bool build(MemoryFile* vertexSource, MemoryFile* fragmentSource, const char* vertexName,
             const char* fragmentName);
  bool compile(GLhandleARB handle, MemoryFile* source, const char* failure, const char* glFailure);
  // False, with the gl reason recorded ("GL error ..." then when), if GL holds an error.
  bool checkGlError(const char* when);
  // Appends the object's info log to the log and returns it.
  std::string loadLog(GLhandleARB handle);
  void dropShader(GLhandleARB& shader);
  // The interface the program was made through; before that, the current context's.
  bool usesCoreNames() const;

  GLhandleARB program;
  GLhandleARB vertexShader;
  GLhandleARB fragmentShader;
  bool ok;
  // Made through the core names, in a core profile: later calls on it use them too.
  bool coreNames;
  std::string glError;
  std::string log;
};

}  // namespace cellgl
CELLGL_PUBLIC_END
