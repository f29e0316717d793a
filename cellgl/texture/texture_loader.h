#pragma once
// Textures loaded in the background: worker threads decode files as createTexture does, and the
// GL thread uploads them within a time budget per call, in bands of rows through pixel-unpack
// buffers, so a program keeps drawing frames while a level's textures arrive.

#include <GL/gl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "cellgl/error.h"
#include "cellgl/export.h"
#include "cellgl/texture/texture_utils.h"

// Declared outside the exported block: the library's view into a loader for its own tests.
namespace cellgl {
struct LoaderProbe;
}

CELLGL_PUBLIC_BEGIN
namespace cellgl {

// Each request gets a ticket; its texture is texel for texel what createTexture makes with the
// same options, except that chains Mipmaps::generate would leave to the driver are built by the
// workers as Mipmaps::generateBox builds them (the driver's call cannot be split). The textures
// made belong to the caller once ready; the loader deletes only those it never handed out.
class TextureLoader {
 public:
  using Ticket = uint64_t;  // 0 is never a ticket
  enum class State { queued, decoding, uploading, ready, failed, cancelled };

  // threads 0: one per hardware thread, less one for the GL thread. maxQueuedBytes bounds the
  // decoded bytes waiting for upload; workers wait when it is reached (one image larger than
  // the bound is still served, alone).
  explicit TextureLoader(int threads = 0, int64_t maxQueuedBytes = int64_t(256) << 20);
  // On the GL thread: cancels what is not ready, joins the workers; textures made are the caller's.
  ~TextureLoader();

  TextureLoader(const TextureLoader&) = delete;
  TextureLoader& operator=(const TextureLoader&) = delete;

  // Queues a file, found through openFile when a worker takes it.
  Ticket request(const char* fileName, const LoadOptions& options = LoadOptions());
  // Queues length bytes at data (copied), the format by content.
  Ticket request(const void* data, int length, const LoadOptions& options = LoadOptions());

  // On the thread whose context is current: uploads decoded images for about budgetMilliseconds
  // (at least one slice: the storage of one texture, or a band of about 1 MiB of rows), and
  // returns how many textures became ready in this call. With nothing else to send it may wait,
  // within the budget, for a worker filling a buffer. The caller's unpack state and texture
  // bindings stay as they were.
  int update(double budgetMilliseconds);
  // On the GL thread: uploads everything requested so far; returns when nothing is queued.
  void finish();

  bool cancel(Ticket ticket);  // false once ready, failed or cancelled, and for an unknown ticket
  State state(Ticket ticket) const;  // failed for an unknown ticket
  GLuint texture(Ticket ticket) const;  // 0 until ready
  TextureInfo info(Ticket ticket) const;  // filled once ready
  Error error(Ticket ticket) const;  // the reason of a failed ticket (invalidArgument: unknown)
  std::string message(Ticket ticket) const;
  int pending() const;  // tickets neither ready, failed nor cancelled

 private:
  struct Shared;
  std::unique_ptr<Shared> shared;
  friend struct LoaderProbe;
};

}  // namespace cellgl
CELLGL_PUBLIC_END
