#pragma once
// Extension registry: entry-point loading, extension tests by name and the capability report.
// A GL context must be current before any of these runs.

#include "cellgl/gl/gl_api.h"

namespace cellgl {

// Loads every entry point once; later calls do nothing.
void initExtensions();

// True when name ends an occurrence in text that is followed by white space or the end.
// The character before an occurrence is not examined. An empty name or null text gives false.
bool isExtensionInString(const char* name, const char* text);

// Tests the GL extension string, then the window-system one.
bool isExtensionSupported(const char* name);

const char* getGlExtensionsString();
// Never null: an empty string when the window system has no extension string.
const char* getWglExtensionsString();

// Returns only when every name in list (separated by blanks, commas, semicolons or tabs) is
// supported; otherwise prints "Error - extension %s not supported.\n" to stderr and exits with 1.
void assertExtensionsSupported(const char* list);

bool initWglExtensions();
void* getProcAddress(const char* name);

// The current context's GL version as major * 10 + minor (33 for 3.3), from GL_VERSION; 0 when
// there is no context.
int getGlVersion();
// True in a core-profile context (3.2 or later without the compatibility profile bit).
bool isCoreProfile();

// Prints vendor, renderer, version and the supported extensions of a short list to stdout.
void printGlInfo();

}  // namespace cellgl
