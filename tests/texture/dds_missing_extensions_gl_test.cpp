// Block formats on a driver that lacks the extensions they need: GL_ARB_texture_compression_bptc,
// both RGTC extensions and GL_EXT_texture_sRGB are hidden from the extension string
// (tests/support/hide_extensions.h). The texture is 0, the reason says which
// extension, and no texture or GL error is left behind.
#include <gtest/gtest.h>

#include <string>

#include "cellgl/error.h"
#include "cellgl/texture/texture_utils.h"
#include "tests/image/dds_fixtures.h"
#include "tests/support/gl_context.h"
#include "tests/support/gl_state.h"
#include "tests/support/hide_extensions.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

using MissingExtensions = GlTest;

TEST_F(MissingExtensions, TextureIsZeroAndTheReasonNamesTheExtension) {
  EditedExtensions edit(
      "GL_ARB_texture_compression_bptc GL_ARB_texture_compression_rgtc GL_EXT_texture_compression_rgtc "
      "GL_EXT_texture_sRGB");
  struct Case {
    const char* name;
    DdsFields fields;
    bool cube;
    const char* extension;  // null: the driver has what the format needs
  };
  auto cube = [](DdsFields s) {
    s.miscFlag = 0x4;
    s.data = repeat(s.data, 6);
    return s;
  };
  const Case cases[] = {
      {"BC7", dx10(98, 4, 4, 1, noise(16)), false, "GL_ARB_texture_compression_bptc"},
      {"BC6H", dx10(95, 4, 4, 1, noise(16)), false, "GL_ARB_texture_compression_bptc"},
      {"BC4", dx10(80, 4, 4, 1, noise(8)), false, "GL_ARB_texture_compression_rgtc or GL_EXT_texture_compression_rgtc"},
      {"ATI2", [] { DdsFields s = dx10(0, 4, 4, 1, noise(16)); s.fourCC = "ATI2"; return s; }(), false,
       "GL_ARB_texture_compression_rgtc"},
      {"BC1 sRGB", dx10(72, 4, 4, 1, noise(8)), false, "GL_EXT_texture_sRGB"},
      {"BC7 cube map", cube(dx10(98, 4, 4, 1, noise(16))), true, "GL_ARB_texture_compression_bptc"},
      {"DXT1", [] { DdsFields s = dx10(0, 4, 4, 1, noise(8)); s.fourCC = "DXT1"; return s; }(), false, nullptr},
      {"BC3 cube map", cube(dx10(77, 4, 4, 1, noise(16))), true, nullptr},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.write("t.dds", ddsFile(c.fields));
    GLuint texture = c.cube ? createCubeMapFromDds(false, path.c_str()) : createTexture2D(false, path.c_str());
    glDisable(GL_TEXTURE_CUBE_MAP);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    if (c.extension == nullptr) {
      EXPECT_NE(texture, 0u) << lastErrorMessage();
      glDeleteTextures(1, &texture);
      continue;
    }
    EXPECT_EQ(texture, 0u);
    EXPECT_EQ(integer(c.cube ? GL_TEXTURE_BINDING_CUBE_MAP : GL_TEXTURE_BINDING_2D), 0) << "texture left";
    EXPECT_EQ(lastError(), Error::unsupported);
    EXPECT_NE(std::string(lastErrorMessage()).find(c.extension), std::string::npos) << lastErrorMessage();
  }
}

}  // namespace
