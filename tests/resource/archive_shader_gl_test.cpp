// The demo's shader files loaded from a ZIP archive on the lookup path and built on the real driver.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cellgl/gl/entry_points.h"
#include "cellgl/gl/shader_program.h"
#include "cellgl/resource/file_lookup.h"
#include "cellgl/resource/zip_source.h"
#include "tests/support/gl_context.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

// Adds nothing to GlTest; the type gives the archive case a suite name of its own.
class ArchiveShaderTest : public GlTest {};

TEST_F(ArchiveShaderTest, DemoShadersBuildFromAZip) {
  std::string shaders = std::string(CELLGL_SOURCE_DIR) + "/app/shaders";
  for (const char* name : {"f1.vsh", "f1.fsh", "f2.fsh", "f3.fsh"}) {
    ASSERT_TRUE(std::filesystem::exists(shaders + "/" + name)) << shaders << "/" << name;
    // openFile takes a file on disk before it asks any source, so a copy in the working folder
    // would be built in place of the member and the archive would go untested.
    ASSERT_FALSE(fileExists(name)) << name << " must come from the archive, not the working folder";
  }
  TempDir dir;
  std::string archive = dir.file("shaders.zip");
  // Zipping from inside the shader folder stores the members under bare names such as f1.vsh, the
  // same names loadShaders asks for below.
  ASSERT_EQ(runCommand("cd " + shellQuote(shaders) + " && zip -q -9 " + shellQuote(archive) +
                       " f1.vsh f1.fsh f2.fsh f3.fsh"),
            0);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(addZipSource(archive.c_str()));
  testing::internal::GetCapturedStdout();

  struct {
    const char* fragment;
    bool samplesPrevious;
  } passes[] = {{"f1.fsh", false}, {"f2.fsh", true}, {"f3.fsh", true}};
  for (const auto& pass : passes) {
    SCOPED_TRACE(pass.fragment);
    ShaderProgram program;
    ASSERT_TRUE(program.loadShaders("f1.vsh", pass.fragment)) << program.getLog();
    GLhandleARB handle = program.getProgram();
    GLint linked = 0, attached = 0;
    glGetObjectParameterivARB(handle, GL_OBJECT_LINK_STATUS_ARB, &linked);
    glGetObjectParameterivARB(handle, GL_OBJECT_ATTACHED_OBJECTS_ARB, &attached);
    EXPECT_EQ(linked, GL_TRUE);
    EXPECT_EQ(attached, 2) << "both stages came out of the archive";
    GLint prevMap = glGetUniformLocationARB(handle, "prevMap");
    // A uniform that is not active has location -1, while 0 is a valid location, hence the test
    // against >= 0: f1.fsh must give -1, f2.fsh and f3.fsh 0 or more.
    EXPECT_EQ(prevMap >= 0, pass.samplesPrevious);
    program.clear();
  }
}

}  // namespace
