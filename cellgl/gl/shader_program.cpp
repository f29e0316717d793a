#include "cellgl/gl/shader_program.h"

#include <cstdlib>
#include <cstring>

#include "cellgl/gl/extensions.h"
#include "cellgl/gl/gl_api.h"
#include "cellgl/gl/gl_state.h"
#include "cellgl/resource/file_lookup.h"
#include "cellgl/resource/memory_file.h"

namespace cellgl {

namespace {

const int fixedLogSize = 2048;

// A missing file is noted by name; a file without data by its stage.
MemoryFile* openSource(const char* fileName, const char* emptyText, std::string& log) {
  if (fileName == nullptr)
    return nullptr;
  MemoryFile* file = openFile(fileName);
  if (file == nullptr) {
    log += "Cannot open \"";
    log += fileName;
    log += "\"";
    return nullptr;
  }
  if (!file->isOk() || file->isEof()) {
    log += emptyText;
    delete file;
    return nullptr;
  }
  return file;
}

// The step of a by-name call: run at the location or index the name gave, false when the
// program has no such name (GL answers -1).
template <typename Step>
bool atLocation(int loc, Step step) {
  return loc >= 0 && step(loc);
}

// A shader's or program's parameter; the ARB interface asks both kinds alike, the core one
// apart. The ARB status and log-length names have the core names' values.
void getParameter(bool core, GLhandleARB object, bool isProgram, GLenum name, GLint* value) {
  if (!core)
    glGetObjectParameterivARB(object, name, value);
  else if (isProgram)
    glGetProgramiv(object, name, value);
  else
    glGetShaderiv(object, name, value);
}

}  // namespace

ShaderProgram::ShaderProgram() : program(0), vertexShader(0), fragmentShader(0), ok(false), coreNames(false) {}

ShaderProgram::~ShaderProgram() {
  clear();
}

void ShaderProgram::clear() {
  if (program != 0)
    pickCall(usesCoreNames(), glDeleteObjectARB, glDeleteProgram)(program);
  if (vertexShader != 0)
    pickCall(usesCoreNames(), glDeleteObjectARB, glDeleteShader)(vertexShader);
  if (fragmentShader != 0)
    pickCall(usesCoreNames(), glDeleteObjectARB, glDeleteShader)(fragmentShader);
  program = 0;
  vertexShader = 0;
  fragmentShader = 0;
  ok = false;
}

bool ShaderProgram::loadShaders(const char* vertexFileName, const char* fragmentFileName) {
  ok = false;
  MemoryFile* vertexSource = openSource(vertexFileName, "Error loading vertex shader", log);
  MemoryFile* fragmentSource = openSource(fragmentFileName, "Error loading fragment shader", log);
  // A named file that could not be read fails the load, even when the other stage alone builds
  // and links (drivers accept a program without a vertex stage): the caller asked for both.
  const bool filesRead = (vertexFileName == nullptr || vertexSource != nullptr) &&
                         (fragmentFileName == nullptr || fragmentSource != nullptr);
  bool result = loadShaders(vertexSource, fragmentSource) && filesRead;
  ok = result;
  delete vertexSource;
  delete fragmentSource;
  return result;
}

bool ShaderProgram::loadShaders(MemoryFile* vertexSource, MemoryFile* fragmentSource) {
  ok = false;
  if (program == 0) {
    coreNames = isCoreProfile();
    program = pickCall(coreNames, glCreateProgramObjectARB, glCreateProgram)();
  }
  if (!checkGlError())
    return false;

  // A reload builds the program from its own stages only: shaders of an earlier load would
  // otherwise stay attached beside the new ones and clash at the link.
  dropShader(vertexShader);
  dropShader(fragmentShader);

  if (vertexSource != nullptr) {
    vertexShader = pickCall(usesCoreNames(), glCreateShaderObjectARB, glCreateShader)(GL_VERTEX_SHADER_ARB);
    log += "Loading vertex shader\n";
    if (!loadShader(vertexShader, vertexSource))
      return false;
    pickCall(usesCoreNames(), glAttachObjectARB, glAttachShader)(program, vertexShader);
  }
  if (fragmentSource != nullptr) {
    fragmentShader = pickCall(usesCoreNames(), glCreateShaderObjectARB, glCreateShader)(GL_FRAGMENT_SHADER_ARB);
    log += "Loading fragment shader\n";
    if (!loadShader(fragmentShader, fragmentSource))
      return false;
    pickCall(usesCoreNames(), glAttachObjectARB, glAttachShader)(program, fragmentShader);
  }

  log += "Linking programs\n";
  pickCall(usesCoreNames(), glLinkProgramARB, glLinkProgram)(program);
  if (!checkGlError())
    return false;
  GLint linked = 0;
  getParameter(usesCoreNames(), program, true, GL_OBJECT_LINK_STATUS_ARB, &linked);
  loadLog(program);
  if (linked == 0)
    return false;
  ok = true;
  return true;
}

void ShaderProgram::dropShader(GLhandleARB& shader) {
  if (shader == 0)
    return;
  // A shader that failed to compile was never attached; detaching it would raise an error.
  GLhandleARB attached[2] = {0, 0};
  GLsizei count = 0;
  pickCall(usesCoreNames(), glGetAttachedObjectsARB, glGetAttachedShaders)(program, 2, &count, attached);
  for (GLsizei i = 0; i < count; ++i) {
    if (attached[i] == shader)
      pickCall(usesCoreNames(), glDetachObjectARB, glDetachShader)(program, shader);
  }
  pickCall(usesCoreNames(), glDeleteObjectARB, glDeleteShader)(shader);
  shader = 0;
}

bool ShaderProgram::loadShader(GLhandleARB handle, MemoryFile* source) {
  // The whole buffer with its length: the read position plays no part and no NUL is needed.
  static const char emptyText[] = "";
  const GLcharARB* text = reinterpret_cast<const GLcharARB*>(source->getPtr(0));
  GLint length = source->getLength();
  if (text == nullptr) {
    text = emptyText;
    length = 0;
  }
  if (usesCoreNames())
    glShaderSource(handle, 1, &text, &length);
  else
    glShaderSourceARB(handle, 1, &text, &length);
  pickCall(usesCoreNames(), glCompileShaderARB, glCompileShader)(handle);
  if (!checkGlError())
    return false;
  GLint compiled = 0;
  getParameter(usesCoreNames(), handle, false, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
  loadLog(handle);
  return compiled != 0;
}

bool ShaderProgram::checkGlError() {
  GLenum error = glGetError();
  if (error == GL_NO_ERROR)
    return true;
  const GLubyte* text = gluErrorString(error);
  glError = text != nullptr ? reinterpret_cast<const char*>(text) : "unknown GL error";
  return false;
}

void ShaderProgram::loadLog(GLhandleARB handle) {
  GLint length = 0;
  getParameter(usesCoreNames(), handle, handle == program, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
  if (!checkGlError() || length < 1)
    return;
  char fixed[fixedLogSize];
  char* buffer = fixed;
  if (length > fixedLogSize) {
    buffer = static_cast<char*>(std::malloc(static_cast<size_t>(length)));
    if (buffer == nullptr) {
      log = "ERROR: Could not allocate log buffer";
      return;
    }
  }
  GLsizei written = 0;
  buffer[0] = '\0';
  if (!usesCoreNames())
    glGetInfoLogARB(handle, length, &written, buffer);
  else if (handle == program)
    glGetProgramInfoLog(handle, length, &written, buffer);
  else
    glGetShaderInfoLog(handle, length, &written, buffer);
  // The text ends at its NUL, and never past the buffer even if the driver omits one.
  log.append(buffer, strnlen(buffer, static_cast<size_t>(length)));
  if (buffer != fixed)
    std::free(buffer);
}

bool ShaderProgram::usesCoreNames() const {
  return program != 0 ? coreNames : isCoreProfile();
}

void ShaderProgram::bind() {
  pickCall(usesCoreNames(), glUseProgramObjectARB, glUseProgram)(program);
}

void ShaderProgram::unbind() {
  pickCall(usesCoreNames(), glUseProgramObjectARB, glUseProgram)(0);
}

int ShaderProgram::locForUniformName(const char* name) {
  return pickCall(usesCoreNames(), glGetUniformLocationARB, glGetUniformLocation)(program, name);
}

int ShaderProgram::indexForAttrName(const char* name) {
  return pickCall(usesCoreNames(), glGetAttribLocationARB, glGetAttribLocation)(program, name);
}

bool ShaderProgram::setUniformVector(const char* name, const Vector4& v) {
  return atLocation(locForUniformName(name), [&](int loc) { return setUniformVector(loc, v); });
}

bool ShaderProgram::setUniformVector(int loc, const Vector4& v) {
  pickCall(usesCoreNames(), glUniform4fvARB, glUniform4fv)(loc, 1, &v.x);
  return true;
}

bool ShaderProgram::setUniformVector(const char* name, const Vector3& v) {
  return atLocation(locForUniformName(name), [&](int loc) { return setUniformVector(loc, v); });
}

bool ShaderProgram::setUniformVector(int loc, const Vector3& v) {
  pickCall(usesCoreNames(), glUniform3fvARB, glUniform3fv)(loc, 1, &v.x);
  return true;
}

bool ShaderProgram::setUniformVector(const char* name, const Vector2& v) {
  return atLocation(locForUniformName(name), [&](int loc) { return setUniformVector(loc, v); });
}

bool ShaderProgram::setUniformVector(int loc, const Vector2& v) {
  pickCall(usesCoreNames(), glUniform2fvARB, glUniform2fv)(loc, 1, &v.x);
  return true;
}

bool ShaderProgram::setUniformFloat(const char* name, float value) {
  return atLocation(locForUniformName(name), [&](int loc) { return setUniformFloat(loc, value); });
}

bool ShaderProgram::setUniformFloat(int loc, float value) {
  pickCall(usesCoreNames(), glUniform1fARB, glUniform1f)(loc, value);
  return true;
}

bool ShaderProgram::setUniformInt(const char* name, int value) {
  return atLocation(locForUniformName(name), [&](int loc) { return setUniformInt(loc, value); });
}

bool ShaderProgram::setUniformInt(int loc, int value) {
  pickCall(usesCoreNames(), glUniform1iARB, glUniform1i)(loc, value);
  return true;
}

bool ShaderProgram::setUniformMatrix(const char* name, const Matrix4& m) {
  return setUniformMatrix(name, &m.m[0][0]);
}

bool ShaderProgram::setUniformMatrix(const char* name, const float* m) {
  return atLocation(locForUniformName(name), [&](int loc) {
    pickCall(usesCoreNames(), glUniformMatrix4fvARB, glUniformMatrix4fv)(loc, 1, GL_FALSE, m);
    return true;
  });
}

bool ShaderProgram::setUniformMatrix(const char* name, const Matrix3& m) {
  return atLocation(locForUniformName(name), [&](int loc) {
    pickCall(usesCoreNames(), glUniformMatrix3fvARB, glUniformMatrix3fv)(loc, 1, GL_FALSE, &m.m[0][0]);
    return true;
  });
}

bool ShaderProgram::setTexture(const char* name, int unit) {
  return setTexture(locForUniformName(name), unit);
}

bool ShaderProgram::setTexture(int loc, int unit) {
  return atLocation(loc, [&](int found) { return setUniformInt(found, unit); });
}

Vector4 ShaderProgram::getUniformVector(const char* name) {
  // GL writes the whole value: room for the largest type, a 4 by 4 matrix.
  GLfloat values[16] = {};
  atLocation(locForUniformName(name), [&](int loc) {
    pickCall(usesCoreNames(), glGetUniformfvARB, glGetUniformfv)(program, loc, values);
    return true;
  });
  return Vector4(values[0], values[1], values[2], values[3]);
}

bool ShaderProgram::bindAttributeTo(int index, const char* name) {
  pickCall(usesCoreNames(), glBindAttribLocationARB, glBindAttribLocation)(program, static_cast<GLuint>(index), name);
  return true;
}

bool ShaderProgram::setAttribute(const char* name, const Vector4& v) {
  return atLocation(indexForAttrName(name), [&](int index) { return setAttribute(index, v); });
}

bool ShaderProgram::setAttribute(int index, const Vector4& v) {
  pickCall(usesCoreNames(), glVertexAttrib4fvARB, glVertexAttrib4fv)(static_cast<GLuint>(index), &v.x);
  return true;
}

Vector4 ShaderProgram::getAttribute(const char* name) {
  Vector4 value;
  atLocation(indexForAttrName(name), [&](int index) {
    value = getAttribute(index);
    return true;
  });
  return value;
}

Vector4 ShaderProgram::getAttribute(int index) {
  GLfloat values[4] = {};
  pickCall(usesCoreNames(), glGetVertexAttribfvARB, glGetVertexAttribfv)(static_cast<GLuint>(index),
                                                                         GL_CURRENT_VERTEX_ATTRIB_ARB, values);
  return Vector4(values[0], values[1], values[2], values[3]);
}

bool ShaderProgram::isSupported() {
  return isFeatureSupported(Feature::glsl);
}

std::string ShaderProgram::version() {
  const GLubyte* text = glGetString(GL_SHADING_LANGUAGE_VERSION_ARB);
  if (glGetError() != GL_NO_ERROR || text == nullptr)
    return "1.051";
  return reinterpret_cast<const char*>(text);
}

int ShaderProgram::maxVertexUniformComponents() {
  return getInteger(GL_MAX_VERTEX_UNIFORM_COMPONENTS_ARB);
}

int ShaderProgram::maxVertexAttribs() {
  return getInteger(GL_MAX_VERTEX_ATTRIBS_ARB);
}

int ShaderProgram::maxFragmentTextureUnits() {
  return getInteger(GL_MAX_TEXTURE_IMAGE_UNITS_ARB);
}

int ShaderProgram::maxVertexTextureUnits() {
  return getInteger(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS_ARB);
}

int ShaderProgram::maxCombinedTextureUnits() {
  return getInteger(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS_ARB);
}

int ShaderProgram::maxVaryingFloats() {
  return getInteger(GL_MAX_VARYING_FLOATS_ARB);
}

int ShaderProgram::maxFragmentUniformComponents() {
  return getInteger(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS_ARB);
}

int ShaderProgram::maxTextureCoords() {
  // Texture coordinate sets are fixed-function state, which a core profile does not have.
  if (isCoreProfile())
    return 0;
  return getInteger(GL_MAX_TEXTURE_COORDS_ARB);
}

}  // namespace cellgl
