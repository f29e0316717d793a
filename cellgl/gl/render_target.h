#pragma once
// An off-screen drawing surface: one framebuffer object of the EXT framebuffer-object interface
// (the GL 3.0 interface in a core profile) with optional depth and stencil renderbuffers and up
// to eight colour textures attached by the caller. Construction makes no GL call, so targets can
// be static objects made before any context.
// Every call that reaches GL runs on the thread whose GL context is current.

#include <GL/gl.h>
#include <GL/glext.h>

#include "cellgl/export.h"

CELLGL_PUBLIC_BEGIN
namespace cellgl {

class RenderTarget {
 public:
  // Renderbuffers that create() makes; within each group the lowest set bit wins.
  enum Flags {
    depth16 = 1,
    depth24 = 2,
    depth32 = 4,
    stencil1 = 16,
    stencil4 = 32,
    stencil8 = 64,
    stencil16 = 128,
  };
  // Filters of the created textures; any other value leaves GL's defaults.
  enum Filter {
    filterNearest = 0,
    filterLinear = 1,
    filterMipmap = 2,  // linear, mipmap-linear minification; only level 0 is defined
  };
  static const int maxColorBuffers = 8;

  RenderTarget(int width, int height, int flags);
  // Deletes the framebuffer and the renderbuffers create() made; textures stay.
  ~RenderTarget();

  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;

  // Makes the framebuffer and its renderbuffers and binds the window again; true when complete.
  // Otherwise the reason (cellgl/error.h) is invalidArgument for a side under 1, unsupported for
  // renderbuffers past maxSize() (refused before any GL call) or a framebuffer the driver does
  // not support, gl for renderbuffers without storage or another incomplete status; the message
  // starts "render target WxH: " and names what failed. A failing create leaves none of its own
  // GL errors queued.
  bool create();
  // Completeness of this framebuffer; the binding in force stays.
  bool isOk();
  // Draws and reads through colour attachment 0 with a viewport of the target's size.
  bool bind();
  // Attaches face 0..5 (+X, -X, +Y, -Y, +Z, -Z) of the cube map recorded as colour texture 0,
  // then binds as bind() does.
  bool bindFace(int face);
  // Binds the window again and restores the viewport that bind() found.
  bool unbind();

  // Both act on the bound framebuffer: bind the target first.
  bool attachColorTexture(GLenum target, GLuint texture, int index);
  bool attachDepthTexture(GLenum target, GLuint texture);

  // Textures of the target's size with storage only; they belong to the caller and are not attached.
  // The caller's unpack state (alignment, row length, skips, pixel-unpack buffer) is left as it
  // was. 0, with the reason recorded as for create(), for a size the driver's textures cannot take
  // or a texture that got no storage (its GL error taken).
  GLuint createColorTexture(GLenum format, GLenum internalFormat, GLenum wrap, int filter);
  // 0 (invalidArgument) when the target is not square.
  GLuint createCubemapTexture(GLenum format, GLenum internalFormat, GLenum wrap, int filter);
  // Nearest filtering, clamped (GL_CLAMP; GL_CLAMP_TO_EDGE in a core profile, which lacks GL_CLAMP).
  GLuint createColorRectTexture(GLenum format, GLenum internalFormat);

  // The texture recorded for colour attachment index, 0 when none.
  GLuint getColorBuffer(int index) const;
  GLuint getFrameBuffer() const { return frameBuffer; }
  // The depth renderbuffer or the recorded depth texture, 0 when none.
  GLuint getDepthBuffer() const { return depthBuffer; }
  GLuint getStencilBuffer() const { return stencilBuffer; }
  int getWidth() const { return width; }
  int getHeight() const { return height; }
  int getFlags() const { return flags; }

  static bool isSupported();
  static int maxColorAttachments();
  // The largest renderbuffer width or height.
  static int maxSize();

 private:
  void release();
  // The interface the framebuffer was made through; before that, the current context's.
  bool usesCoreNames() const;

  int flags;
  int width;
  int height;
  GLuint frameBuffer;
  GLuint colorBuffer[maxColorBuffers];
  GLuint depthBuffer;
  GLuint stencilBuffer;
  GLint saveViewport[4];
  // The depth renderbuffer create() made, kept apart because a depth texture may take its place
  // in depthBuffer; it is deleted with the target either way.
  GLuint depthRenderbuffer;
  // create() made the framebuffer through the core names, in a core profile; the calls on it
  // use them too.
  bool coreNames;
};

}  // namespace cellgl
CELLGL_PUBLIC_END
