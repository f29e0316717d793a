// Support tests on a driver that lacks, or has in addition, some extensions: the driver's real
// GL_EXTENSIONS string is edited (tests/support/hide_extensions.h) and its queries counted.

#include <gtest/gtest.h>

#include <string>

#include "cellgl/gl/draw.h"
#include "cellgl/gl/extensions.h"
#include "cellgl/gl/render_target.h"
#include "cellgl/gl/shader_program.h"
#include "tests/support/gl_context.h"
#include "tests/support/gl_state.h"
#include "tests/support/hide_extensions.h"

using namespace cellgl;

namespace {

using Hiding = GlTest;

// Hides one name at a time. The query count shows that testing stops at the first missing name:
// without GL_ARB_vertex_shader, the third in order, three queries are made, and with nothing
// hidden all four.
TEST_F(Hiding, GlslNeedsAllFourExtensionsTestedInOrder) {
  struct Case {
    const char* hide;
    bool supported;
    int queries;  // one GL string query per name tested
  };
  const Case cases[] = {
      {"", true, 4},
      {"GL_ARB_shading_language_100", false, 1},
      {"GL_ARB_shader_objects", false, 2},
      {"GL_ARB_vertex_shader", false, 3},
      {"GL_ARB_fragment_shader", false, 4},
  };
  for (const Case& c : cases) {
    // Made anew in each pass, so the real string is edited for one case only and the count checked
    // below belongs to that case.
    EditedExtensions edit(c.hide);
    EXPECT_EQ(ShaderProgram::isSupported(), c.supported) << "without " << c.hide;
    EXPECT_EQ(editedExtensionQueries(), c.queries) << "without " << c.hide;
  }
}

// Covers the three ways a name can be near the wanted one: absent, the same tail behind another
// prefix, and a longer name that merely starts with it.
TEST_F(Hiding, FramebuffersNeedTheExtFramebufferObject) {
  {
    EditedExtensions edit("GL_EXT_framebuffer_object");
    EXPECT_FALSE(RenderTarget::isSupported());
  }
  {
    // The name with another prefix still ends the same way.
    EditedExtensions edit("GL_EXT_framebuffer_object", "GLX_EXT_framebuffer_object");
    // The two names share only the tail EXT_framebuffer_object, and that is enough for a match.
    EXPECT_TRUE(RenderTarget::isSupported());
  }
  {
    // Here the wanted name is followed by more characters, so finding its text inside the string
    // is not enough: it must end at a blank or at the end.
    EditedExtensions edit("GL_EXT_framebuffer_object", "GL_EXT_framebuffer_object_extra");
    EXPECT_FALSE(RenderTarget::isSupported());
  }
}

// In a compatibility context the version must not stand in for a missing extension, unlike in a
// core profile. The two assertions make sure that the version alone would have allowed the
// features.
TEST_F(Hiding, FeaturesFollowTheirExtensionsOutsideACoreProfile) {
  // llvmpipe's compatibility context is 4.5, which has every feature: only the extensions count.
  ASSERT_FALSE(isCoreProfile());
  ASSERT_GE(getGlVersion(), 30);
  struct Case {
    Feature feature;
    const char* hide;  // names separated by blanks
    const char* add;
    bool supported;
  };
  // srgbS3tc can be met in two ways: by GL_EXT_texture_sRGB and GL_EXT_texture_compression_s3tc
  // together, or by the combined s3tc_srgb name. Hiding either of the pair makes it false, and the
  // last row hides both and adds the combined name, which makes it true again.
  const Case cases[] = {
      {Feature::glsl, "", nullptr, true},
      {Feature::glsl, "GL_ARB_fragment_shader", nullptr, false},
      {Feature::framebufferObjects, "GL_EXT_framebuffer_object", nullptr, false},
      {Feature::cubeMaps, "", nullptr, true},
      {Feature::cubeMaps, "GL_ARB_texture_cube_map", nullptr, false},
      {Feature::textures3D, "GL_EXT_texture3D", nullptr, false},
      {Feature::multitexture, "GL_ARB_multitexture", nullptr, false},
      {Feature::mipmapGeneration, "GL_SGIS_generate_mipmap", nullptr, false},
      {Feature::srgbS3tc, "", nullptr, true},
      {Feature::srgbS3tc, "GL_EXT_texture_sRGB", nullptr, false},
      {Feature::srgbS3tc, "GL_EXT_texture_compression_s3tc", nullptr, false},
      {Feature::srgbS3tc,
       "GL_EXT_texture_sRGB GL_EXT_texture_compression_s3tc",
       "GL_EXT_texture_compression_s3tc_srgb",
       true},
  };
  for (const Case& c : cases) {
    EditedExtensions edit(c.hide, c.add);
    EXPECT_EQ(isFeatureSupported(c.feature), c.supported)
        << "feature " << static_cast<int>(c.feature) << " without " << c.hide;
  }
}

// Checks the order ARB, NV, ATI. Where two extensions are present, the formats show which one won,
// and the number of queries shows how far the search went.
TEST_F(Hiding, FloatFormatFromTheFirstExtensionAtHand) {
  struct Case {
    const char* label;
    const char* hide;
    const char* add;
    GLenum full;
    GLenum half;
    int queriesPerCall;  // shows which extension answered
  };
  // One query per name tried: an ARB answer takes 1, an NV answer 2, an ATI answer 3, and finding
  // none also takes 3.
  const Case cases[] = {
      {"ARB with NV: ARB wins", "", "GL_NV_float_buffer", GL_RGBA32F_ARB, GL_RGBA16F_ARB, 1},
      {"NV only", "GL_ARB_texture_float GL_ATI_texture_float", "GL_NV_float_buffer", GL_FLOAT_RGBA32_NV,
       GL_FLOAT_RGBA16_NV, 2},
      {"NV before ATI", "GL_ARB_texture_float", "GL_NV_float_buffer", GL_FLOAT_RGBA32_NV, GL_FLOAT_RGBA16_NV, 2},
      {"ATI only", "GL_ARB_texture_float", "", GL_RGBA_FLOAT32_ATI, GL_RGBA_FLOAT16_ATI, 3},
      {"none", "GL_ARB_texture_float GL_ATI_texture_float", "", 0, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EditedExtensions edit(c.hide, c.add);
    for (int bits : {32, 24, 8})
      EXPECT_EQ(getFloatFormat(bits), c.full) << bits << " bits";
    EXPECT_EQ(getFloatFormat(16), c.half);
    // Four calls were made above, three for the full formats and one for the half. In the NV cases
    // that gives 4 * 2 = 8 queries.
    EXPECT_EQ(editedExtensionQueries(), 4 * c.queriesPerCall);
  }
}

// Hides and adds the same names, so the report does not depend on which of them the driver really
// has.
TEST_F(Hiding, ReportRowsInOrder) {
  const char* rows =
      "GL_ARB_multitexture GL_NV_register_combiners GL_ARB_vertex_buffer_object GL_NV_occlusion_query "
      "GL_SGIS_generate_mipmap GL_ARB_vertex_program";
  // Each row listed once, at the end, whether the driver had it or not.
  EditedExtensions edit(rows, rows);
  // Read from the driver, since the number of texture units varies between machines and goes into
  // the expected text.
  const GLint units = integer(GL_MAX_TEXTURE_UNITS_ARB);
  testing::internal::CaptureStdout();
  printGlInfo();
  std::string report = testing::internal::GetCapturedStdout();
  // Mesa has no register combiners: the query of their limit fails and leaves 0.
  GLenum combinerError = glGetError();
  EXPECT_EQ(combinerError, static_cast<GLenum>(GL_INVALID_ENUM));
  size_t rowsStart = report.find("ARB_multitexture supported.");
  ASSERT_NE(rowsStart, std::string::npos) << report;
  // Compares everything from the first row to the end of the report, which fixes the wording, the
  // order of the rows and that nothing follows them. The register combiner limit reads 0 because
  // the failed query left its variable untouched.
  EXPECT_EQ(report.substr(rowsStart), "ARB_multitexture supported.\nMax texture units " + std::to_string(units) +
                                          ".\n"
                                          "NV_register_combiners supported.\nMax general combiners 0.\n"
                                          "VBO supported.\n"
                                          "NV_occlusion_query extension supported.\n"
                                          "GL_SGIS_generate_mipmap extension supported.\n"
                                          "GL_ARB_vertex_program extension supported.\n");
}

}  // namespace
