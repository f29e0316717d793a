// GLSL programs built on the real driver: logs, failures, uniforms and attributes read back.

#include "cellgl/gl/shader_program.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cellgl/error_state.h"
#include "cellgl/gl/entry_points.h"
#include "cellgl/resource/memory_file.h"
#include "tests/support/gl_context.h"
#include "tests/support/memory_files.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

// The generic attribute weight leaves through gl_TexCoord[1], which both complete fragment shaders
// add to their colour. That keeps it active after linking; a linker may drop an attribute that
// affects nothing, and indexForAttrName would then not find it.
const char vertexText[] =
    "attribute vec4 weight;\n"
    "void main() {\n"
    "  gl_Position = ftransform();\n"
    "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "  gl_TexCoord[1] = weight;\n"
    "}\n";
const char fragmentText[] =
    "uniform vec4 color;\n"
    "void main() {\n"
    "  gl_FragColor = color + gl_TexCoord[1];\n"
    "}\n";
// The parenthesis opened by vec4( is never closed, so this is a syntax error on any driver, in
// either stage.
const char brokenText[] =
    "void main() {\n"
    "  gl_FragColor = vec4(1.0\n"
    "}\n";
// Compiles, but gives the linker nothing to start from.
const char noMainText[] = "vec4 shade() { return vec4(1.0); }\n";
// Every uniform feeds into sum, because a linker may drop an unused one, and its setter would then
// report a missing name. The explicit float(i) is needed since GLSL without a version line has no
// implicit conversion from int.
const char uniformsText[] =
    "uniform vec4 v4;\n"
    "uniform vec3 v3;\n"
    "uniform vec2 v2;\n"
    "uniform float f;\n"
    "uniform int i;\n"
    "uniform mat4 m4;\n"
    "uniform mat3 m3;\n"
    "uniform sampler2D tex;\n"
    "void main() {\n"
    "  vec4 sum = v4 + vec4(v3, f) + vec4(v2, float(i), 0.0) + m4[0] + m4[1] + m4[2] + m4[3];\n"
    "  sum += vec4(m3[0] + m3[1] + m3[2], 0.0) + texture2D(tex, gl_TexCoord[0].xy);\n"
    "  gl_FragColor = sum + gl_TexCoord[1];\n"
    "}\n";

// The info log of one shader compiled here, apart from the program under test.
std::string compilerLog(GLenum type, const char* source) {
  // Needs a current GL context. Compiling the same text a second time yields this driver's own
  // wording, so tests can compare whole logs without fixing text that differs between drivers.
  GLhandleARB shader = glCreateShaderObjectARB(type);
  // With a null length array GL reads the source up to its terminating NUL.
  glShaderSourceARB(shader, 1, &source, nullptr);
  glCompileShaderARB(shader);
  GLint length = 0;
  glGetObjectParameterivARB(shader, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
  // GL's length counts the terminating NUL. The extra zeroed element keeps the buffer a valid
  // empty string when the length is 0 and no log is fetched.
  std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
  if (length > 0)
    glGetInfoLogARB(shader, length, nullptr, text.data());
  // The shader is attached to no program, so it is freed at once.
  glDeleteObjectARB(shader);
  return text.data();
}

// Returned as a set because GL promises no order for the attached handles. At most 8 are fetched,
// ample for the two stages used here.
std::set<GLhandleARB> attachedObjects(GLhandleARB program) {
  GLhandleARB objects[8] = {};
  GLsizei count = 0;
  glGetAttachedObjectsARB(program, 8, &count, objects);
  return std::set<GLhandleARB>(objects, objects + count);
}

// A memory file holding exactly the text, with no terminating NUL.
MemoryFile* memorySource(const std::string& text) {
  // The caller owns the result: the tests either hold it in a unique_ptr or delete it themselves.
  return newMemoryFile(text, 0);
}

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// expanded again. The pattern must not be empty, since an empty one matches at every position and
// the loop would not end.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Adds a temporary directory to the GL fixture. googletest builds a new fixture for each test, so
// file names need to be unique only within one test.
class ShaderProgramTest : public GlTest {
 protected:
  // nullptr: a file that does not exist.
  std::string file(const char* name, const char* text) {
    // Only a null pointer means a missing file. An empty string still creates a file, of zero
    // length, and the load table expects a different error for each: notFound against corrupt.
    return text != nullptr ? dir.write(name, std::string(text)) : dir.file(name);
  }

  TempDir dir;
};

GLint linkStatus(GLhandleARB program) {
  // Starting at 0 makes a query that writes nothing read as not linked.
  GLint linked = 0;
  glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &linked);
  return linked;
}

// One row of the load table: the contents of the two files and everything a caller can observe
// after loadShaders. The paths are known only at run time, so log and reason carry placeholders
// that the test fills in.
struct LoadCase {
  const char* label;
  const char* vertex;    // file contents; nullptr: no such file
  const char* fragment;
  bool result;
  const char* log;       // {v} and {f} stand for the two file names
  bool linkerLogFollows; // the log goes on with the linker's own (non-empty) text
  size_t stagesLinked;
  // Separate from result: a program with one stage or none still links, since fixed function
  // covers the rest. A missing file therefore gives result false with linked true.
  bool linked;           // GL's link status of the program object
  Error error;           // the reason; none: the stale one stays
  const char* reason;    // how the message starts
};

// A file that cannot be read fails the load, but the other stage is still built and linked; the
// first failure is the reason.
const LoadCase loadCases[] = {
    {"good pair", vertexText, fragmentText, true, "Loading vertex shader\nLoading fragment shader\nLinking programs\n",
     false, 2, true, Error::none, "stale"},
    {"missing vertex file", nullptr, fragmentText, false,
     "Cannot open \"{v}\"\nLoading fragment shader\nLinking programs\n", false, 1, true, Error::notFound,
     "{v}: not found"},
    {"missing fragment file", vertexText, nullptr, false,
     "Cannot open \"{f}\"\nLoading vertex shader\nLinking programs\n", false, 1, true, Error::notFound,
     "{f}: not found"},
    {"both files missing", nullptr, nullptr, false, "Cannot open \"{v}\"\nCannot open \"{f}\"\nLinking programs\n",
     false, 0, true, Error::notFound, "{v}: not found"},
    {"empty vertex file", "", fragmentText, false,
     "Error loading vertex shader\nLoading fragment shader\nLinking programs\n", false, 1, true, Error::corrupt,
     "{v}: empty file"},
    {"empty fragment file", vertexText, "", false,
     "Error loading fragment shader\nLoading vertex shader\nLinking programs\n", false, 1, true, Error::corrupt,
     "{f}: empty file"},
    {"no main to link", vertexText, noMainText, false,
     "Loading vertex shader\nLoading fragment shader\nLinking programs\n", true, 2, false, Error::gl,
     "{v}, {f}: program does not link: "},
};

TEST_F(ShaderProgramTest, LoadFromFilesLogsEachStepAndSaysWhyItFailed) {
  for (const LoadCase& c : loadCases) {
    SCOPED_TRACE(c.label);
    std::string vertex = file("case.vsh", c.vertex);
    std::string fragment = file("case.fsh", c.fragment);
    // Plants a known message. The successful row expects to find it untouched, which shows that a
    // good load does not write to the error state; the failing rows must replace it.
    setError(Error::none, "stale");
    ShaderProgram program;
    EXPECT_EQ(program.loadShaders(vertex.c_str(), fragment.c_str()), c.result);
    EXPECT_EQ(program.isOk(), c.result);
    std::string expected = c.log;
    std::string reason = c.reason;
    // Looping over pointers lets the replacement change both strings in place.
    for (std::string* text : {&expected, &reason}) {
      replaceAll(*text, "{v}", vertex);
      replaceAll(*text, "{f}", fragment);
    }
    std::string log = program.getLog();
    std::string message = lastErrorMessage();
    EXPECT_EQ(lastError(), c.error) << message;
    // rfind with position 0 can match only at the very start, so this is a starts-with test that
    // does not scan the rest of the message.
    EXPECT_EQ(message.rfind(reason, 0), 0u) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << "one line";
    // The linker's wording belongs to the driver, so only the part before it is compared exactly.
    // The remainder must be non-empty, and its first line must end the error message: a linker log
    // of "a" and "b" on two lines gives a message ending in "a".
    if (c.linkerLogFollows) {
      EXPECT_EQ(log.substr(0, expected.size()), expected);
      std::string linker = log.substr(expected.size());
      EXPECT_FALSE(linker.empty()) << "the linker's log is appended";
      EXPECT_EQ(message, reason + linker.substr(0, linker.find('\n'))) << "its first line ends the reason";
    } else {
      EXPECT_EQ(log, expected);
    }
    EXPECT_EQ(attachedObjects(program.getProgram()).size(), c.stagesLinked);
    EXPECT_EQ(linkStatus(program.getProgram()) != 0, c.linked);
    // Unreadable files and link failures are reported through the log and the error state; none of
    // them counts as a GL error.
    EXPECT_EQ(program.getGlError(), "");
    // The rows share two file names. Without the removal, the file written by the first row would
    // still be there when the second row expects no vertex file. For a file that was never made,
    // remove just fails.
    std::remove(vertex.c_str());
    std::remove(fragment.c_str());
  }
}

TEST_F(ShaderProgramTest, CompileErrorStopsTheBuildWithTheCompilersLog) {
  struct Case {
    const char* label;
    const char* vertex;
    const char* fragment;
    // Tells compilerLog which stage to compile the broken text as, so that the expected log comes
    // from the same kind of shader.
    GLenum brokenType;
    const char* logBefore;
    size_t attached;  // only the shaders compiled before the failure
    const char* brokenFile;
    const char* reason;
  };
  const Case cases[] = {
      {"broken fragment shader", vertexText, brokenText, GL_FRAGMENT_SHADER_ARB,
       "Loading vertex shader\nLoading fragment shader\n", 1, "broken.fsh", "fragment shader does not compile: "},
      // The fragment shader is not even loaded.
      {"broken vertex shader", brokenText, fragmentText, GL_VERTEX_SHADER_ARB, "Loading vertex shader\n", 0,
       "broken.vsh", "vertex shader does not compile: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string compiler = compilerLog(c.brokenType, brokenText);
    ASSERT_FALSE(compiler.empty());
    // The log keeps the compiler's text whole, while the one-line error message takes only its
    // first line. If there is no newline, substr takes everything.
    const std::string compilerLine = compiler.substr(0, compiler.find('\n'));
    // Both overloads must produce the same log and the same attachments. They differ only in the
    // error message, where a load from files puts the path in front.
    for (bool fromFiles : {true, false}) {
      SCOPED_TRACE(fromFiles ? "files" : "memory files");
      ShaderProgram program;
      if (fromFiles) {
        std::string vertex = file("broken.vsh", c.vertex);
        std::string fragment = file("broken.fsh", c.fragment);
        EXPECT_FALSE(program.loadShaders(vertex.c_str(), fragment.c_str()));
      } else {
        // The sources stay alive through the load and are freed at the end of the block.
        std::unique_ptr<MemoryFile> vertex(memorySource(c.vertex));
        std::unique_ptr<MemoryFile> fragment(memorySource(c.fragment));
        EXPECT_FALSE(program.loadShaders(vertex.get(), fragment.get()));
      }
      EXPECT_FALSE(program.isOk());
      // Comparing the whole log also proves that no "Linking programs" line follows the failure.
      EXPECT_EQ(program.getLog(), c.logBefore + compiler) << "no link after a failed compile";
      EXPECT_EQ(attachedObjects(program.getProgram()).size(), c.attached) << "the shader that failed is not attached";
      EXPECT_EQ(lastError(), Error::gl);
      EXPECT_EQ(lastErrorMessage(), (fromFiles ? dir.file(c.brokenFile) + ": " : std::string()) + c.reason +
                                        compilerLine);
    }
  }
}

// Two hundred assignments to undeclared names should draw an error each, enough to push the
// compiler's log past 2048 characters. Comparing the whole log then shows that nothing was cut
// off.
TEST_F(ShaderProgramTest, LogLongerThanTheFixedBufferIsAppendedWhole) {
  std::string source = "void main() {\n";
  for (int i = 0; i < 200; ++i)
    source += "  undeclared_" + std::to_string(i) + " = 1.0;\n";
  source += "  gl_FragColor = vec4(1.0);\n}\n";
  std::string compiler = compilerLog(GL_FRAGMENT_SHADER_ARB, source.c_str());
  // Stops the test if the driver reports too little, for instance by giving up after a few errors,
  // because the comparison below would then prove nothing about long logs.
  ASSERT_GT(compiler.size(), 2048u) << "the driver's log must outgrow the fixed buffer for this case";

  std::string fragment = file("long.fsh", source.c_str());
  ShaderProgram program;
  // The temporary string from file() lives until the end of the full expression, so its c_str()
  // stays valid during the call.
  EXPECT_FALSE(program.loadShaders(file("long.vsh", vertexText).c_str(), fragment.c_str()));
  EXPECT_EQ(program.getLog(), "Loading vertex shader\nLoading fragment shader\n" + compiler);
}

// One program object goes through five loads in a row: good, good, broken fragment, good from
// memory, missing vertex file. Each step relies on what the one before it left behind, so the
// order matters.
TEST_F(ShaderProgramTest, EachLoadStartsAFreshLogAndRebuildsFromItsOwnStages) {
  std::string vertex = file("a.vsh", vertexText);
  std::string fragment = file("a.fsh", fragmentText);
  const std::string goodLog = "Loading vertex shader\nLoading fragment shader\nLinking programs\n";
  ShaderProgram program;
  ASSERT_TRUE(program.loadShaders(vertex.c_str(), fragment.c_str()));
  // Kept so that later steps can show that reloading works on the same GL object.
  GLhandleARB handle = program.getProgram();

  // The program object is reused; the earlier shaders give way to the new ones.
  EXPECT_TRUE(program.loadShaders(vertex.c_str(), fragment.c_str()));
  EXPECT_EQ(program.getProgram(), handle);
  EXPECT_EQ(program.getLog(), goodLog);
  // Two, not four: the shaders of the first load were detached.
  EXPECT_EQ(attachedObjects(handle).size(), 2u);

  EXPECT_FALSE(program.loadShaders(vertex.c_str(), file("b.fsh", brokenText).c_str()));
  EXPECT_FALSE(program.isOk());
  EXPECT_EQ(program.getLog(),
            "Loading vertex shader\nLoading fragment shader\n" + compilerLog(GL_FRAGMENT_SHADER_ARB, brokenText));

  // A reason taken stays through a load that succeeds, its text where it was.
  const char* reason = lastErrorMessage();
  // The pointer alone could not show a change of the text behind it, so the characters are copied
  // before the next load.
  const std::string text = reason;
  std::unique_ptr<MemoryFile> vertexFile(memorySource(vertexText));
  std::unique_ptr<MemoryFile> fragmentFile(memorySource(fragmentText));
  EXPECT_TRUE(program.loadShaders(vertexFile.get(), fragmentFile.get()));
  EXPECT_EQ(program.getLog(), goodLog) << "memory sources start a fresh log too";
  // Both sides are const char*, so this compares addresses; the next line compares the characters.
  EXPECT_EQ(lastErrorMessage(), reason);
  EXPECT_EQ(std::string(reason), text);

  EXPECT_FALSE(program.loadShaders(dir.file("gone.vsh").c_str(), fragment.c_str()));
  EXPECT_EQ(program.getLog(), "Cannot open \"" + dir.file("gone.vsh") + "\"\nLoading fragment shader\nLinking programs\n");
  // The load before this one attached two shaders, so a count of 1 shows that its vertex shader
  // was not kept in place of the missing one.
  EXPECT_EQ(attachedObjects(handle).size(), 1u) << "a reload links only the stages it was given";
  EXPECT_NE(linkStatus(handle), 0);
}

TEST_F(ShaderProgramTest, MemorySourcesNeedNoTerminatorAndIgnoreTheReadPosition) {
  MemoryFile* vertex = memorySource(vertexText);
  MemoryFile* fragment = memorySource(fragmentText);
  // A loader that read from the current position would get nothing from the vertex file and would
  // lose the first five characters of the fragment file.
  vertex->seek(vertex->getLength());
  fragment->seek(5);
  ShaderProgram program;
  EXPECT_TRUE(program.loadShaders(vertex, fragment)) << program.getLog();
  EXPECT_EQ(program.getLog(), "Loading vertex shader\nLoading fragment shader\nLinking programs\n");
  // Reading the length after the load relies on loadShaders not having deleted the file; the
  // deletes below would otherwise free it twice.
  EXPECT_EQ(vertex->getLength(), static_cast<int>(std::strlen(vertexText))) << "the caller keeps the sources";
  delete vertex;
  delete fragment;

  // An empty source reaches the compiler as empty text, not as a null pointer.
  MemoryFile* empty = memorySource("");
  ShaderProgram emptyProgram;
  // The typed second argument selects the memory file overload. A null vertex source writes no
  // line, so the log begins with the fragment stage.
  EXPECT_FALSE(emptyProgram.loadShaders(nullptr, empty));
  EXPECT_EQ(emptyProgram.getGlError(), "");
  EXPECT_EQ(emptyProgram.getLog().rfind("Loading fragment shader\n", 0), 0u);
  delete empty;
}

TEST_F(ShaderProgramTest, PendingGlErrorFailsTheNextBuildWithoutLogging) {
  std::string vertex = file("p.vsh", vertexText);
  std::string fragment = file("p.fsh", fragmentText);
  // The expected wording comes from GLU itself, the value 0x0500 in the reason below being
  // GL_INVALID_ENUM.
  const char* invalidEnum = reinterpret_cast<const char*>(gluErrorString(GL_INVALID_ENUM));

  const std::string reason =
      vertex + ", " + fragment + ": GL error 0x0500 (" + invalidEnum + ") at the start of the build";

  ShaderProgram fresh;
  glEnable(0xFFFF);  // unrelated call that leaves GL_INVALID_ENUM pending
  EXPECT_FALSE(fresh.loadShaders(vertex.c_str(), fragment.c_str()));
  EXPECT_FALSE(fresh.isOk());
  EXPECT_EQ(fresh.getLog(), "");
  EXPECT_EQ(fresh.getGlError(), invalidEnum);
  EXPECT_EQ(lastError(), Error::gl);
  EXPECT_EQ(lastErrorMessage(), reason);

  // The same failure on a program that has already been built: isOk must turn false and the old
  // log must go, although nothing is compiled.
  ShaderProgram loaded;
  ASSERT_TRUE(loaded.loadShaders(vertex.c_str(), fragment.c_str()));
  glEnable(0xFFFF);
  EXPECT_FALSE(loaded.loadShaders(vertex.c_str(), fragment.c_str()));
  EXPECT_FALSE(loaded.isOk());
  EXPECT_EQ(loaded.getLog(), "") << "nothing was built";
  EXPECT_EQ(loaded.getGlError(), invalidEnum);
  EXPECT_EQ(lastErrorMessage(), reason);

  // The error was taken off GL's queue: the next build succeeds.
  EXPECT_TRUE(fresh.loadShaders(vertex.c_str(), fragment.c_str()));
}

TEST_F(ShaderProgramTest, VersionAndLimits) {
  EXPECT_TRUE(ShaderProgram::isSupported());
  EXPECT_EQ(ShaderProgram::version(),
            reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION_ARB)));
  glEnable(0xFFFF);
  // With an error pending, version returns this fixed text instead of the driver's string. It also
  // takes the error off the queue, as the next check shows.
  EXPECT_EQ(ShaderProgram::version(), "1.051") << "an error pending at the query";
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  struct Limit {
    const char* label;
    // The limit queries are static, take no arguments and return int, so plain function pointers
    // are enough.
    int (*query)();
    int atLeast;  // minimums of the ARB extensions
  };
  const Limit limits[] = {
      {"vertex uniform components", ShaderProgram::maxVertexUniformComponents, 512},
      {"vertex attributes", ShaderProgram::maxVertexAttribs, 16},
      {"fragment texture units", ShaderProgram::maxFragmentTextureUnits, 2},
      {"vertex texture units", ShaderProgram::maxVertexTextureUnits, 0},
      {"combined texture units", ShaderProgram::maxCombinedTextureUnits, 2},
      {"varying floats", ShaderProgram::maxVaryingFloats, 32},
      {"fragment uniform components", ShaderProgram::maxFragmentUniformComponents, 64},
      {"texture coordinates", ShaderProgram::maxTextureCoords, 2},
  };
  for (const Limit& limit : limits)
    EXPECT_GE(limit.query(), limit.atLeast) << limit.label;
}

// Gives each test a program that is already linked and bound, with one uniform of every type that
// the setters cover.
class UniformTest : public ShaderProgramTest {
 protected:
  void SetUp() override {
    ShaderProgramTest::SetUp();
    // When this fails, googletest skips the test body but still runs TearDown, so unbind must cope
    // with a program that was never bound.
    ASSERT_TRUE(program.loadShaders(file("u.vsh", vertexText).c_str(), file("u.fsh", uniformsText).c_str()))
        << program.getLog();
    // The ARB glUniform calls act on the program in use, not on a handle passed to them, so it
    // must be bound before a setter runs.
    program.bind();
  }
  void TearDown() override {
    program.unbind();
    ShaderProgramTest::TearDown();
  }

  // Asks GL directly instead of using the class's own getter, so a mistake shared by setter and
  // getter cannot hide. Sixteen floats hold the largest type, mat4, so count must not exceed 16.
  // GL converts int and sampler values to float here.
  std::vector<float> read(const char* name, size_t count) {
    GLfloat values[16] = {};
    glGetUniformfvARB(program.getProgram(), glGetUniformLocationARB(program.getProgram(), name), values);
    return std::vector<float>(values, values + count);
  }

  ShaderProgram program;
};

TEST_F(UniformTest, SettersReachTheProgram) {
  float sequence[16];
  // The values 0.5 to 15.5 are all different, so a transposed matrix would show, and all exact in
  // binary, so they can be compared with plain equality.
  for (int i = 0; i < 16; ++i)
    sequence[i] = static_cast<float>(i) + 0.5f;
  const Matrix4 matrix4(sequence);
  // Uses only the first nine values, 0.5 to 8.5, as the expected mat3 data shows.
  const Matrix3 matrix3(sequence);

  struct Case {
    const char* label;
    const char* uniform;
    std::function<bool(ShaderProgram&)> set;
    std::vector<float> expected;
  };
  // Where a uniform is set both by name and by location, the two values differ, so a setter that
  // does nothing leaves the earlier value and fails. The locations are looked up inside the
  // lambdas, from the program passed in.
  const std::vector<Case> cases = {
      {"vec4 by name", "v4", [](ShaderProgram& p) { return p.setUniformVector("v4", Vector4(1, 2, 3, 4)); },
       {1, 2, 3, 4}},
      {"vec4 by location", "v4",
       [](ShaderProgram& p) { return p.setUniformVector(p.locForUniformName("v4"), Vector4(-1, -2, -3, -4)); },
       {-1, -2, -3, -4}},
      {"vec3 by name", "v3", [](ShaderProgram& p) { return p.setUniformVector("v3", Vector3(5, 6, 7)); }, {5, 6, 7}},
      {"vec3 by location", "v3",
       [](ShaderProgram& p) { return p.setUniformVector(p.locForUniformName("v3"), Vector3(-5, -6, -7)); },
       {-5, -6, -7}},
      {"vec2 by name", "v2", [](ShaderProgram& p) { return p.setUniformVector("v2", Vector2(8, 9)); }, {8, 9}},
      {"vec2 by location", "v2",
       [](ShaderProgram& p) { return p.setUniformVector(p.locForUniformName("v2"), Vector2(-8, -9)); }, {-8, -9}},
      {"float by name", "f", [](ShaderProgram& p) { return p.setUniformFloat("f", 10.25f); }, {10.25f}},
      {"float by location", "f", [](ShaderProgram& p) { return p.setUniformFloat(p.locForUniformName("f"), -3.5f); },
       {-3.5f}},
      {"int by name", "i", [](ShaderProgram& p) { return p.setUniformInt("i", 11); }, {11}},
      {"int by location", "i", [](ShaderProgram& p) { return p.setUniformInt(p.locForUniformName("i"), -12); },
       {-12}},
      {"mat4 by name", "m4", [&](ShaderProgram& p) { return p.setUniformMatrix("m4", matrix4); },
       std::vector<float>(sequence, sequence + 16)},
      {"mat4 from sixteen floats", "m4",
       [&](ShaderProgram& p) { return p.setUniformMatrix("m4", static_cast<const float*>(sequence + 0)); },
       std::vector<float>(sequence, sequence + 16)},
      {"mat3 by name", "m3", [&](ShaderProgram& p) { return p.setUniformMatrix("m3", matrix3); },
       std::vector<float>(sequence, sequence + 9)},
      {"sampler by name", "tex", [](ShaderProgram& p) { return p.setTexture("tex", 3); }, {3}},
      {"sampler by location", "tex", [](ShaderProgram& p) { return p.setTexture(p.locForUniformName("tex"), 5); },
       {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(c.set(program));
    EXPECT_EQ(read(c.uniform, c.expected.size()), c.expected);
    Vector4 first = program.getUniformVector(c.uniform);
    const float* got = first;
    // getUniformVector returns four components, so a mat4 is compared on its first column only and
    // a float on one component.
    for (size_t k = 0; k < 4 && k < c.expected.size(); ++k)
      EXPECT_EQ(got[k], c.expected[k]) << "component " << k;
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(UniformTest, NamesTheProgramLacksChangeNothing) {
  // "color" is declared by another program only; "unusedSampler" nowhere.
  const char* const noUniform = "no active uniform \"absent\" in the program";
  // Pairs each setter with the exact message it must leave. GL silently ignores a uniform call at
  // location -1, so the class has to notice that case and report it itself.
  const std::vector<std::pair<std::function<bool(ShaderProgram&)>, const char*>> byName = {
      {[](ShaderProgram& p) { return p.setUniformVector("absent", Vector4(1, 1, 1, 1)); }, noUniform},
      {[](ShaderProgram& p) { return p.setUniformVector("absent", Vector3(1, 1, 1)); }, noUniform},
      {[](ShaderProgram& p) { return p.setUniformVector("absent", Vector2(1, 1)); }, noUniform},
      {[](ShaderProgram& p) { return p.setUniformFloat("absent", 1); }, noUniform},
      {[](ShaderProgram& p) { return p.setUniformInt("absent", 1); }, noUniform},
      {[](ShaderProgram& p) { return p.setUniformMatrix("absent", Matrix4()); }, noUniform},
      {[](ShaderProgram& p) { return p.setUniformMatrix("absent", static_cast<const float*>(Matrix4())); }, noUniform},
      {[](ShaderProgram& p) { return p.setUniformMatrix("absent", Matrix3()); }, noUniform},
      {[](ShaderProgram& p) { return p.setTexture("unusedSampler", 0); },
       "no active uniform \"unusedSampler\" in the program"},
      {[](ShaderProgram& p) { return p.setTexture(-1, 0); }, "no uniform at location -1"},
      {[](ShaderProgram& p) { return p.setAttribute("absent", Vector4(1, 1, 1, 1)); },
       "no active attribute \"absent\" in the program"},
  };
  for (size_t i = 0; i < byName.size(); ++i) {
    // Resets the state each time, so that a notFound left by the previous setter cannot pass for
    // this one's.
    setError(Error::none, "stale");
    EXPECT_FALSE(byName[i].first(program)) << "setter " << i;
    EXPECT_EQ(lastError(), Error::notFound) << "setter " << i;
    EXPECT_STREQ(lastErrorMessage(), byName[i].second) << "setter " << i;
  }
  EXPECT_EQ(program.locForUniformName("absent"), -1);
  EXPECT_EQ(program.indexForAttrName("absent"), -1);
  // Reading an unknown name yields a zero vector, so a caller cannot tell it from a value that
  // really is zero.
  for (const Vector4& v : {program.getUniformVector("absent"), program.getAttribute("absent")}) {
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.y, 0);
    EXPECT_EQ(v.z, 0);
    EXPECT_EQ(v.w, 0);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(UniformTest, AttributesByNameAndIndex) {
  program.unbind();
  EXPECT_TRUE(program.bindAttributeTo(5, "weight"));
  // Relies on the linker not having chosen index 5 by itself; a program with a single generic
  // attribute would normally get a low index.
  EXPECT_NE(program.indexForAttrName("weight"), 5) << "binding waits for the next link";
  // GL keeps attribute bindings on the program object. Because a reload reuses that object, the
  // binding made above takes effect in this link.
  ASSERT_TRUE(program.loadShaders(file("u.vsh", vertexText).c_str(), file("u.fsh", uniformsText).c_str()));
  EXPECT_EQ(program.indexForAttrName("weight"), 5);

  EXPECT_TRUE(program.setAttribute("weight", Vector4(1, 2, 3, 4)));
  GLfloat current[4] = {};
  // The current value of a generic attribute belongs to the context, not to the program, so it can
  // be set and read by index 5 while the program is unbound.
  glGetVertexAttribfvARB(5, GL_CURRENT_VERTEX_ATTRIB_ARB, current);
  EXPECT_EQ(std::vector<float>(current, current + 4), (std::vector<float>{1, 2, 3, 4}));
  Vector4 byName = program.getAttribute("weight");
  EXPECT_EQ(std::vector<float>({byName.x, byName.y, byName.z, byName.w}), (std::vector<float>{1, 2, 3, 4}));

  // The shader uses no attribute at index 6, yet its current value can still be set and read back,
  // since the index goes to GL without a name lookup.
  EXPECT_TRUE(program.setAttribute(6, Vector4(-1, -2, -3, -4)));
  Vector4 byIndex = program.getAttribute(6);
  EXPECT_EQ(std::vector<float>({byIndex.x, byIndex.y, byIndex.z, byIndex.w}), (std::vector<float>{-1, -2, -3, -4}));
}

// Observing that no GL call is made needs a stand-in for the delete entry point: the real
// driver cannot report calls that did not happen.
std::vector<GLhandleARB> deletedObjects;
// Holds the driver's function while the recorder is in its place. It must be set before the first
// recorded call, because the recorder forwards through it.
PFNGLDELETEOBJECTARBPROC realDeleteObject = nullptr;

// Notes the handle, then passes the call on, so the objects really are freed. APIENTRY gives it
// the calling convention that the entry point's pointer type requires.
void APIENTRY recordDeleteObject(GLhandleARB object) {
  deletedObjects.push_back(object);
  realDeleteObject(object);
}

TEST_F(ShaderProgramTest, ClearDeletesWhatWasMadeAndNothingElse) {
  realDeleteObject = glDeleteObjectARB;
  glDeleteObjectARB = recordDeleteObject;
  deletedObjects.clear();

  { ShaderProgram neverLoaded; }
  // The scope above checks the destructor of an object that never loaded; this one checks an
  // explicit clear.
  ShaderProgram cleared;
  cleared.clear();
  EXPECT_TRUE(deletedObjects.empty()) << "objects that never loaded make no GL call";

  ShaderProgram program;
  ASSERT_TRUE(program.loadShaders(file("c.vsh", vertexText).c_str(), file("c.fsh", fragmentText).c_str()));
  GLhandleARB handle = program.getProgram();
  // Taken before clear, as the attachments cannot be queried once the program object is gone.
  std::set<GLhandleARB> shaders = attachedObjects(handle);
  deletedObjects.clear();
  program.clear();
  // One program and two shaders. The assertion has to be fatal, since the lines below index the
  // vector and step past its first element.
  ASSERT_EQ(deletedObjects.size(), 3u);
  EXPECT_EQ(deletedObjects[0], handle) << "the program goes first";
  // Compared as a set, so either shader may be deleted first.
  EXPECT_EQ(std::set<GLhandleARB>(deletedObjects.begin() + 1, deletedObjects.end()), shaders);
  EXPECT_FALSE(program.isOk());
  EXPECT_EQ(program.getProgram(), 0u);

  deletedObjects.clear();
  program.clear();
  EXPECT_TRUE(deletedObjects.empty()) << "a second clear has nothing left to delete";

  // Puts the driver's function back, so later tests and the destructors that run after this line
  // no longer go through the recorder.
  glDeleteObjectARB = realDeleteObject;
}

}  // namespace
