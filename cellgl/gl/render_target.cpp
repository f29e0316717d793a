/*
 * Makes an offscreen framebuffer with optional depth and stencil renderbuffers, makes textures of
 * its size, and attaches and binds them. create() comes first, since binding and attaching are
 * refused while frameBuffer is 0; attaching acts on the framebuffer bound at that moment, so
 * bind() goes before it. The texture makers need only the size and a current context, and what
 * they return belongs to the caller, who attaches it and deletes it. create() also settles which
 * family of entry points, core or extension, the object uses until release(). Refused calls record
 * their reason through setError.
 */
#include "cellgl/gl/render_target.h"

#include "cellgl/error_state.h"
#include "cellgl/gl/extensions.h"
#include "cellgl/gl/gl_api.h"
#include "cellgl/gl/gl_state.h"

namespace cellgl {

namespace {

// The smallest depth wins when several flags are set: depth16 with depth24 gives the 16-bit
// format. 0 tells create() to make no depth renderbuffer.
GLenum depthFormat(int flags) {
  if (flags & RenderTarget::depth16)
    return GL_DEPTH_COMPONENT16_ARB;
  if (flags & RenderTarget::depth24)
    return GL_DEPTH_COMPONENT24_ARB;
  if (flags & RenderTarget::depth32)
    return GL_DEPTH_COMPONENT32_ARB;
  return 0;
}

// Tested from the fewest bits up, as for depth; 0 again means that no renderbuffer is made.
GLenum stencilFormat(int flags) {
  if (flags & RenderTarget::stencil1)
    return GL_STENCIL_INDEX1_EXT;
  if (flags & RenderTarget::stencil4)
    return GL_STENCIL_INDEX4_EXT;
  if (flags & RenderTarget::stencil8)
    return GL_STENCIL_INDEX8_EXT;
  if (flags & RenderTarget::stencil16)
    return GL_STENCIL_INDEX16_EXT;
  return 0;
}

// Makes and attaches a renderbuffer; *stored tells whether it got its storage, asked of the
// renderbuffer itself so that an error the caller left queued is not taken for ours.
GLuint makeRenderbuffer(bool core, GLenum format, GLenum attachment, int width, int height, bool* stored) {
  GLuint name = 0;
  pickCall(core, glGenRenderbuffersEXT, glGenRenderbuffers)(1, &name);
  pickCall(core, glBindRenderbufferEXT, glBindRenderbuffer)(GL_RENDERBUFFER_EXT, name);
  pickCall(core, glRenderbufferStorageEXT, glRenderbufferStorage)(GL_RENDERBUFFER_EXT, format, width, height);
  // A new renderbuffer has width 0 until its storage call succeeds, and create() has already
  // refused widths below 1. Asking for 512 and reading back 0 therefore proves that the storage
  // failed.
  GLint storedWidth = 0;
  pickCall(core, glGetRenderbufferParameterivEXT, glGetRenderbufferParameteriv)(GL_RENDERBUFFER_EXT,
                                                                                GL_RENDERBUFFER_WIDTH_EXT, &storedWidth);
  *stored = storedWidth == width;
  // Attached even without storage: create() tests the stored flags before the framebuffer status,
  // so the storage failure is the reason reported.
  pickCall(core, glFramebufferRenderbufferEXT, glFramebufferRenderbuffer)(GL_FRAMEBUFFER_EXT, attachment,
                                                                          GL_RENDERBUFFER_EXT, name);
  return name;
}

// What an incomplete framebuffer's status means.
const char* statusText(GLenum status) {
  switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT: return "an attachment is incomplete";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT: return "nothing is attached";
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT: return "attachments of different sizes";
    case GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT: return "colour attachments of different formats";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT: return "the draw buffer has no attachment";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT: return "the read buffer has no attachment";
    case GL_FRAMEBUFFER_UNSUPPORTED_EXT: return "this combination of formats is not supported by the driver";
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: return "attachments with different sample counts";
    case GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS: return "layered and unlayered attachments mixed";
    // Also reached by 0, which GL returns when the check itself fails; create() prints the number
    // beside this text, so an unlisted status can still be identified.
    default: return "incomplete";
  }
}

// The size fits textures of the kind whose largest side GL gives under limitName; false with
// the reason recorded otherwise.
bool fitsTextures(int width, int height, GLenum limitName, const char* kind) {
  if (width < 1 || height < 1)
    return setError(Error::invalidArgument, "render target %dx%d: a side less than 1 for a %s", width, height, kind);
  // A limit of 4096 lets 4096x4096 through and stops 4097x1. A failed query yields 0, which
  // refuses every size.
  const int largest = getInteger(limitName);
  if (width > largest || height > largest)
    return setError(Error::unsupported, "render target %dx%d: a %s reaches %d a side in this driver", width, height,
                    kind, largest);
  return true;
}

// Records that a texture or renderbuffer got no storage, with the error its call queued; the
// error is taken, so that the next caller does not trip on it.
void setStorageError(int width, int height, const char* kind) {
  const GLenum error = takeGlErrors();
  setError(Error::gl, "render target %dx%d: no storage for the %s: %s", width, height, kind,
           error != GL_NO_ERROR ? glErrorText(error).c_str() : "no GL error either");
}

// texture when its level 0 (at levelTarget) got the size asked; otherwise deletes it, takes the
// errors its calls left, records why and returns 0.
GLuint keepIfStored(GLuint texture, GLenum levelTarget, int width, int height, const char* kind) {
  // The query goes by target, so the texture must still be bound. The width stays 0 if the level
  // was not made, and fitsTextures() has ensured that the width asked is at least 1.
  GLint storedWidth = 0;
  glGetTexLevelParameteriv(levelTarget, 0, GL_TEXTURE_WIDTH, &storedWidth);
  if (storedWidth == width)
    return texture;
  // Deleting a bound texture also returns its target's binding to 0, so callers must stop here:
  // further parameter calls would change GL's default texture.
  glDeleteTextures(1, &texture);
  setStorageError(width, height, kind);
  return 0;
}

// Changes the texture bound to target. A filter value not listed sets nothing, and the texture
// keeps the filters it has.
void setFilter(GLenum target, int filter) {
  GLint mag = 0;
  GLint min = 0;
  switch (filter) {
    case RenderTarget::filterNearest:
      mag = min = GL_NEAREST;
      break;
    case RenderTarget::filterLinear:
      mag = min = GL_LINEAR;
      break;
    case RenderTarget::filterMipmap:
      mag = GL_LINEAR;
      // This filter reads the levels below 0, which the texture makers here do not fill. A texture
      // larger than 1x1 is incomplete for sampling until the caller supplies them.
      min = GL_LINEAR_MIPMAP_LINEAR;
      break;
    default:
      return;
  }
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, mag);
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, min);
}

// Records why a call on the target was refused; returns false.
bool refuse(const RenderTarget& target, const char* what) {
  return setError(Error::invalidArgument, "render target %dx%d: %s", target.getWidth(), target.getHeight(), what);
}

const char noFramebuffer[] = "no framebuffer: create() was not called or refused the size";

// The whole GL_TEXTURE_CUBE_MAP is not accepted, because a 2D attachment must name one face.
bool isColorTarget(GLenum target) {
  return target == GL_TEXTURE_2D || target == GL_TEXTURE_RECTANGLE_ARB || isCubeFace(target);
}

}  // namespace

// Makes no GL call, so a target can be constructed before any context is current; the size is not
// checked until create() or a texture maker runs.
RenderTarget::RenderTarget(int width_, int height_, int flags_)
    : flags(flags_),
      width(width_),
      height(height_),
      frameBuffer(0),
      colorBuffer{},
      depthBuffer(0),
      stencilBuffer(0),
      saveViewport{},
      depthRenderbuffer(0),
      coreNames(false) {}

// Needs the context that owns the names to be current, unless create() never made any: with all
// names 0, release() calls no GL.
RenderTarget::~RenderTarget() {
  release();
}

// An existing framebuffer keeps the choice made when it was created, which spares asking the
// context on each call. Without one, as when isOk() runs before create(), the current context
// decides.
bool RenderTarget::usesCoreNames() const {
  return frameBuffer != 0 ? coreNames : isCoreProfile();
}

void RenderTarget::release() {
  // Deletes by depthRenderbuffer and not by depthBuffer, which may hold the caller's texture after
  // attachDepthTexture().
  if (depthRenderbuffer != 0)
    pickCall(usesCoreNames(), glDeleteRenderbuffersEXT, glDeleteRenderbuffers)(1, &depthRenderbuffer);
  if (stencilBuffer != 0)
    pickCall(usesCoreNames(), glDeleteRenderbuffersEXT, glDeleteRenderbuffers)(1, &stencilBuffer);
  if (frameBuffer != 0)
    pickCall(usesCoreNames(), glDeleteFramebuffersEXT, glDeleteFramebuffers)(1, &frameBuffer);
  // The names are cleared only after all the deletions, because usesCoreNames() looks at
  // frameBuffer to choose the entry points. Clearing them also makes a second release() do
  // nothing.
  depthRenderbuffer = 0;
  depthBuffer = 0;
  stencilBuffer = 0;
  frameBuffer = 0;
  // Colour textures are only forgotten, not deleted: they stay the caller's.
  for (GLuint& name : colorBuffer)
    name = 0;
}

bool RenderTarget::create() {
  if (width < 1 || height < 1)
    return setError(Error::invalidArgument, "render target %dx%d: a side less than 1", width, height);
  const GLenum depth = depthFormat(flags);
  const GLenum stencil = stencilFormat(flags);
  // Checked before any GL call, so that a size the driver refuses leaves no error queued.
  if (depth != 0 || stencil != 0) {
    // The limit concerns renderbuffers alone. A target with neither depth nor stencil skips it,
    // and its textures are checked against their own limits when they are made.
    const int largest = maxSize();
    if (width > largest || height > largest)
      return setError(Error::unsupported, "render target %dx%d: renderbuffers reach %d a side in this driver", width,
                      height, largest);
  }
  // A second create starts over instead of leaking the first framebuffer.
  release();
  // Must be set before frameBuffer gets its name, since from then on usesCoreNames() answers with
  // it.
  coreNames = isCoreProfile();
  pickCall(coreNames, glGenFramebuffersEXT, glGenFramebuffers)(1, &frameBuffer);
  pickCall(coreNames, glBindFramebufferEXT, glBindFramebuffer)(GL_FRAMEBUFFER_EXT, frameBuffer);
  // Both start true so that a renderbuffer that was not asked for does not count as a failure.
  bool depthStored = true;
  bool stencilStored = true;
  if (depth != 0) {
    depthRenderbuffer = makeRenderbuffer(coreNames, depth, GL_DEPTH_ATTACHMENT_EXT, width, height, &depthStored);
    depthBuffer = depthRenderbuffer;
  }
  if (stencil != 0)
    stencilBuffer = makeRenderbuffer(coreNames, stencil, GL_STENCIL_ATTACHMENT_EXT, width, height, &stencilStored);
  // The status describes the bound framebuffer, so it is read before the binding goes to 0. That
  // is the window's framebuffer, not whichever one the caller had bound.
  GLenum status = pickCall(coreNames, glCheckFramebufferStatusEXT, glCheckFramebufferStatus)(GL_FRAMEBUFFER_EXT);
  pickCall(coreNames, glBindFramebufferEXT, glBindFramebuffer)(GL_FRAMEBUFFER_EXT, 0);
  if (!depthStored || !stencilStored) {
    setStorageError(width, height, !depthStored ? "depth renderbuffer" : "stencil renderbuffer");
    return false;
  }
  // No colour texture is attached yet, so a target with neither depth nor stencil ends here with
  // nothing attached. The framebuffer name is kept on this failure: textures can still be attached
  // and isOk() asked afterwards, and release() or another create() deletes it.
  if (status != GL_FRAMEBUFFER_COMPLETE_EXT)
    return setError(status == GL_FRAMEBUFFER_UNSUPPORTED_EXT ? Error::unsupported : Error::gl,
                    "render target %dx%d: framebuffer incomplete, %s (status 0x%04x)", width, height,
                    statusText(status), status);
  return true;
}

// Can be asked whether or not the target is bound: it switches to the target if needed and then
// returns to the framebuffer that was bound before.
bool RenderTarget::isOk() {
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
  bool switched = static_cast<GLuint>(bound) != frameBuffer;
  if (switched) {
    pickCall(usesCoreNames(), glBindFramebufferEXT, glBindFramebuffer)(GL_FRAMEBUFFER_EXT, frameBuffer);
    // The window has no colour attachment to read from: leave its read buffer alone.
    if (frameBuffer != 0)
      glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
  }
  GLenum status = pickCall(usesCoreNames(), glCheckFramebufferStatusEXT, glCheckFramebufferStatus)(GL_FRAMEBUFFER_EXT);
  if (switched)
    pickCall(usesCoreNames(), glBindFramebufferEXT, glBindFramebuffer)(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(bound));
  return status == GL_FRAMEBUFFER_COMPLETE_EXT;
}

bool RenderTarget::bind() {
  if (frameBuffer == 0)
    return refuse(*this, noFramebuffer);
  // Each bind() overwrites the saved viewport. Binding again before unbind() saves the target's
  // own: after a 1920x1080 window, a second bind() of a 512x512 target stores 0, 0, 512, 512, and
  // unbind() goes back to that.
  glGetIntegerv(GL_VIEWPORT, saveViewport);
  pickCall(usesCoreNames(), glBindFramebufferEXT, glBindFramebuffer)(GL_FRAMEBUFFER_EXT, frameBuffer);
  // Read and draw buffers belong to the framebuffer object, so these two calls leave the window's
  // choice untouched.
  glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
  glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
  glViewport(0, 0, width, height);
  return true;
}

bool RenderTarget::bindFace(int face) {
  if (frameBuffer == 0)
    return refuse(*this, noFramebuffer);
  if (face < 0 || face > 5)
    return refuse(*this, "a cube map face outside 0..5");
  // Its result needs no test, as the only thing it refuses was ruled out above.
  bind();
  // Faces follow GL's order +X, -X, +Y, -Y, +Z, -Z, so face 3 is -Y. The cube map is the one
  // recorded in colorBuffer[0], so attachColorTexture() must have put it at index 0 beforehand.
  pickCall(usesCoreNames(), glFramebufferTexture2DEXT, glFramebufferTexture2D)(
      GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face),
      colorBuffer[0], 0);
  return true;
}

bool RenderTarget::unbind() {
  if (frameBuffer == 0)
    return refuse(*this, noFramebuffer);
  // Goes to the window's framebuffer, even if another one was bound before bind(). A bind() must
  // have come first, because the saved viewport starts as all zeros.
  pickCall(usesCoreNames(), glBindFramebufferEXT, glBindFramebuffer)(GL_FRAMEBUFFER_EXT, 0);
  glViewport(saveViewport[0], saveViewport[1], saveViewport[2], saveViewport[3]);
  return true;
}

bool RenderTarget::attachColorTexture(GLenum target, GLuint texture, int index) {
  if (frameBuffer == 0)
    return refuse(*this, noFramebuffer);
  if (!isColorTarget(target))
    return refuse(*this, "a colour texture must be 2D, rectangle or a cube map face");
  if (index < 0 || index >= maxColorBuffers)
    return refuse(*this, "a colour attachment outside 0..7");
  // Recorded only after every check has passed, so a refused call leaves the earlier entry alone.
  // The name is kept for getColorBuffer() and bindFace(), without ownership; texture 0 detaches.
  colorBuffer[index] = texture;
  // The texture stays bound afterwards; for a cube map face it is bound as the whole cube map.
  glBindTexture(parameterTarget(target), texture);
  pickCall(usesCoreNames(), glFramebufferTexture2DEXT, glFramebufferTexture2D)(
      GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + static_cast<GLenum>(index), target, texture, 0);
  return true;
}

bool RenderTarget::attachDepthTexture(GLenum target, GLuint texture) {
  if (frameBuffer == 0)
    return refuse(*this, noFramebuffer);
  // depthBuffer now names the caller's texture, while depthRenderbuffer still holds the
  // renderbuffer from create(), if there was one, so that release() can delete it.
  depthBuffer = texture;
  pickCall(usesCoreNames(), glFramebufferTexture2DEXT, glFramebufferTexture2D)(
      GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, target, texture, 0);
  return true;
}

// Returns a texture with undefined contents, still bound to GL_TEXTURE_2D and not attached to
// anything; 0 means failure with the reason recorded.
GLuint RenderTarget::createColorTexture(GLenum format, GLenum internalFormat, GLenum wrap, int filter) {
  if (!fitsTextures(width, height, GL_MAX_TEXTURE_SIZE, "colour texture"))
    return 0;
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  {
    // Storage only: a pixel-unpack buffer the caller left bound would be read from instead.
    UnpackState unpack(1);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, format, GL_UNSIGNED_BYTE,
                 nullptr);
  }
  if ((name = keepIfStored(name, GL_TEXTURE_2D, width, height, "colour texture")) == 0)
    return 0;
  setFilter(GL_TEXTURE_2D, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrap));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrap));
  return name;
}

GLuint RenderTarget::createCubemapTexture(GLenum format, GLenum internalFormat, GLenum wrap, int filter) {
  // GL requires cube faces to be square, so this is tested before the cube map size limit, which
  // differs from the 2D one.
  if (width != height) {
    setError(Error::invalidArgument, "render target %dx%d: a cube map needs a square target", width, height);
    return 0;
  }
  if (!fitsTextures(width, height, GL_MAX_CUBE_MAP_TEXTURE_SIZE_ARB, "cube map"))
    return 0;
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_CUBE_MAP, name);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrap));
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrap));
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, static_cast<GLint>(wrap));
  {
    // Storage only: a pixel-unpack buffer the caller left bound would be read from instead.
    UnpackState unpack(1);
    for (GLenum i = 0; i < 6; ++i)
      glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i, 0, static_cast<GLint>(internalFormat), width, width, 0,
                   format, GL_UNSIGNED_BYTE, nullptr);
  }
  // The last face made stands for the six: they fail alike.
  if ((name = keepIfStored(name, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, width, height, "cube map")) == 0)
    return 0;
  setFilter(GL_TEXTURE_CUBE_MAP, filter);
  return name;
}

GLuint RenderTarget::createColorRectTexture(GLenum format, GLenum internalFormat) {
  if (!fitsTextures(width, height, GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB, "rectangle texture"))
    return 0;
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, name);
  {
    // Storage only: a pixel-unpack buffer the caller left bound would be read from instead.
    UnpackState unpack(1);
    glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, static_cast<GLint>(internalFormat), width, height, 0, format,
                 GL_UNSIGNED_BYTE, nullptr);
  }
  if ((name = keepIfStored(name, GL_TEXTURE_RECTANGLE_ARB, width, height, "rectangle texture")) == 0)
    return 0;
  // Rectangle textures have a single level and allow no mipmap filter, and GL also bars them from
  // the repeating wrap modes used with 2D textures; hence no filter or wrap parameter here.
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  // A core profile has no GL_CLAMP; its edge clamp is what GL_CLAMP does under nearest filtering.
  const GLint clamp = isCoreProfile() ? GL_CLAMP_TO_EDGE : GL_CLAMP;
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, clamp);
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, clamp);
  return name;
}

// An index out of range gives 0, the same answer as an attachment that was never set.
GLuint RenderTarget::getColorBuffer(int index) const {
  if (index < 0 || index >= maxColorBuffers)
    return 0;
  return colorBuffer[index];
}

bool RenderTarget::isSupported() {
  return isFeatureSupported(Feature::framebufferObjects);
}

// The driver's own number, which may differ from maxColorBuffers, the bound attachColorTexture()
// tests.
int RenderTarget::maxColorAttachments() {
  return getInteger(GL_MAX_COLOR_ATTACHMENTS_EXT);
}

// 0 when the query fails, and create() then refuses any target with depth or stencil.
int RenderTarget::maxSize() {
  return getInteger(GL_MAX_RENDERBUFFER_SIZE_EXT);
}

}  // namespace cellgl
