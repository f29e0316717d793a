#pragma once
// A GLSL program object of the ARB shader-object interface, built from at most one vertex and
// one fragment shader, with a text log of the build and the compiler's and linker's own logs.
// Construction makes no GL call, so programs can be static objects made before any context.

#include <string>

#include "cellgl/export.h"
#include "cellgl/gl/gl_api.h"
#include "cellgl/math/vector.h"

CELLGL_PUBLIC_BEGIN
namespace cellgl {

class MemoryFile;

struct Vector4 {
  float x, y, z, w;

  Vector4() : x(0), y(0), z(0), w(0) {}
  Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  operator float*() { return &x; }
  operator const float*() const { return &x; }
};

// Three consecutive groups of three floats, handed to GL in storage order (transpose false).
struct Matrix3 {
  float m[3][3];

  Matrix3();  // identity
  explicit Matrix3(const float* values);  // nine floats in storage order

  operator float*() { return &m[0][0]; }
  operator const float*() const { return &m[0][0]; }
};

// Four consecutive groups of four floats, handed to GL in storage order (transpose false).
struct Matrix4 {
  float m[4][4];

  Matrix4();  // identity
  explicit Matrix4(const float* values);  // sixteen floats in storage order

  operator float*() { return &m[0][0]; }
  operator const float*() const { return &m[0][0]; }
};

class ShaderProgram {
 public:
  ShaderProgram();
  ~ShaderProgram();

  ShaderProgram(const ShaderProgram&) = delete;
  ShaderProgram& operator=(const ShaderProgram&) = delete;

  // Reads both sources through openFile. A file that is missing or empty leaves its stage out
  // (with a note in the log) and makes the result false; the other stage is still built and linked.
  bool loadShaders(const char* vertexFileName, const char* fragmentFileName);
  // Either source may be null to leave that stage out; the caller keeps both.
  bool loadShaders(MemoryFile* vertexSource, MemoryFile* fragmentSource);
  // Deletes the program and shader objects; an object that never loaded makes no GL call.
  void clear();

  void bind();
  void unbind();

  std::string getLog() const { return log; }
  // True after a load whose link succeeded.
  bool isOk() const { return ok; }
  // Text of the last GL error a build step met; empty when none has.
  std::string getGlError() const { return glError; }
  GLhandleARB getProgram() const { return program; }

  // Setters by name return false when the program has no such uniform; those taking a location
  // use it as given. They change the program current in GL: bind this one first.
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
  static int maxTextureCoords();

 private:
  bool loadShader(GLhandleARB handle, MemoryFile* source);
  bool checkGlError();
  void loadLog(GLhandleARB handle);
  void dropShader(GLhandleARB& shader);

  GLhandleARB program;
  GLhandleARB vertexShader;
  GLhandleARB fragmentShader;
  bool ok;
  std::string glError;
  std::string log;
};

}  // namespace cellgl
CELLGL_PUBLIC_END
