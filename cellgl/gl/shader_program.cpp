#include "cellgl/gl/shader_program.h"

#include <cstdlib>
#include <cstring>
#include <optional>

#include "cellgl/error_state.h"
#include "cellgl/gl/extensions.h"
#include "cellgl/gl/gl_api.h"
#include "cellgl/gl/gl_state.h"
#include "cellgl/resource/file_lookup.h"
#include "cellgl/resource/memory_file.h"

namespace cellgl {

namespace {

const int fixedLogSize = 2048;

// A missing file is noted by name, a file without data by its stage, each on a line of its own.
// The reason is openFile's for a missing file, "name: empty file" for an empty one.
MemoryFile* openSource(const char* fileName, const char* emptyText, std::string& log) {
  if (fileName == nullptr)
    return nullptr;
  MemoryFile* file = openFile(fileName);
  if (file == nullptr) {
    log += "Cannot open \"";
    log += fileName;
    log += "\"\n";
    return nullptr;
  }
  if (!file->isOk() || file->isEof()) {
    log += emptyText;
    log += '\n';
    setError(file->isOk() ? Error::corrupt : Error::io, file->isOk() ? "empty file" : "cannot be read");
    prefixError(fileName);
    delete file;
    return nullptr;
  }
  return file;
}

// The first line of a compiler's or linker's log, without its line break.
std::string firstLine(const std::string& text) {
  size_t start = text.find_first_not_of("\r\n");
  if (start == std::string::npos)
    return std::string();
  size_t end = text.find_first_of("\r\n", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Records a stage's or the link's failure with the first line of the driver's log; returns false.
bool setBuildError(const char* what, const std::string& driverLog) {
  std::string line = firstLine(driverLog);
  if (line.empty())
    return setError(Error::gl, "%s (the driver gave no log)", what);
  return setError(Error::gl, "%s: %s", what, line.c_str());
}

// Puts the files of a failure about the whole program before its reason: both, or the one given.
void prefixFiles(const char* vertexName, const char* fragmentName) {
  if (vertexName != nullptr && fragmentName != nullptr)
    prefixError((std::string(vertexName) + ", " + fragmentName).c_str());
  else if (vertexName != nullptr || fragmentName != nullptr)
    prefixError(vertexName != nullptr ? vertexName : fragmentName);
}

// The step of a by-name call: run at the location or index the name gave, false when the
// program has no such name (GL answers -1).
template <typename Step>
bool atLocation(int loc, Step step) {
  return loc >= 0 && step(loc);
}

// The same for a setter, which records why it did nothing: no active uniform or attribute
// (kind) of that name, or, for a location given (name null), a negative one.
template <typename Step>
bool setAt(int loc, const char* kind, const char* name, Step step) {
  if (loc >= 0)
    return step(loc);
  if (name == nullptr)
    return setError(Error::notFound, "no %s at location %d", kind, loc);
  return setError(Error::notFound, "no active %s \"%s\" in the program", kind, escapeName(name).c_str());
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
  log.clear();
  // The first failure is the reason: a missing file before the build of the other stage.
  std::optional<SavedError> fileReason;
  MemoryFile* vertexSource = openSource(vertexFileName, "Error loading vertex shader", log);
  if (vertexFileName != nullptr && vertexSource == nullptr)
    fileReason.emplace();
  MemoryFile* fragmentSource = openSource(fragmentFileName, "Error loading fragment shader", log);
  if (fragmentFileName != nullptr && fragmentSource == nullptr && !fileReason)
    fileReason.emplace();
  // A named file that could not be read fails the load, even when the other stage alone builds
  // and links (drivers accept a program without a vertex stage): the caller asked for both.
  bool result = build(vertexSource, fragmentSource, vertexSource != nullptr ? vertexFileName : nullptr,
                      fragmentSource != nullptr ? fragmentFileName : nullptr) &&
                !fileReason;
  if (fileReason)
    fileReason->restore();
  ok = result;
  delete vertexSource;
  delete fragmentSource;
  return result;
}

bool ShaderProgram::loadShaders(MemoryFile* vertexSource, MemoryFile* fragmentSource) {
  ok = false;
  log.clear();
  return build(vertexSource, fragmentSource, nullptr, nullptr);
}

bool ShaderProgram::build(MemoryFile* vertexSource, MemoryFile* fragmentSource, const char* vertexName,
                          const char* fragmentName) {
  if (program == 0) {
    coreNames = isCoreProfile();
    program = pickCall(coreNames, glCreateProgramObjectARB, glCreateProgram)();
  }
  // GL cannot say which call set an error: one pending here (the caller's, or the program's
  // creation's) fails the build as its own would.
  if (!checkGlError(" at the start of the build")) {
    prefixFiles(vertexName, fragmentName);
    return false;
  }

  // A reload builds the program from its own stages only: shaders of an earlier load would
  // otherwise stay attached beside the new ones and clash at the link.
  dropShader(vertexShader);
  dropShader(fragmentShader);

  struct Stage {
    MemoryFile* source;
    const char* name;
    GLenum type;
    GLhandleARB* shader;
    const char* note;
    const char* failure;
    const char* glFailure;
  };
  const Stage stages[] = {
      {vertexSource, vertexName, GL_VERTEX_SHADER_ARB, &vertexShader, "Loading vertex shader\n",
       "vertex shader does not compile", " after compiling the vertex shader"},
      {fragmentSource, fragmentName, GL_FRAGMENT_SHADER_ARB, &fragmentShader, "Loading fragment shader\n",
       "fragment shader does not compile", " after compiling the fragment shader"},
  };
  for (const Stage& stage : stages) {
    if (stage.source == nullptr)
      continue;
    *stage.shader = pickCall(usesCoreNames(), glCreateShaderObjectARB, glCreateShader)(stage.type);
    log += stage.note;
    if (!compile(*stage.shader, stage.source, stage.failure, stage.glFailure)) {
      if (stage.name != nullptr)
        prefixError(stage.name);
      return false;
    }
    pickCall(usesCoreNames(), glAttachObjectARB, glAttachShader)(program, *stage.shader);
  }

  log += "Linking programs\n";
  pickCall(usesCoreNames(), glLinkProgramARB, glLinkProgram)(program);
  bool linked = checkGlError(" after linking");
  if (linked) {
    GLint status = 0;
    getParameter(usesCoreNames(), program, true, GL_OBJECT_LINK_STATUS_ARB, &status);
    std::string linkerLog = loadLog(program);
    linked = status != 0 || setBuildError("program does not link", linkerLog);
  }
  if (!linked) {
    prefixFiles(vertexName, fragmentName);
    return false;
  }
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

bool ShaderProgram::compile(GLhandleARB handle, MemoryFile* source, const char* failure, const char* glFailure) {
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
  if (!checkGlError(glFailure))
    return false;
  GLint compiled = 0;
  getParameter(usesCoreNames(), handle, false, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
  std::string compilerLog = loadLog(handle);
  return compiled != 0 || setBuildError(failure, compilerLog);
}

bool ShaderProgram::checkGlError(const char* when) {
  GLenum error = takeGlErrors();
  if (error == GL_NO_ERROR)
    return true;
  const GLubyte* text = gluErrorString(error);
  glError = text != nullptr ? reinterpret_cast<const char*>(text) : "unknown GL error";
  return setError(Error::gl, "%s%s", glErrorText(error).c_str(), when);
}

std::string ShaderProgram::loadLog(GLhandleARB handle) {
  GLint length = 0;
  getParameter(usesCoreNames(), handle, handle == program, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
  // A failing query here changes nothing: the build's own status decides.
  if (takeGlErrors() != GL_NO_ERROR || length < 1)
    return std::string();
  char fixed[fixedLogSize];
  char* buffer = fixed;
  if (length > fixedLogSize) {
    buffer = static_cast<char*>(std::malloc(static_cast<size_t>(length)));
    if (buffer == nullptr) {
      log += "ERROR: Could not allocate log buffer\n";
      return std::string();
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
  std::string text(buffer, strnlen(buffer, static_cast<size_t>(length)));
  if (buffer != fixed)
    std::free(buffer);
  log += text;
  // The next note starts a line of its own.
  if (!text.empty() && text.back() != '\n')
    log += '\n';
  return text;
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
  return setAt(locForUniformName(name), "uniform", name, [&](int loc) { return setUniformVector(loc, v); });
}

bool ShaderProgram::setUniformVector(int loc, const Vector4& v) {
  pickCall(usesCoreNames(), glUniform4fvARB, glUniform4fv)(loc, 1, &v.x);
  return true;
}

bool ShaderProgram::setUniformVector(const char* name, const Vector3& v) {
  return setAt(locForUniformName(name), "uniform", name, [&](int loc) { return setUniformVector(loc, v); });
}

bool ShaderProgram::setUniformVector(int loc, const Vector3& v) {
  pickCall(usesCoreNames(), glUniform3fvARB, glUniform3fv)(loc, 1, &v.x);
  return true;
}

bool ShaderProgram::setUniformVector(const char* name, const Vector2& v) {
  return setAt(locForUniformName(name), "uniform", name, [&](int loc) { return setUniformVector(loc, v); });
}

bool ShaderProgram::setUniformVector(int loc, const Vector2& v) {
  pickCall(usesCoreNames(), glUniform2fvARB, glUniform2fv)(loc, 1, &v.x);
  return true;
}

bool ShaderProgram::setUniformFloat(const char* name, float value) {
  return setAt(locForUniformName(name), "uniform", name, [&](int loc) { return setUniformFloat(loc, value); });
}

bool ShaderProgram::setUniformFloat(int loc, float value) {
  pickCall(usesCoreNames(), glUniform1fARB, glUniform1f)(loc, value);
  return true;
}

bool ShaderProgram::setUniformInt(const char* name, int value) {
  return setAt(locForUniformName(name), "uniform", name, [&](int loc) { return setUniformInt(loc, value); });
}

bool ShaderProgram::setUniformInt(int loc, int value) {
  pickCall(usesCoreNames(), glUniform1iARB, glUniform1i)(loc, value);
  return true;
}

bool ShaderProgram::setUniformMatrix(const char* name, const Matrix4& m) {
  return setUniformMatrix(name, &m.m[0][0]);
}

bool ShaderProgram::setUniformMatrix(const char* name, const float* m) {
  return setAt(locForUniformName(name), "uniform", name, [&](int loc) {
    pickCall(usesCoreNames(), glUniformMatrix4fvARB, glUniformMatrix4fv)(loc, 1, GL_FALSE, m);
    return true;
  });
}

bool ShaderProgram::setUniformMatrix(const char* name, const Matrix3& m) {
  return setAt(locForUniformName(name), "uniform", name, [&](int loc) {
    pickCall(usesCoreNames(), glUniformMatrix3fvARB, glUniformMatrix3fv)(loc, 1, GL_FALSE, &m.m[0][0]);
    return true;
  });
}

bool ShaderProgram::setTexture(const char* name, int unit) {
  return setAt(locForUniformName(name), "uniform", name, [&](int loc) { return setUniformInt(loc, unit); });
}

bool ShaderProgram::setTexture(int loc, int unit) {
  return setAt(loc, "uniform", nullptr, [&](int found) { return setUniformInt(found, unit); });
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
  return setAt(indexForAttrName(name), "attribute", name, [&](int index) { return setAttribute(index, v); });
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
