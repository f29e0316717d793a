#pragma once
// Saves the pixel-unpack state an upload depends on and restores it when the scope ends; not
// installed.

#include "cellgl/gl/gl_api.h"

namespace cellgl {

// For its lifetime: byte alignment, no row length, image height or skips, and no pixel-unpack
// buffer, so client memory is read as tightly packed rows. The caller's values come back on
// destruction. Make it on the thread whose context is current, around the upload calls.
class UnpackState {
 public:
  UnpackState();
  ~UnpackState();

  UnpackState(const UnpackState&) = delete;
  UnpackState& operator=(const UnpackState&) = delete;

 private:
  static constexpr int fieldCount = 6;
  GLint saved[fieldCount] = {};
  GLint buffer = 0;
  bool hasBuffer = false;
};

}  // namespace cellgl
