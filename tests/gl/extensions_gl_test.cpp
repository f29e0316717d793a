// The extension registry against the real driver.

#include "cellgl/gl/extensions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cellgl/error.h"
#include "cellgl/gl/entry_points.h"
#include "tests/support/gl_context.h"
#include "tests/support/hide_extensions.h"

// Last: X11 defines None and Bool, which gtest uses as names.
#include <GL/glx.h>

using namespace cellgl;

namespace {

std::vector<std::string> words(const char* text) {
  std::vector<std::string> result;
  std::istringstream in(text != nullptr ? text : "");
  std::string word;
  while (in >> word)
    result.push_back(word);
  return result;
}

std::string glString(GLenum name) {
  const GLubyte* text = glGetString(name);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

using Registry = GlTest;

TEST_F(Registry, StringsAreTheDriversOwn) {
  EXPECT_STREQ(getGlExtensionsString(), reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
  Display* display = glXGetCurrentDisplay();
  ASSERT_NE(display, nullptr);
  EXPECT_STREQ(getWglExtensionsString(), glXQueryExtensionsString(display, DefaultScreen(display)))
      << "the GLX string stands for the WGL one";
}

TEST_F(Registry, SupportOfNamesOnTheRealDriver) {
  std::vector<std::string> listed = words(getGlExtensionsString());
  ASSERT_GE(listed.size(), 3u);
  for (const std::string& name : {listed.front(), listed[listed.size() / 2], listed.back()})
    EXPECT_TRUE(isExtensionSupported(name.c_str())) << name;

  struct Case {
    const char* name;
    bool supported;
  };
  const Case cases[] = {
      {"GL_ARB_shader_objects", true},
      {"GL_EXT_framebuffer_object", true},
      {"EXT_framebuffer_object", true},  // found inside the name with the GL_ prefix
      {"GL_ARB_shader_object", false},   // only the beginning of a listed name
      {"GL_ARB_shader_objectsX", false},
      {"GL_CELLGL_no_such_extension", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isExtensionSupported(c.name), c.supported) << '"' << c.name << '"';
}

TEST_F(Registry, NameOnlyTheWindowSystemListsIsSupported) {
  std::vector<std::string> glNames = words(getGlExtensionsString());
  std::set<std::string> glSet(glNames.begin(), glNames.end());
  std::string windowOnly;
  for (const std::string& name : words(getWglExtensionsString())) {
    if (glSet.count(name) == 0 && !isExtensionInString(name.c_str(), getGlExtensionsString())) {
      windowOnly = name;
      break;
    }
  }
  if (windowOnly.empty())
    GTEST_SKIP() << "the window system lists no name of its own";
  EXPECT_TRUE(isExtensionSupported(windowOnly.c_str())) << windowOnly;

  // Without the window-system string only the GL one counts.
  PFNWGLGETEXTENSIONSSTRINGARBPROC saved = wglGetExtensionsStringARB;
  wglGetExtensionsStringARB = nullptr;
  EXPECT_FALSE(isExtensionSupported(windowOnly.c_str())) << windowOnly;
  EXPECT_STREQ(getWglExtensionsString(), "");
  EXPECT_TRUE(isExtensionSupported("GL_ARB_shader_objects"));
  wglGetExtensionsStringARB = saved;
}

TEST_F(Registry, EntryPointsAreLoadedOnceAndWindowSystemNamesAnsweredByTheLayer) {
  // Entry points the system calls through, all present on Mesa.
  const void* loaded[] = {
      reinterpret_cast<void*>(glActiveTextureARB),       reinterpret_cast<void*>(glCreateShaderObjectARB),
      reinterpret_cast<void*>(glGetUniformfvARB),        reinterpret_cast<void*>(glGenFramebuffersEXT),
      reinterpret_cast<void*>(glFramebufferTexture2DEXT), reinterpret_cast<void*>(glCompressedTexImage2DARB),
      reinterpret_cast<void*>(glTexImage3DEXT),          reinterpret_cast<void*>(glDrawBuffers),
      reinterpret_cast<void*>(wglGetExtensionsStringARB),
  };
  for (size_t i = 0; i < sizeof(loaded) / sizeof(loaded[0]); ++i)
    EXPECT_NE(loaded[i], nullptr) << "entry point " << i;

  // The layer offers no pbuffer, pixel-format or render-texture WGL calls, and GLVND's catch-all
  // dispatch entries never stand in for them.
  for (const char* name : {"wglCreatePbufferARB", "wglChoosePixelFormatARB", "wglBindTexImageARB", "wglNoSuchFunction"})
    EXPECT_EQ(getProcAddress(name), nullptr) << name;
  EXPECT_NE(getProcAddress("glCreateProgramObjectARB"), nullptr);

  // A second initExtensions looks nothing up: a pointer changed here keeps its value.
  PFNGLACTIVETEXTUREARBPROC saved = glActiveTextureARB;
  glActiveTextureARB = nullptr;
  initExtensions();
  EXPECT_EQ(reinterpret_cast<void*>(glActiveTextureARB), nullptr);
  EXPECT_FALSE(isExtensionSupported("GL_CELLGL_no_such_extension"));
  EXPECT_EQ(reinterpret_cast<void*>(glActiveTextureARB), nullptr) << "the support test does not reload either";
  glActiveTextureARB = saved;
}

// The swap interval through GLX swap control, which Mesa's client string lists (under Xvfb its
// software driver has none: setting fails there and the interval stays 0, unsynchronised).
TEST_F(Registry, SwapIntervalGoesThroughGlxSwapControl) {
  Display* display = glXGetCurrentDisplay();
  ASSERT_NE(display, nullptr);
  const char* client = glXGetClientString(display, GLX_EXTENSIONS);
  const char* screen = glXQueryExtensionsString(display, DefaultScreen(display));
  const bool listed = isExtensionInString("GLX_EXT_swap_control", screen) ||
                      isExtensionInString("GLX_MESA_swap_control", screen) ||
                      isExtensionInString("GLX_MESA_swap_control", client);
  ASSERT_TRUE(listed) << "Mesa lists swap control";
  ASSERT_NE(reinterpret_cast<void*>(wglSwapIntervalEXT), nullptr);
  ASSERT_NE(reinterpret_cast<void*>(wglGetSwapIntervalEXT), nullptr);
  EXPECT_EQ(getProcAddress("wglSwapIntervalEXT"), reinterpret_cast<void*>(wglSwapIntervalEXT));

  const int before = wglGetSwapIntervalEXT();
  EXPECT_GE(before, 0);
  // A negative interval is refused without the X error GLX would raise for it.
  EXPECT_FALSE(wglSwapIntervalEXT(-1));
  EXPECT_EQ(wglGetSwapIntervalEXT(), before);
  for (int interval : {2, 1, 0}) {
    const int expected = wglSwapIntervalEXT(interval) ? interval : before;
    EXPECT_EQ(wglGetSwapIntervalEXT(), expected) << "after setting " << interval;
  }
  wglSwapIntervalEXT(before);
}

TEST_F(Registry, AssertReturnsSilentlyWhenNothingIsMissing) {
  char list[] = "GL_ARB_shader_objects, GL_ARB_vertex_shader;GL_ARB_fragment_shader\tEXT_framebuffer_object";
  const std::string original = list;
  const char* lists[] = {"", " ", " ,;\t", ",,  ;;\t\t", list, ";;GL_ARB_multitexture;;"};
  for (const char* text : lists) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    assertExtensionsSupported(text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << '"' << text << '"';
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << '"' << text << '"';
  }
  EXPECT_EQ(list, original) << "the caller's list is not changed";
}

TEST_F(Registry, AssertEndsTheProcessAtTheFirstMissingName) {
  // The child is a fresh run of this program, with its own context.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The fourth name is missing too: only the third is ever reported.
  EXPECT_EXIT(assertExtensionsSupported(
                  "GL_ARB_shader_objects, GL_ARB_vertex_shader;GL_CELLGL_missing_third\tGL_CELLGL_missing_fourth"),
              testing::ExitedWithCode(1), "^Error - extension GL_CELLGL_missing_third not supported\\.\n$");
  EXPECT_EXIT(assertExtensionsSupported("GL_CELLGL_missing_first GL_ARB_shader_objects"),
              testing::ExitedWithCode(1), "^Error - extension GL_CELLGL_missing_first not supported\\.\n$");
}

// The report's rows, tested against the driver's own list of names.
std::string expectedReport() {
  std::vector<std::string> names = words(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
  std::set<std::string> listed(names.begin(), names.end());
  std::string report = "Graphics card and driver information:\nVendor:   " + glString(GL_VENDOR) +
                       "\nRenderer: " + glString(GL_RENDERER) + "\nVersion:  " + glString(GL_VERSION) + "\n";
  auto limit = [](GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return std::to_string(value);
  };
  if (listed.count("GL_ARB_multitexture"))
    report += "ARB_multitexture supported.\nMax texture units " + limit(GL_MAX_TEXTURE_UNITS_ARB) + ".\n";
  if (listed.count("GL_NV_register_combiners"))
    report += "NV_register_combiners supported.\nMax general combiners " + limit(GL_MAX_GENERAL_COMBINERS_NV) + ".\n";
  if (listed.count("GL_ARB_vertex_buffer_object"))
    report += "VBO supported.\n";
  if (listed.count("GL_NV_occlusion_query"))
    report += "NV_occlusion_query extension supported.\n";
  if (listed.count("GL_SGIS_generate_mipmap"))
    report += "GL_SGIS_generate_mipmap extension supported.\n";
  if (listed.count("GL_ARB_vertex_program"))
    report += "GL_ARB_vertex_program extension supported.\n";
  return report;
}

TEST_F(Registry, ReportOnTheRealDriver) {
  testing::internal::CaptureStdout();
  printGlInfo();
  std::string report = testing::internal::GetCapturedStdout();
  EXPECT_EQ(report, expectedReport());
  EXPECT_NE(report.find("\nARB_multitexture supported.\nMax texture units "), std::string::npos)
      << "llvmpipe lists GL_ARB_multitexture";
}

TEST_F(Registry, ReportWithNoneOfTheRowsSupported) {
  // The four rows llvmpipe lists, hidden; the other two are NVIDIA extensions Mesa never lists.
  EditedExtensions edit(
      "GL_ARB_multitexture GL_ARB_vertex_buffer_object GL_SGIS_generate_mipmap GL_ARB_vertex_program");
  testing::internal::CaptureStdout();
  printGlInfo();
  std::string report = testing::internal::GetCapturedStdout();
  EXPECT_EQ(report, expectedReport());
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4) << report;
  EXPECT_EQ(report.rfind("Graphics card and driver information:\nVendor:   ", 0), 0u) << report;
}

// The handler gets the report and the refusal whole, with their kinds, and nothing reaches the
// console; both stay exactly what the console shows without one.
std::vector<std::pair<MessageKind, std::string>> handled;
void keepMessage(MessageKind kind, const char* text) {
  handled.emplace_back(kind, text);
}
void reportMessageToStderr(MessageKind kind, const char* text) {
  std::fprintf(stderr, "handled %s: %s", kind == MessageKind::error ? "error" : "info", text);
}

TEST_F(Registry, MessagesGoThroughTheHandler) {
  handled.clear();
  setMessageHandler(keepMessage);
  testing::internal::CaptureStdout();
  printGlInfo();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  setMessageHandler(nullptr);
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0].first, MessageKind::info);
  EXPECT_EQ(handled[0].second, expectedReport());

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setMessageHandler(reportMessageToStderr);
        assertExtensionsSupported("GL_ARB_shader_objects GL_CELLGL_\x1b[2J_missing");
      },
      testing::ExitedWithCode(1),
      "^handled error: Error - extension GL_CELLGL_\\\\x1b\\[2J_missing not supported\\.\n$");
}

}  // namespace
