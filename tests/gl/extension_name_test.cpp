// The extension name test on its own: no GL context needed.

#include <gtest/gtest.h>

#include "cellgl/gl/extensions.h"

using namespace cellgl;

namespace {

// One search: name is looked for in text, and found is the expected answer. The fields stand in
// the order text, name, while isExtensionInString takes the name first.
struct NameCase {
  const char* label;
  const char* text;
  const char* name;
  bool found;
};

// An occurrence counts when whitespace or the end of the string follows it; what stands before it
// does not matter, so EXT_framebuffer_object is found inside GL_EXT_framebuffer_object. In
// "GL_X_long GL_X GL_Y" the first GL_X is followed by an underscore and rejected, the second by a
// blank and accepted. In "aaa b" the aa at 0 is rejected and the search goes on at 2, past the one
// at 1.
const NameCase nameCases[] = {
    {"first of several", "GL_A GL_B GL_C", "GL_A", true},
    {"in the middle", "GL_A GL_B GL_C", "GL_B", true},
    {"last, at the end of the string", "GL_A GL_B GL_C", "GL_C", true},
    {"the whole string", "GL_A", "GL_A", true},
    {"followed by a tab", "GL_A\tGL_B", "GL_A", true},
    {"followed by a newline", "GL_A\nGL_B", "GL_A", true},
    {"followed by a vertical tab", "GL_A\vGL_B", "GL_A", true},
    {"followed by a form feed", "GL_A\fGL_B", "GL_A", true},
    {"followed by a carriage return", "GL_A\rGL_B", "GL_A", true},
    {"only the beginning of a longer name", "GL_ARB_texture_float_rgb GL_B", "GL_ARB_texture_float", false},
    {"prefix of the last name", "GL_B GL_ARB_texture_float_rgb", "GL_ARB_texture_float", false},
    {"followed by a digit", "GL_ARB_shadow2 GL_B", "GL_ARB_shadow", false},
    {"followed by a letter", "GL_ARB_shadowx", "GL_ARB_shadow", false},
    {"a longer name before the exact one", "GL_ARB_texture_float_rgb GL_ARB_texture_float", "GL_ARB_texture_float",
     true},
    {"a longer name before the exact one in the middle", "GL_X_long GL_X GL_Y", "GL_X", true},
    {"tail of a name with the GL_ prefix", "GL_ARB_multitexture GL_EXT_framebuffer_object GL_B",
     "EXT_framebuffer_object", true},
    {"tail of the last name", "GL_A GL_EXT_framebuffer_object", "EXT_framebuffer_object", true},
    {"tail of a name without a name end", "GL_EXT_framebuffer_object_extra", "EXT_framebuffer_object", false},
    // The search resumes where an occurrence ends, so an occurrence overlapping it is not seen.
    {"overlapping occurrence after a rejected one", "aaa b", "aa", false},
    {"name longer than the string", "GL_A", "GL_A_longer", false},
    {"absent", "GL_A GL_B", "GL_C", false},
    {"empty string", "", "GL_A", false},
    {"only blanks", "   ", "GL_A", false},
    {"empty name", "GL_A GL_B", "", false},
    {"empty name in an empty string", "", "", false},
    {"null string", nullptr, "GL_A", false},
    {"null name", "GL_A", nullptr, false},
};

TEST(ExtensionName, Table) {
  // EXPECT_EQ lets the loop go on after a failing row, and the label tells which row it was.
  for (const NameCase& c : nameCases)
    EXPECT_EQ(isExtensionInString(c.name, c.text), c.found) << c.label;
}

}  // namespace
