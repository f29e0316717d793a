#pragma once
// The library's own view of GL: the entry points under their GL names, GLU and the window-system
// layer. Library sources only; never installed, never included by a public header.

#include <GL/glu.h>

#include "cellgl/gl/entry_points.h"
#include "cellgl/gl/window_system.h"
