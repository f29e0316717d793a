// TextureLoader's GL side: each slice of update is one step of one job, the storage of its
// texture (and its mapped buffer), a band of rows of one plane, or the last band with the
// sampler state; a call stops once its budget is spent.
#include "cellgl/texture/texture_loader.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "cellgl/error_state.h"
#include "cellgl/gl/gl_api.h"
#include "cellgl/gl/gl_state.h"
#include "cellgl/texture/load_queue.h"
#include "cellgl/texture/loader_probe.h"

namespace cellgl {

namespace {

using State = TextureLoader::State;

// The buffer calls of the context: core from GL 2.1, else those of GL_ARB_pixel_buffer_object.
struct BufferCalls {
  PFNGLBINDBUFFERPROC bind;
  PFNGLGENBUFFERSPROC gen;
  PFNGLDELETEBUFFERSPROC remove;
  PFNGLBUFFERDATAPROC data;
  PFNGLBUFFERSUBDATAPROC subData;
};

BufferCalls bufferCalls() {
  if (getGlVersion() >= 21)
    return {glBindBuffer, glGenBuffers, glDeleteBuffers, glBufferData, glBufferSubData};
  return {glBindBufferARB, glGenBuffersARB, glDeleteBuffersARB, glBufferDataARB, glBufferSubDataARB};
}

GLenum bindingOf(GLenum target) {
  switch (target) {
    case GL_TEXTURE_CUBE_MAP: return GL_TEXTURE_BINDING_CUBE_MAP;
    case GL_TEXTURE_3D: return GL_TEXTURE_BINDING_3D;
    case GL_TEXTURE_2D_ARRAY: return GL_TEXTURE_BINDING_2D_ARRAY;
    case GL_TEXTURE_CUBE_MAP_ARRAY: return GL_TEXTURE_BINDING_CUBE_MAP_ARRAY;
    default: return GL_TEXTURE_BINDING_2D;
  }
}

// The name messages of a job start with, as createTexture names its source.
const char* nameOf(const LoadJob& job) {
  if (job.inMemory)
    return "in-memory image";
  return job.noSource ? "createTexture" : job.fileName.c_str();
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

struct TextureLoader::Shared {
  // A mapped buffer no job uses, and the fence after GL's last read of it.
  struct Pooled {
    GLuint buffer;
    unsigned char* mapped;
    int64_t bufferBytes;
    GLsync done;
  };

  LoadQueue queue;
  GLuint staging = 0;  // the band buffer filled in update where no buffer maps persistently
  // Buffers kept for the next jobs, at most poolBytes: a fresh store costs the GL thread as much
  // as fresh texture storage, since the driver zero-fills its pages.
  std::vector<Pooled> pool;
  int64_t poolBytes;
  double allocationRate = 0.7 / double(1 << 20);  // ms per byte; llvmpipe zero-fills at about this

  Shared(int threads, int64_t maxQueuedBytes)
      : queue(threads, maxQueuedBytes), poolBytes(std::min<int64_t>(maxQueuedBytes, int64_t(96) << 20)) {}

  void begin() {
    if (!queue.hasContext()) {
      initExtensions();
      queue.setContext(currentUploadContext());
    }
    deleteLeftovers();
  }

  void deleteLeftovers() {
    for (const GlLeftovers& left : queue.takeLeftovers()) {
      if (left.mapped != nullptr)
        givePooled(left.buffer, left.mapped, left.bufferBytes);
      else if (left.buffer != 0)
        bufferCalls().remove(1, &left.buffer);
      if (left.texture != 0)
        glDeleteTextures(1, &left.texture);
    }
  }

  // Runs slices until the budget is spent or nothing can be uploaded; the textures made ready.
  int run(double budgetMilliseconds) {
    begin();
    auto start = std::chrono::steady_clock::now();
    int ready = 0, sliced = 0;
    auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double, std::milli>(std::min(budgetMilliseconds, 1e9)));
    for (;;) {
      std::shared_ptr<LoadJob> job = queue.takeUploadable();
      // A worker filling a mapped buffer is worth the rest of the budget.
      bool waited = false;
      if (job == nullptr && queue.waitForCopy(deadline)) {
        job = queue.takeUploadable();
        waited = true;
      }
      if (job == nullptr)
        break;
      // An allocation that would not fit in what is left waits for the start of a call.
      double allocation = allocationMilliseconds(*job);
      if ((sliced > 0 || waited) && millisecondsSince(start) + allocation > budgetMilliseconds) {
        queue.giveBack(job);
        break;
      }
      auto begun = std::chrono::steady_clock::now();
      ready += slice(job) ? 1 : 0;
      if (allocation > 0)
        learnAllocation(job->plan.bytes, millisecondsSince(begun));
      queue.giveBack(job);
      ++sliced;
      if (millisecondsSince(start) >= budgetMilliseconds)
        break;
    }
    deleteLeftovers();
    return ready;
  }

  // The expected time of job's next slice when it allocates (storage, or a fresh buffer), else 0.
  double allocationMilliseconds(const LoadJob& job) const {
    bool freshBuffer = job.made != 0 && !job.allocated;
    if (job.made != 0 && !freshBuffer)
      return 0;
    return std::max(double(job.plan.bytes) * allocationRate, 1e-3);
  }

  // Follows the driver's cost of fresh memory, which varies with what the process freed before.
  void learnAllocation(int64_t bytes, double milliseconds) {
    if (bytes > (int64_t(1) << 20))
      allocationRate = 0.75 * allocationRate + 0.25 * milliseconds / double(bytes);
  }

  // One step of job; true when it made the texture ready. The caller's unpack state and the
  // binding of the job's target come back afterwards.
  bool slice(const std::shared_ptr<LoadJob>& shared) {
    LoadJob& job = *shared;
    TexturePlan& plan = job.plan;
    const UploadContext& context = queue.context();
    GLint bound = 0;
    glGetIntegerv(bindingOf(plan.target), &bound);
    bool ready = false;
    {
      UnpackState unpack(1);
      if (!job.allocated)
        allocate(shared);
      else
        ready = sendBand(shared, context);
    }
    glBindTexture(plan.target, GLuint(bound));
    return ready;
  }

  // The storage first; then, where buffers map persistently, the job's buffer: one from the
  // pool in the same slice, a fresh one (which costs about as much as the storage) in the next.
  void allocate(const std::shared_ptr<LoadJob>& shared) {
    LoadJob& job = *shared;
    const UploadContext& context = queue.context();
    if (job.made == 0) {
      job.made = allocateTexture(job.plan, context);
      if (job.made == 0)
        return failJob(shared);
      job.allocated = !context.persistentBuffers || takePooled(job);
      if (job.buffer != 0)
        queue.wantCopy(shared);
      return;
    }
    job.allocated = true;
    const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    GLsizeiptr size = GLsizeiptr(job.plan.bytes);
    glGenBuffers(1, &job.buffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, job.buffer);
    glBufferStorage(GL_PIXEL_UNPACK_BUFFER, size, nullptr, flags);
    job.mapped = static_cast<unsigned char*>(glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, size, flags));
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    if (job.mapped != nullptr) {
      job.bufferBytes = job.plan.bytes;
      queue.wantCopy(shared);
    } else {
      // Without a mapping the bands go through the staging buffer; GL's error stays for the end.
      glDeleteBuffers(1, &job.buffer);
      job.buffer = 0;
    }
  }

  // A pooled buffer for job: at least its bytes, at most twice as many, GL's reads of it over.
  bool takePooled(LoadJob& job) {
    int64_t bytes = job.plan.bytes;
    for (auto it = pool.begin(); it != pool.end(); ++it) {
      if (it->bufferBytes < bytes || it->bufferBytes > 2 * bytes)
        continue;
      if (it->done != nullptr && glClientWaitSync(it->done, 0, 0) == GL_TIMEOUT_EXPIRED)
        continue;
      if (it->done != nullptr)
        glDeleteSync(it->done);
      job.buffer = it->buffer;
      job.mapped = it->mapped;
      job.bufferBytes = it->bufferBytes;
      pool.erase(it);
      return true;
    }
    return false;
  }

  // Keeps a mapped buffer for later jobs once GL has read it; the oldest go beyond poolBytes.
  void givePooled(GLuint buffer, unsigned char* mapped, int64_t bytes) {
    pool.push_back({buffer, mapped, bytes, glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)});
    int64_t kept = 0;
    for (const Pooled& p : pool)
      kept += p.bufferBytes;
    while (kept > poolBytes) {
      kept -= pool.front().bufferBytes;
      deletePooled(pool.front());
      pool.erase(pool.begin());
    }
  }

  static void deletePooled(const Pooled& p) {
    if (p.done != nullptr)
      glDeleteSync(p.done);
    glDeleteBuffers(1, &p.buffer);
  }

  // Sends the next band of job; true when it was the last and the texture is ready.
  bool sendBand(const std::shared_ptr<LoadJob>& shared, const UploadContext& context) {
    LoadJob& job = *shared;
    TexturePlan& plan = job.plan;
    const TexturePlane& plane = plan.planes[job.plane];
    int rows = int(std::min<int64_t>(std::max<int64_t>(loaderSliceBytes / plane.rowBytes, 1), plane.rows - job.row));
    int64_t start = int64_t(job.row) * plane.rowBytes, bytes = rows * plane.rowBytes;
    glBindTexture(plan.target, job.made);
    BufferCalls calls = bufferCalls();
    if (job.buffer != 0) {
      calls.bind(GL_PIXEL_UNPACK_BUFFER, job.buffer);
      sendRows(plan, plane, job.row, rows, reinterpret_cast<const void*>(intptr_t(plane.offset + start)));
      calls.bind(GL_PIXEL_UNPACK_BUFFER, 0);
    } else if (context.pixelBuffers) {
      if (staging == 0)
        calls.gen(1, &staging);
      calls.bind(GL_PIXEL_UNPACK_BUFFER, staging);
      // A fresh store per band, so the driver never waits for the last band's reads.
      calls.data(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(bytes), nullptr, GL_STREAM_DRAW);
      calls.subData(GL_PIXEL_UNPACK_BUFFER, 0, GLsizeiptr(bytes), plane.data + start);
      sendRows(plan, plane, job.row, rows, nullptr);
      calls.bind(GL_PIXEL_UNPACK_BUFFER, 0);
    } else {
      sendRows(plan, plane, job.row, rows, plane.data + start);
    }
    job.row += rows;
    if (job.row == plane.rows) {
      job.row = 0;
      ++job.plane;
    }
    if (job.plane < plan.planes.size())
      return false;
    if (job.buffer != 0) {
      givePooled(job.buffer, job.mapped, job.bufferBytes);
      job.buffer = 0;
      job.mapped = nullptr;
    }
    TextureInfo info;
    GLuint texture = completeTexture(job.made, plan, job.options, &info);
    if (texture == 0) {
      job.made = 0;  // deleted
      failJob(shared);
      return false;
    }
    return queue.succeed(shared, info);
  }

  void failJob(const std::shared_ptr<LoadJob>& job) {
    prefixError(nameOf(*job));
    queue.fail(job, lastError(), lastErrorMessage());
  }
};

TextureLoader::TextureLoader(int threads, int64_t maxQueuedBytes) {
  if (threads <= 0)
    threads = std::max(1, int(std::thread::hardware_concurrency()) - 1);
  shared.reset(new Shared(threads, maxQueuedBytes));
}

TextureLoader::~TextureLoader() {
  shared->queue.stop();
  std::vector<GlLeftovers> left = shared->queue.takeLeftovers();
  if ((left.empty() && shared->staging == 0 && shared->pool.empty()) || getGlVersion() == 0)
    return;  // without a context GL has taken its names with it
  for (const Shared::Pooled& p : shared->pool)
    Shared::deletePooled(p);
  for (const GlLeftovers& names : left) {
    if (names.buffer != 0)
      bufferCalls().remove(1, &names.buffer);
    if (names.texture != 0)
      glDeleteTextures(1, &names.texture);
  }
  if (shared->staging != 0)
    bufferCalls().remove(1, &shared->staging);
}

TextureLoader::Ticket TextureLoader::request(const char* fileName, const LoadOptions& options) {
  auto job = std::make_shared<LoadJob>();
  job->options = options;
  job->noSource = fileName == nullptr;
  if (fileName != nullptr)
    job->fileName = fileName;
  return shared->queue.add(job);
}

TextureLoader::Ticket TextureLoader::request(const void* data, int length, const LoadOptions& options) {
  auto job = std::make_shared<LoadJob>();
  job->options = options;
  job->inMemory = true;
  job->noSource = data == nullptr || length < 1;
  if (!job->noSource) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    job->bytes.assign(bytes, bytes + length);
  }
  return shared->queue.add(job);
}

int TextureLoader::update(double budgetMilliseconds) {
  return shared->run(budgetMilliseconds);
}

void TextureLoader::finish() {
  for (;;) {
    shared->run(std::numeric_limits<double>::infinity());
    if (shared->queue.pending() == 0)
      break;
    shared->queue.waitForWork();
  }
}

bool TextureLoader::cancel(Ticket ticket) {
  return shared->queue.cancel(ticket);
}

TextureLoader::State TextureLoader::state(Ticket ticket) const {
  std::shared_ptr<LoadJob> job = shared->queue.find(ticket);
  if (job == nullptr)
    return State::failed;
  auto lock = shared->queue.lock();
  return job->state;
}

GLuint TextureLoader::texture(Ticket ticket) const {
  std::shared_ptr<LoadJob> job = shared->queue.find(ticket);
  if (job == nullptr)
    return 0;
  auto lock = shared->queue.lock();
  return job->texture;
}

TextureInfo TextureLoader::info(Ticket ticket) const {
  std::shared_ptr<LoadJob> job = shared->queue.find(ticket);
  if (job == nullptr)
    return TextureInfo();
  auto lock = shared->queue.lock();
  return job->info;
}

Error TextureLoader::error(Ticket ticket) const {
  std::shared_ptr<LoadJob> job = shared->queue.find(ticket);
  if (job == nullptr)
    return Error::invalidArgument;
  auto lock = shared->queue.lock();
  return job->error;
}

std::string TextureLoader::message(Ticket ticket) const {
  std::shared_ptr<LoadJob> job = shared->queue.find(ticket);
  if (job == nullptr)
    return "no ticket " + std::to_string(ticket);
  auto lock = shared->queue.lock();
  return job->message;
}

int TextureLoader::pending() const {
  return shared->queue.pending();
}

int64_t LoaderProbe::peakDecodedBytes(const TextureLoader& loader) {
  return loader.shared->queue.peakDecodedBytes();
}

}  // namespace cellgl
