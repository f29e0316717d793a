/*
 * Turns one list of entry points, entry_points.inc, into extern function pointers and then maps
 * the plain GL and WGL names onto them with macros. A call written as glUseProgram(program)
 * therefore compiles to a call through cg_glUseProgram, which must have been loaded by then. The
 * macros come after the GL headers and the pointer declarations, because from their definition on
 * the preprocessor rewrites these names wherever they appear. A new entry needs its line in the
 * list and a matching macro here.
 */
#pragma once
// cellgl as a program's GL loader: every entry point that initExtensions loads, reached under its
// GL name. Each is a process-wide pointer cg_<name> and the GL name a macro for it, so the system
// headers' own declarations of some of these names do not clash. A program with another loader
// (GLEW, libepoxy, ...) never includes this header; the other cellgl headers need GL types only.
// The pointers are loaded by initExtensions; call them on the thread whose context is current.

#include <GL/gl.h>
#include <GL/glext.h>

#include "cellgl/export.h"

// The window-system entry points in plain C types: a device context or pbuffer is void*, a
// Boolean result int.
typedef const char* (*PFNWGLGETEXTENSIONSSTRINGARBPROC)(void* hdc);
// attribList holds attribute and value pairs and ends with a 0, as the WGL extension defines it.
typedef void* (*PFNWGLCREATEPBUFFERARBPROC)(void* hdc, int pixelFormat, int width, int height,
                                            const int* attribList);
typedef void* (*PFNWGLGETPBUFFERDCARBPROC)(void* pbuffer);
// Takes the pbuffer as well as the device context, which must be the one wglGetPbufferDCARB
// returned for that pbuffer.
typedef int (*PFNWGLRELEASEPBUFFERDCARBPROC)(void* pbuffer, void* hdc);
typedef int (*PFNWGLDESTROYPBUFFERARBPROC)(void* pbuffer);
typedef int (*PFNWGLQUERYPBUFFERARBPROC)(void* pbuffer, int attribute, int* value);
// A search that matches nothing still succeeds and sets numFormats to 0, so callers check both the
// result and the count before they read formats.
typedef int (*PFNWGLCHOOSEPIXELFORMATARBPROC)(void* hdc, const int* attribIList, const float* attribFList,
                                             unsigned int maxFormats, int* formats, unsigned int* numFormats);
// While a pbuffer's buffer is bound as a texture it must not be rendered to; wglReleaseTexImageARB
// gives it back first.
typedef int (*PFNWGLBINDTEXIMAGEARBPROC)(void* pbuffer, int buffer);
typedef int (*PFNWGLRELEASETEXIMAGEARBPROC)(void* pbuffer, int buffer);
typedef int (*PFNWGLSETPBUFFERATTRIBARBPROC)(void* pbuffer, const int* attribList);
// The interval counts video frames per buffer swap: 1 waits for each vertical retrace, 0 does not
// wait.
typedef int (*PFNWGLSWAPINTERVALEXTPROC)(int interval);
typedef int (*PFNWGLGETSWAPINTERVALEXTPROC)(void);

// Pastes the prefix onto the name: ENTRY(PFNGLUSEPROGRAMPROC, glUseProgram) declares
// cg_glUseProgram with that type. These declarations sit outside the public namespace, so
// CELLGL_API has to give them their visibility.
#define ENTRY(type, name) extern CELLGL_API type cg_##name;
// WGL entries are declared just like GL ones here; the separate name lets another user of the list
// treat them differently. Both macros are undefined right after the include, so the list can be
// expanded again with other definitions.
#define WGL_ENTRY ENTRY
#include "cellgl/gl/entry_points.inc"
#undef WGL_ENTRY
#undef ENTRY

// The macros take no parameters, so a name works in a call and also in a null test such as if
// (glActiveTextureARB). They ignore scope as well: a member or local variable with one of these
// names is renamed too.
#define glActiveTextureARB cg_glActiveTextureARB
#define glClientActiveTextureARB cg_glClientActiveTextureARB
#define glMultiTexCoord1fARB cg_glMultiTexCoord1fARB
#define glMultiTexCoord1fvARB cg_glMultiTexCoord1fvARB
#define glMultiTexCoord2fARB cg_glMultiTexCoord2fARB
#define glMultiTexCoord2fvARB cg_glMultiTexCoord2fvARB
#define glMultiTexCoord3fARB cg_glMultiTexCoord3fARB
#define glMultiTexCoord3fvARB cg_glMultiTexCoord3fvARB
#define glMultiTexCoord4fARB cg_glMultiTexCoord4fARB
#define glMultiTexCoord4fvARB cg_glMultiTexCoord4fvARB
#define glFogCoordfEXT cg_glFogCoordfEXT
#define glSecondaryColor3fEXT cg_glSecondaryColor3fEXT
#define glSecondaryColor3fvEXT cg_glSecondaryColor3fvEXT
#define glSecondaryColorPointerEXT cg_glSecondaryColorPointerEXT
// Register combiners are NVIDIA's fragment stage from before fragment programs; the calls set up
// GL state and involve no program object.
#define glCombinerParameterfvNV cg_glCombinerParameterfvNV
#define glCombinerParameterivNV cg_glCombinerParameterivNV
#define glCombinerParameterfNV cg_glCombinerParameterfNV
#define glCombinerParameteriNV cg_glCombinerParameteriNV
#define glCombinerInputNV cg_glCombinerInputNV
#define glCombinerOutputNV cg_glCombinerOutputNV
#define glFinalCombinerInputNV cg_glFinalCombinerInputNV
// Binding buffer 0 returns the target to client memory, and pointer arguments of the vertex array
// calls are then addresses again instead of offsets into a buffer.
#define glBindBufferARB cg_glBindBufferARB
#define glDeleteBuffersARB cg_glDeleteBuffersARB
#define glGenBuffersARB cg_glGenBuffersARB
#define glIsBufferARB cg_glIsBufferARB
#define glBufferDataARB cg_glBufferDataARB
#define glBufferSubDataARB cg_glBufferSubDataARB
#define glGetBufferSubDataARB cg_glGetBufferSubDataARB
#define glMapBufferARB cg_glMapBufferARB
// Returns GL_FALSE when the contents were lost while mapped; the buffer must then be filled again.
#define glUnmapBufferARB cg_glUnmapBufferARB
#define glGetBufferParameterivARB cg_glGetBufferParameterivARB
#define glGetBufferPointervARB cg_glGetBufferPointervARB
#define glGenOcclusionQueriesNV cg_glGenOcclusionQueriesNV
#define glBeginOcclusionQueryNV cg_glBeginOcclusionQueryNV
#define glEndOcclusionQueryNV cg_glEndOcclusionQueryNV
#define glGetOcclusionQueryivNV cg_glGetOcclusionQueryivNV
// These manage assembly-language programs, whose names are separate from the shader and program
// objects further down.
#define glGenProgramsARB cg_glGenProgramsARB
#define glDeleteProgramsARB cg_glDeleteProgramsARB
#define glBindProgramARB cg_glBindProgramARB
#define glIsProgramARB cg_glIsProgramARB
#define glProgramStringARB cg_glProgramStringARB
#define glGetProgramivARB cg_glGetProgramivARB
#define glVertexAttrib4fARB cg_glVertexAttrib4fARB
#define glVertexAttrib4fvARB cg_glVertexAttrib4fvARB
#define glVertexAttrib3fARB cg_glVertexAttrib3fARB
#define glVertexAttrib3fvARB cg_glVertexAttrib3fvARB
#define glVertexAttribPointerARB cg_glVertexAttribPointerARB
#define glEnableVertexAttribArrayARB cg_glEnableVertexAttribArrayARB
#define glDisableVertexAttribArrayARB cg_glDisableVertexAttribArrayARB
// Local parameters belong to the program bound to the target, while environment parameters are
// shared by all programs of that target.
#define glProgramLocalParameter4fARB cg_glProgramLocalParameter4fARB
#define glProgramLocalParameter4fvARB cg_glProgramLocalParameter4fvARB
#define glGetProgramLocalParameterfvARB cg_glGetProgramLocalParameterfvARB
#define glProgramEnvParameter4fARB cg_glProgramEnvParameter4fARB
#define glProgramEnvParameter4fvARB cg_glProgramEnvParameter4fvARB
#define glGetProgramEnvParameterfvARB cg_glGetProgramEnvParameterfvARB
// Takes its internal format as GLenum where glTexImage3D takes GLint, so the two pointer types
// differ and one cannot stand in for the other without a cast.
#define glTexImage3DEXT cg_glTexImage3DEXT
#define glCompressedTexImage3DARB cg_glCompressedTexImage3DARB
#define glCompressedTexImage2DARB cg_glCompressedTexImage2DARB
#define glCompressedTexImage1DARB cg_glCompressedTexImage1DARB
#define glCompressedTexSubImage3DARB cg_glCompressedTexSubImage3DARB
#define glCompressedTexSubImage2DARB cg_glCompressedTexSubImage2DARB
#define glCompressedTexSubImage1DARB cg_glCompressedTexSubImage1DARB
#define glGetCompressedTexImageARB cg_glGetCompressedTexImageARB
#define glPointParameterfARB cg_glPointParameterfARB
#define glPointParameterfvARB cg_glPointParameterfvARB
#define glGenQueriesARB cg_glGenQueriesARB
#define glDeleteQueriesARB cg_glDeleteQueriesARB
#define glIsQueryARB cg_glIsQueryARB
#define glBeginQueryARB cg_glBeginQueryARB
#define glEndQueryARB cg_glEndQueryARB
#define glGetQueryivARB cg_glGetQueryivARB
// Asking for GL_QUERY_RESULT_ARB waits until the count is ready; GL_QUERY_RESULT_AVAILABLE_ARB
// asks without waiting.
#define glGetQueryObjectivARB cg_glGetQueryObjectivARB
#define glGetQueryObjectuivARB cg_glGetQueryObjectuivARB
// In this extension one handle type covers shaders and programs, so a single call deletes either.
// The core names below split it into glDeleteProgram and glDeleteShader, and likewise split the
// parameter and log queries.
#define glDeleteObjectARB cg_glDeleteObjectARB
#define glGetHandleARB cg_glGetHandleARB
#define glDetachObjectARB cg_glDetachObjectARB
#define glCreateShaderObjectARB cg_glCreateShaderObjectARB
#define glShaderSourceARB cg_glShaderSourceARB
#define glCompileShaderARB cg_glCompileShaderARB
#define glCreateProgramObjectARB cg_glCreateProgramObjectARB
#define glAttachObjectARB cg_glAttachObjectARB
#define glLinkProgramARB cg_glLinkProgramARB
#define glUseProgramObjectARB cg_glUseProgramObjectARB
#define glValidateProgramARB cg_glValidateProgramARB
// The uniform calls act on the program in use, so glUseProgramObjectARB comes first. Location -1
// is silently ignored.
#define glUniform1fARB cg_glUniform1fARB
#define glUniform2fARB cg_glUniform2fARB
#define glUniform3fARB cg_glUniform3fARB
#define glUniform4fARB cg_glUniform4fARB
#define glUniform1iARB cg_glUniform1iARB
#define glUniform2iARB cg_glUniform2iARB
#define glUniform3iARB cg_glUniform3iARB
#define glUniform4iARB cg_glUniform4iARB
#define glUniform1fvARB cg_glUniform1fvARB
#define glUniform2fvARB cg_glUniform2fvARB
#define glUniform3fvARB cg_glUniform3fvARB
#define glUniform4fvARB cg_glUniform4fvARB
#define glUniform1ivARB cg_glUniform1ivARB
#define glUniform2ivARB cg_glUniform2ivARB
#define glUniform3ivARB cg_glUniform3ivARB
#define glUniform4ivARB cg_glUniform4ivARB
#define glUniformMatrix2fvARB cg_glUniformMatrix2fvARB
#define glUniformMatrix3fvARB cg_glUniformMatrix3fvARB
#define glUniformMatrix4fvARB cg_glUniformMatrix4fvARB
#define glGetObjectParameterfvARB cg_glGetObjectParameterfvARB
#define glGetObjectParameterivARB cg_glGetObjectParameterivARB
#define glGetInfoLogARB cg_glGetInfoLogARB
#define glGetAttachedObjectsARB cg_glGetAttachedObjectsARB
#define glGetUniformLocationARB cg_glGetUniformLocationARB
#define glGetActiveUniformARB cg_glGetActiveUniformARB
#define glGetUniformfvARB cg_glGetUniformfvARB
#define glGetUniformivARB cg_glGetUniformivARB
#define glGetShaderSourceARB cg_glGetShaderSourceARB
// Takes effect at the next link, so it has to come before glLinkProgramARB.
#define glBindAttribLocationARB cg_glBindAttribLocationARB
#define glGetActiveAttribARB cg_glGetActiveAttribARB
#define glGetAttribLocationARB cg_glGetAttribLocationARB
#define glGetVertexAttribfvARB cg_glGetVertexAttribfvARB
// Selects the face that later stencil calls change, whereas the Separate calls below take the face
// as an argument.
#define glActiveStencilFaceEXT cg_glActiveStencilFaceEXT
#define glDepthBoundsEXT cg_glDepthBoundsEXT
#define glIsRenderbufferEXT cg_glIsRenderbufferEXT
#define glBindRenderbufferEXT cg_glBindRenderbufferEXT
#define glDeleteRenderbuffersEXT cg_glDeleteRenderbuffersEXT
#define glGenRenderbuffersEXT cg_glGenRenderbuffersEXT
#define glRenderbufferStorageEXT cg_glRenderbufferStorageEXT
#define glGetRenderbufferParameterivEXT cg_glGetRenderbufferParameterivEXT
#define glIsFramebufferEXT cg_glIsFramebufferEXT
#define glBindFramebufferEXT cg_glBindFramebufferEXT
#define glDeleteFramebuffersEXT cg_glDeleteFramebuffersEXT
#define glGenFramebuffersEXT cg_glGenFramebuffersEXT
// A framebuffer must be complete before it is drawn to; this reports whether the attachments made
// so far add up to one.
#define glCheckFramebufferStatusEXT cg_glCheckFramebufferStatusEXT
#define glFramebufferTexture1DEXT cg_glFramebufferTexture1DEXT
#define glFramebufferTexture2DEXT cg_glFramebufferTexture2DEXT
#define glFramebufferTexture3DEXT cg_glFramebufferTexture3DEXT
#define glFramebufferRenderbufferEXT cg_glFramebufferRenderbufferEXT
#define glGetFramebufferAttachmentParameterivEXT cg_glGetFramebufferAttachmentParameterivEXT
// Fills the smaller levels from the base level of the bound texture, so it is called after that
// level has its contents.
#define glGenerateMipmapEXT cg_glGenerateMipmapEXT
#define glClampColorARB cg_glClampColorARB
#define glStencilFuncSeparate cg_glStencilFuncSeparate
#define glStencilOpSeparate cg_glStencilOpSeparate
#define glStencilMaskSeparate cg_glStencilMaskSeparate
#define glBlendEquation cg_glBlendEquation
#define glBlendEquationSeparate cg_glBlendEquationSeparate
#define glBlendFuncSeparate cg_glBlendFuncSeparate
#define glBlendColor cg_glBlendColor
// Entry i of the array names the buffer that receives fragment output i. The ATI form on the next
// line has a pointer of its own.
#define glDrawBuffers cg_glDrawBuffers
#define glDrawBuffersATI cg_glDrawBuffersATI
// No platform test surrounds the WGL macros, and the types above need no Windows header.
#define wglGetExtensionsStringARB cg_wglGetExtensionsStringARB
#define wglCreatePbufferARB cg_wglCreatePbufferARB
#define wglGetPbufferDCARB cg_wglGetPbufferDCARB
#define wglReleasePbufferDCARB cg_wglReleasePbufferDCARB
#define wglDestroyPbufferARB cg_wglDestroyPbufferARB
#define wglQueryPbufferARB cg_wglQueryPbufferARB
#define wglChoosePixelFormatARB cg_wglChoosePixelFormatARB
#define wglBindTexImageARB cg_wglBindTexImageARB
#define wglReleaseTexImageARB cg_wglReleaseTexImageARB
#define wglSetPbufferAttribARB cg_wglSetPbufferAttribARB
#define wglSwapIntervalEXT cg_wglSwapIntervalEXT
#define wglGetSwapIntervalEXT cg_wglGetSwapIntervalEXT
// A core profile no longer answers glGetString(GL_EXTENSIONS); names are read one at a time, with
// indices from 0 to GL_NUM_EXTENSIONS - 1.
#define glGetStringi cg_glGetStringi
// Core names have pointers apart from their ARB or EXT forms, so a null test must use the very
// name that is called.
#define glActiveTexture cg_glActiveTexture
#define glTexImage3D cg_glTexImage3D
#define glCompressedTexImage2D cg_glCompressedTexImage2D
#define glGenerateMipmap cg_glGenerateMipmap
#define glBindBuffer cg_glBindBuffer
#define glCreateProgram cg_glCreateProgram
#define glCreateShader cg_glCreateShader
#define glShaderSource cg_glShaderSource
#define glCompileShader cg_glCompileShader
#define glAttachShader cg_glAttachShader
// A deleted shader lives on while it is attached to a program; detaching it lets GL free it.
#define glDetachShader cg_glDetachShader
#define glLinkProgram cg_glLinkProgram
#define glUseProgram cg_glUseProgram
#define glDeleteProgram cg_glDeleteProgram
#define glDeleteShader cg_glDeleteShader
#define glGetProgramiv cg_glGetProgramiv
#define glGetShaderiv cg_glGetShaderiv
#define glGetProgramInfoLog cg_glGetProgramInfoLog
#define glGetShaderInfoLog cg_glGetShaderInfoLog
#define glGetAttachedShaders cg_glGetAttachedShaders
#define glGetUniformLocation cg_glGetUniformLocation
#define glGetUniformfv cg_glGetUniformfv
#define glUniform1f cg_glUniform1f
#define glUniform1i cg_glUniform1i
#define glUniform2fv cg_glUniform2fv
#define glUniform3fv cg_glUniform3fv
#define glUniform4fv cg_glUniform4fv
#define glUniformMatrix3fv cg_glUniformMatrix3fv
#define glUniformMatrix4fv cg_glUniformMatrix4fv
#define glBindAttribLocation cg_glBindAttribLocation
#define glGetAttribLocation cg_glGetAttribLocation
#define glVertexAttrib4fv cg_glVertexAttrib4fv
#define glGetVertexAttribfv cg_glGetVertexAttribfv
#define glIsRenderbuffer cg_glIsRenderbuffer
// The core form accepts only names from glGenRenderbuffers, while the EXT form also creates an
// object for an unused name.
#define glBindRenderbuffer cg_glBindRenderbuffer
#define glDeleteRenderbuffers cg_glDeleteRenderbuffers
#define glGenRenderbuffers cg_glGenRenderbuffers
#define glRenderbufferStorage cg_glRenderbufferStorage
#define glGetRenderbufferParameteriv cg_glGetRenderbufferParameteriv
#define glIsFramebuffer cg_glIsFramebuffer
#define glBindFramebuffer cg_glBindFramebuffer
#define glDeleteFramebuffers cg_glDeleteFramebuffers
#define glGenFramebuffers cg_glGenFramebuffers
#define glCheckFramebufferStatus cg_glCheckFramebufferStatus
#define glFramebufferTexture1D cg_glFramebufferTexture1D
#define glFramebufferTexture2D cg_glFramebufferTexture2D
#define glFramebufferTexture3D cg_glFramebufferTexture3D
#define glFramebufferRenderbuffer cg_glFramebufferRenderbuffer
#define glGetFramebufferAttachmentParameteriv cg_glGetFramebufferAttachmentParameteriv
// Fixes the format, size and level count for good, so the pixels follow through the SubImage
// calls. A full chain for 256 by 64 has 9 levels, from 256 down to 1.
#define glTexStorage2D cg_glTexStorage2D
#define glTexStorage3D cg_glTexStorage3D
#define glCompressedTexSubImage2D cg_glCompressedTexSubImage2D
#define glCompressedTexImage3D cg_glCompressedTexImage3D
#define glCompressedTexSubImage3D cg_glCompressedTexSubImage3D
#define glTexSubImage3D cg_glTexSubImage3D
#define glGenBuffers cg_glGenBuffers
#define glDeleteBuffers cg_glDeleteBuffers
#define glBufferData cg_glBufferData
#define glBufferSubData cg_glBufferSubData
// Maps part of a buffer, with access given as flag bits rather than the single enum of
// glMapBufferARB.
#define glMapBufferRange cg_glMapBufferRange
#define glUnmapBuffer cg_glUnmapBuffer
// Storage made here cannot be resized. A mapping that stays in place while GL uses the buffer
// needs GL_MAP_PERSISTENT_BIT both here and in glMapBufferRange.
#define glBufferStorage cg_glBufferStorage
#define glFenceSync cg_glFenceSync
// The timeout is in nanoseconds. Without GL_SYNC_FLUSH_COMMANDS_BIT or an earlier flush, the fence
// may still sit in the command queue and the wait cannot see it signal.
#define glClientWaitSync cg_glClientWaitSync
#define glDeleteSync cg_glDeleteSync
