// The registry, shader programs, render targets and the draw helpers in a core-profile context
// made by GLUT (the version in CELLGL_CORE_VERSION). A core profile has no GL_EXTENSIONS string
// and none of the ARB shader-object or fixed-function state: every call must leave no GL error.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "cellgl/gl/draw.h"
#include "cellgl/gl/entry_points.h"
#include "cellgl/gl/extensions.h"
#include "cellgl/gl/gl_state.h"
#include "cellgl/gl/render_target.h"
#include "cellgl/gl/shader_program.h"
#include "tests/support/gl_context.h"
#include "tests/support/memory_files.h"

using namespace cellgl;

namespace {

using CoreProfile = CoreGlTest;

// The names as the driver lists them, one glGetStringi call each.
std::set<std::string> listedNames() {
  // The count starts at zero, so if the query fails the loop is skipped and the set comes back
  // empty.
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  std::set<std::string> names;
  // Index order does not matter: the set sorts the names and merges repeats, which lets the tests
  // compare it directly with another set and look names up with count().
  for (GLint i = 0; i < count; ++i)
    names.insert(reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i))));
  return names;
}

// getGlVersion packs the version into one integer, ten times the major number plus the minor, so a
// 3.3 context gives 33. It is compared both with what the driver reports and with what the test
// run asked for.
TEST_F(CoreProfile, VersionAndProfileOfTheContext) {
  EXPECT_TRUE(isCoreProfile());
  GLint major = 0;
  GLint minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  EXPECT_EQ(getGlVersion(), 10 * major + minor);
  EXPECT_EQ(getGlVersion(), requestedCoreVersion()) << "set MESA_GL_VERSION_OVERRIDE for a 3.3 context";
}

// Splits the joined string at blanks and compares the words with the names read one by one, so a
// missing, extra or cut name fails the comparison.
TEST_F(CoreProfile, ExtensionStringJoinsTheListedNamesOnce) {
  const char* text = getGlExtensionsString();
  ASSERT_NE(text, nullptr);
  std::istringstream in(text);
  std::set<std::string> words;
  int count = 0;
  // count rises for each word while the set merges equal ones, so the two sizes agree only if no
  // name occurs twice.
  for (std::string word; in >> word; ++count)
    words.insert(word);
  EXPECT_EQ(words, listedNames());
  EXPECT_EQ(count, static_cast<int>(words.size())) << "each name once";
  // Together with the next check this pins the format to exactly one blank between names and none
  // at the end.
  EXPECT_EQ(std::strstr(text, "  "), nullptr);
  EXPECT_NE(text[std::strlen(text) - 1], ' ');
  // Both operands are char pointers, so this compares addresses, not text: the second call has to
  // return the same buffer as the first.
  EXPECT_EQ(getGlExtensionsString(), text) << "built once per context";
}

TEST_F(CoreProfile, ExtensionTestsReadTheListedNames) {
  std::set<std::string> names = listedNames();
  // The table below rests on these two facts about the driver. They are asserted first, so a
  // different driver stops here and does not report misleading failures further down.
  ASSERT_EQ(names.count("GL_ARB_texture_rg"), 1u);
  ASSERT_EQ(names.count("GL_ARB_multitexture"), 0u);
  struct Case {
    const char* name;
    bool supported;
  };
  // A match has to end where the listed name ends. GL_ARB_texture_r is only the start of a listed
  // name and GL_ARB_texture_rg_extra runs past one, so both are refused, as is the empty name.
  const Case cases[] = {
      {"GL_ARB_texture_rg", true},
      {"ARB_texture_rg", true},  // the tail of a listed name, as in a compatibility context
      {"GL_ARB_texture_r", false},
      {"GL_ARB_texture_rg_extra", false},
      {"GL_ARB_multitexture", false},  // core in the version, not listed
      {"GL_CELLGL_no_such_extension", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isExtensionSupported(c.name), c.supported) << '"' << c.name << '"';
  for (const std::string& name : names)
    EXPECT_TRUE(isExtensionSupported(name.c_str())) << name;
  // The window system's names still count.
  std::istringstream glx(getWglExtensionsString());
  std::string first;
  // With no window system extensions the string holds no word, the extraction fails and the check
  // is skipped.
  if (glx >> first) {
    EXPECT_TRUE(isExtensionSupported(first.c_str())) << first;
  }
}

// isExtensionSupported and isFeatureSupported deliberately differ here: the first reports only
// what is listed, the second also accepts what the core version includes. The names are first
// shown to be absent, so a true answer cannot come from the list.
TEST_F(CoreProfile, FeaturesTheProfileDoesNotListAnswerFromTheVersion) {
  std::set<std::string> names = listedNames();
  // None of these is listed, yet every one is part of the version.
  for (const char* unlisted : {"GL_ARB_shading_language_100", "GL_ARB_multitexture", "GL_ARB_texture_cube_map",
                               "GL_EXT_texture3D", "GL_SGIS_generate_mipmap"})
    EXPECT_EQ(names.count(unlisted), 0u) << unlisted;
  for (Feature feature : {Feature::glsl, Feature::framebufferObjects, Feature::cubeMaps, Feature::textures3D,
                          Feature::multitexture, Feature::mipmapGeneration})
    EXPECT_TRUE(isFeatureSupported(feature)) << static_cast<int>(feature);
  EXPECT_TRUE(ShaderProgram::isSupported());
  EXPECT_TRUE(RenderTarget::isSupported());
  // llvmpipe has sRGB S3TC through the two extensions, without the s3tc_srgb one.
  EXPECT_EQ(names.count("GL_EXT_texture_compression_s3tc_srgb"), 0u);
  // With the combined name shown absent just above, a true answer has to come from another route
  // than that name.
  EXPECT_TRUE(isFeatureSupported(Feature::srgbS3tc));
}

// Each uniform and attribute contributes to an output. A linker may drop inputs that have no
// effect, and a dropped name has no location, so the setters tested below would fail on it.
const char vertexText[] =
    "#version 330 core\n"
    "in vec4 position;\n"
    "in vec4 weight;\n"
    "uniform mat4 m4;\n"
    "uniform mat3 m3;\n"
    "out vec4 tint;\n"
    "void main() {\n"
    "  tint = weight + vec4(m3 * weight.xyz, 0.0);\n"
    "  gl_Position = m4 * position;\n"
    "}\n";
// As in the vertex shader, all the uniforms reach the output colour, including the sampler, which
// is really sampled so that it stays active.
const char fragmentText[] =
    "#version 330 core\n"
    "uniform vec4 v4;\n"
    "uniform vec3 v3;\n"
    "uniform vec2 v2;\n"
    "uniform float f;\n"
    "uniform int i;\n"
    "uniform sampler2D tex;\n"
    "in vec4 tint;\n"
    "out vec4 color;\n"
    "void main() {\n"
    "  color = tint + v4 + vec4(v3, f) + vec4(v2, float(i), 0.0) + texture(tex, v2);\n"
    "}\n";

// A program built from the two sources above.
bool build(ShaderProgram& program, const char* vertex, const char* fragment) {
  // The length leaves out the terminating zero. Both files are deleted right after loading,
  // whether it succeeded or not, so loadShaders must be done with them when it returns.
  MemoryFile* vertexFile = newMemoryFile(vertex, std::strlen(vertex), 0);
  MemoryFile* fragmentFile = newMemoryFile(fragment, std::strlen(fragment), 0);
  bool ok = program.loadShaders(vertexFile, fragmentFile);
  delete vertexFile;
  delete fragmentFile;
  return ok;
}

// Builds a program, sets each kind of uniform, reads the values back from the driver, then builds
// the same program object again to show that an attribute binding takes effect.
TEST_F(CoreProfile, ShaderProgramBuildsAndSetsUniforms) {
  ShaderProgram program;
  ASSERT_TRUE(build(program, vertexText, fragmentText)) << program.getLog();
  EXPECT_TRUE(program.isOk());
  EXPECT_EQ(program.getGlError(), "");
  program.bind();
  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(static_cast<GLuint>(current), program.getProgram());

  EXPECT_TRUE(program.setUniformVector("v4", Vector4(1, 2, 3, 4)));
  EXPECT_TRUE(program.setUniformVector("v3", Vector3(5, 6, 7)));
  EXPECT_TRUE(program.setUniformVector("v2", Vector2(8, 9)));
  EXPECT_TRUE(program.setUniformFloat("f", 10));
  EXPECT_TRUE(program.setUniformInt("i", 11));
  EXPECT_TRUE(program.setTexture("tex", 3));
  // All the elements differ, so a transposed or shifted upload would show. The read-back table
  // expects the leading elements in the order given here: 1, 2, 3 for m4 and -1, -2, -3 for m3.
  const float m4[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const float m3[9] = {-1, -2, -3, -4, -5, -6, -7, -8, -9};
  EXPECT_TRUE(program.setUniformMatrix("m4", Matrix4(m4)));
  EXPECT_TRUE(program.setUniformMatrix("m3", Matrix3(m3)));
  // A name that neither shader declares has to be reported as false, not silently accepted.
  EXPECT_FALSE(program.setUniformFloat("absent", 1));

  struct Read {
    const char* name;
    Vector4 value;
  };
  const Read reads[] = {
      {"v4", Vector4(1, 2, 3, 4)}, {"v3", Vector4(5, 6, 7, 0)}, {"v2", Vector4(8, 9, 0, 0)},
      {"f", Vector4(10, 0, 0, 0)}, {"m4", Vector4(1, 2, 3, 4)}, {"m3", Vector4(-1, -2, -3, 0)},
  };
  // The first three components are compared; those a shorter uniform lacks are expected to be
  // zero, as with z of v2.
  for (const Read& r : reads) {
    Vector4 v = program.getUniformVector(r.name);
    EXPECT_EQ(v.x, r.value.x) << r.name;
    EXPECT_EQ(v.y, r.value.y) << r.name;
    EXPECT_EQ(v.z, r.value.z) << r.name;
  }
  // Integer uniforms read back as floats.
  EXPECT_EQ(program.getUniformVector("i").x, 11.0f);
  // A sampler uniform holds the number of its texture unit, so the 3 given to setTexture comes
  // back.
  EXPECT_EQ(program.getUniformVector("tex").x, 3.0f);

  // Attributes: a binding taken at the next link, a current value read back.
  EXPECT_TRUE(program.bindAttributeTo(5, "weight"));
  // GL applies attribute locations only when linking, so the program is built a second time. The
  // requested location has to survive that rebuild, giving index 5 on the next line.
  ASSERT_TRUE(build(program, vertexText, fragmentText)) << program.getLog();
  EXPECT_EQ(program.indexForAttrName("weight"), 5);
  EXPECT_TRUE(program.setAttribute("weight", Vector4(0.5f, 1.5f, 2.5f, 3.5f)));
  Vector4 weight = program.getAttribute("weight");
  EXPECT_EQ(weight.y, 1.5f);
  EXPECT_EQ(weight.w, 3.5f);
  program.unbind();
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(current, 0);
  program.clear();
}

// One case for each stage that can fail. The log has to name the stage and no GL error may be left
// behind.
TEST_F(CoreProfile, ShaderProgramFailuresKeepTheirLogs) {
  struct Case {
    const char* label;
    const char* vertex;
    const char* fragment;
    const char* inLog;
  };
  // The last fragment shader compiles, since a function without main is valid on its own, and
  // fails only when the program is linked.
  const Case cases[] = {
      {"fragment does not compile", vertexText, "#version 330 core\nvoid main() { x = 1; }\n", "Loading fragment"},
      {"vertex does not compile", "#version 330 core\nvoid main() {\n", fragmentText, "Loading vertex"},
      {"nothing to link", vertexText, "#version 330 core\nvec4 shade() { return vec4(1.0); }\n", "Linking"},
  };
  for (const Case& c : cases) {
    ShaderProgram program;
    EXPECT_FALSE(build(program, c.vertex, c.fragment)) << c.label;
    EXPECT_FALSE(program.isOk()) << c.label;
    EXPECT_NE(program.getLog().find(c.inLog), std::string::npos) << c.label << ": " << program.getLog();
    // The margin shows that more than the heading was stored: "Linking" has 7 characters, so that
    // log must be longer than 27.
    EXPECT_GT(program.getLog().size(), std::strlen(c.inLog) + 20) << c.label << ": the driver's own log";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.label;
  }
}

TEST_F(CoreProfile, ShaderLimitsWithoutError) {
  // The language version of the driver (the version override leaves it at 4.50).
  std::string glsl = ShaderProgram::version();
  // The comparison goes character by character, which orders versions correctly while the major
  // number has one digit: "4.50" is above "3.30".
  EXPECT_TRUE(glsl >= "3.30" && glsl != "1.051") << glsl;
  // These bounds are the minimums of GL 3.3, not the values of one driver, so larger limits pass
  // as well.
  EXPECT_GE(ShaderProgram::maxVertexAttribs(), 16);
  EXPECT_GE(ShaderProgram::maxFragmentTextureUnits(), 16);
  EXPECT_GE(ShaderProgram::maxCombinedTextureUnits(), 48);
  EXPECT_GE(ShaderProgram::maxVertexUniformComponents(), 1024);
  EXPECT_GE(ShaderProgram::maxFragmentUniformComponents(), 1024);
  EXPECT_GE(ShaderProgram::maxVaryingFloats(), 60);
  EXPECT_GE(ShaderProgram::maxVertexTextureUnits(), 16);
  // A core context rejects the query for this limit as an invalid enum, so the answer has to be
  // zero without leaving that error.
  EXPECT_EQ(ShaderProgram::maxTextureCoords(), 0) << "no fixed-function coordinate sets";
}

// Draws into a colour texture, a cube map and their depth buffers, and checks that unbinding gives
// the caller's viewport back.
TEST_F(CoreProfile, RenderTargetsCompleteAndDrawnInto) {
  EXPECT_GE(RenderTarget::maxColorAttachments(), 8);
  EXPECT_GE(RenderTarget::maxSize(), 1024);
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);

  RenderTarget target(16, 16, RenderTarget::depth24);
  ASSERT_TRUE(target.create());
  GLuint color = target.createColorTexture(GL_RGBA, GL_RGBA8, GL_CLAMP_TO_EDGE, RenderTarget::filterLinear);
  // The target is bound before the texture is attached; completeness is checked only after that,
  // once there is a colour image to draw into.
  ASSERT_TRUE(target.bind());
  ASSERT_TRUE(target.attachColorTexture(GL_TEXTURE_2D, color, 0));
  EXPECT_TRUE(target.isOk());
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  unsigned char pixel[4] = {};
  // Reads from the framebuffer bound now, the 16 by 16 target, so (3, 5) lies inside it. The clear
  // to opaque green must give 0 for red and 255 for green.
  glReadPixels(3, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[0], 0);
  EXPECT_EQ(pixel[1], 255);
  ASSERT_TRUE(target.unbind());
  GLint restored[4] = {};
  glGetIntegerv(GL_VIEWPORT, restored);
  // The 16 by 16 target needs its own viewport while bound; all four numbers saved before bind
  // must be back.
  EXPECT_EQ(std::memcmp(viewport, restored, sizeof(viewport)), 0);

  // A cube map drawn face by face, and a rectangle texture.
  RenderTarget cube(8, 8, RenderTarget::depth16);
  ASSERT_TRUE(cube.create());
  GLuint faces = cube.createCubemapTexture(GL_RGBA, GL_RGBA8, GL_CLAMP_TO_EDGE, RenderTarget::filterNearest);
  ASSERT_TRUE(cube.bind());
  ASSERT_TRUE(cube.attachColorTexture(GL_TEXTURE_CUBE_MAP_POSITIVE_X, faces, 0));
  // bindFace moves the drawing to another face of the attached cube map, and each of the six must
  // be complete with the same 8 by 8 depth buffer.
  for (int face = 0; face < 6; ++face) {
    ASSERT_TRUE(cube.bindFace(face));
    EXPECT_TRUE(cube.isOk()) << face;
  }
  cube.unbind();
  GLuint rect = cube.createColorRectTexture(GL_RGBA, GL_RGBA8);
  EXPECT_NE(rect, 0u);
  glDeleteTextures(1, &color);
  glDeleteTextures(1, &faces);
  glDeleteTextures(1, &rect);
}

// While a pixel unpack buffer is bound, the data pointer of a texture upload is an offset into it.
// Creating texture storage with a null pointer would then read from the caller's buffer, so the
// library has to set that buffer aside and bind it again afterwards.
TEST_F(CoreProfile, UnpackStateAndStorageBesideTheCallersBuffer) {
  auto genBuffers = reinterpret_cast<PFNGLGENBUFFERSPROC>(getProcAddress("glGenBuffers"));
  auto bufferData = reinterpret_cast<PFNGLBUFFERDATAPROC>(getProcAddress("glBufferData"));
  auto deleteBuffers = reinterpret_cast<PFNGLDELETEBUFFERSPROC>(getProcAddress("glDeleteBuffers"));
  GLuint buffer = 0;
  genBuffers(1, &buffer);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
  bufferData(GL_PIXEL_UNPACK_BUFFER, 16, nullptr, GL_STATIC_DRAW);
  // Neither this alignment nor the row length below is GL's default, so a restore that merely
  // resets to defaults would be noticed.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 40);
  // Starts at -1 so that a query that writes nothing cannot pass for the expected 0.
  GLint value = -1;
  {
    // Lives only for this block: inside it the row length and buffer binding are neutral, and its
    // end brings back the caller's values, checked below through the alignment of 8.
    UnpackState state(1);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &value);
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &value);
    EXPECT_EQ(value, 0);
  }
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &value);
  EXPECT_EQ(value, 8);
  // Storage for 32 x 32 RGBA texels, which the 16-byte buffer could not give.
  RenderTarget target(32, 32, 0);
  // The texture needs 32 * 32 * 4 = 4096 bytes. Had the 16-byte buffer stayed in effect, the
  // upload would have raised an error.
  GLuint texture = target.createColorTexture(GL_RGBA, GL_RGBA8, GL_CLAMP_TO_EDGE, RenderTarget::filterNearest);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &value);
  EXPECT_EQ(static_cast<GLuint>(value), buffer);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  deleteBuffers(1, &buffer);
  glDeleteTextures(1, &texture);
  // Puts GL's default unpack values back.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// The helpers rest on fixed-function matrices and immediate mode, which a core profile rejects
// with errors. Here they must do nothing at all, so the state set first has to come through
// unchanged.
TEST_F(CoreProfile, DrawHelpersChangeNothing) {
  // These values differ from the ones initGL sets in a compatibility context, and they are exact
  // in binary, so they can be compared for equality.
  glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  glDisable(GL_DEPTH_TEST);
  glDepthFunc(GL_GREATER);
  glDepthMask(GL_FALSE);
  initGL();
  startOrtho(64, 32);
  drawQuad(64, 32);
  drawRectQuad(64, 32);
  endOrtho();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  GLfloat clear[4] = {};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_EQ(clear[0], 0.25f);
  EXPECT_EQ(clear[3], 1.0f);
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  GLint depthFunc = 0;
  glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
  EXPECT_EQ(depthFunc, GL_GREATER);
  GLboolean depthMask = GL_TRUE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
  EXPECT_EQ(depthMask, GL_FALSE);
  // Choosing a float format is not a fixed-function matter, so it still answers in a core profile.
  EXPECT_EQ(getFloatFormat(32), static_cast<GLenum>(GL_RGBA32F_ARB));
  EXPECT_EQ(getFloatFormat(16), static_cast<GLenum>(GL_RGBA16F_ARB));
}

TEST_F(CoreProfile, ReportLeavesOutFixedFunctionLimits) {
  testing::internal::CaptureStdout();
  printGlInfo();
  std::string report = testing::internal::GetCapturedStdout();
  EXPECT_NE(report.find("Version:  "), std::string::npos) << report;
  EXPECT_NE(report.find("VBO supported.\n"), std::string::npos) << report;
  // The rows that begin with "Max " print fixed-function limits, which cannot be queried here, so
  // none may appear.
  EXPECT_EQ(report.find("Max "), std::string::npos) << report;
}

}  // namespace
