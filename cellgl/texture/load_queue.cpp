/*
 * Decodes and plans textures on worker threads and passes them to the GL thread for upload. A job
 * moves from queued through decoding to uploading and ends ready, failed or cancelled. One mutex
 * guards the job states, lists and byte counts, and is released around decoding, planning and
 * copying. The workers condition wakes the worker threads, and arrived wakes a thread waiting for
 * uploads. A job's users count marks threads busy with its data, and release frees nothing until
 * it is zero.
 */
#include "cellgl/texture/load_queue.h"

#include <algorithm>
#include <cstring>

#include "cellgl/error_state.h"
#include "cellgl/image/decode.h"
#include "cellgl/image/split_work.h"

namespace cellgl {

namespace {

using State = TextureLoader::State;

// Bytes the images of a plan take in memory.
int64_t planMemory(const TexturePlan& plan) {
  int64_t bytes = 0;
  for (const TextureImage* image : {plan.image.get(), plan.chain.get()}) {
    if (image == nullptr)
      continue;
    int last = image->getLevels() - 1;
    // The last level's offset covers all the levels before it, so adding that level's surfaces
    // gives the total. A tightly packed 4 x 4 RGBA image of 3 levels has its last level at 64 + 16
    // = 80 and takes 84 bytes.
    bytes += image->levelOffset(last) + image->surfaceBytes(last) * image->getLayers() * image->getFaces();
  }
  return bytes;
}

}  // namespace

LoadQueue::LoadQueue(int threadCount, int64_t maxQueuedBytes) : bound(std::max<int64_t>(maxQueuedBytes, 0)) {
  for (int i = 0; i < threadCount; ++i)
    threads.emplace_back([this] {
      keepSplitWorkOnThisThread(true);  // the workers are the parallelism: no helpers beside them
      work();
    });
}

LoadQueue::~LoadQueue() {
  stop();
}

// Cancels the jobs that have not ended, then joins the workers. The lock is dropped before
// joining, since a worker needs it to see stopping and return.
void LoadQueue::stop() {
  {
    Lock guard(mutex);
    if (stopping)
      return;
    stopping = true;
    for (auto& entry : jobs) {
      LoadJob& job = *entry.second;
      if (job.state != State::ready && job.state != State::failed && job.state != State::cancelled)
        finishJob(job, State::cancelled);
      release(job);
    }
    workers.notify_all();
  }
  for (std::thread& thread : threads)
    thread.join();
  // Copies the workers did not reach hold their jobs no more.
  Lock guard(mutex);
  copies.clear();
  // A job that was in use during the first pass gets another chance here. For one already released
  // this changes nothing, as release clears whatever it gives back.
  for (auto& entry : jobs)
    release(*entry.second);
}

TextureLoader::Ticket LoadQueue::add(std::shared_ptr<LoadJob> job) {
  Lock guard(mutex);
  job->ticket = nextTicket++;
  jobs[job->ticket] = job;
  decodes.push_back(job);
  ++pendingJobs;
  workers.notify_one();
  return job->ticket;
}

// Ends a job without searching the work lists for it: work, pick and copyAll check the state and
// pass over a cancelled entry. If a thread is using the job, release does nothing yet and runs
// again when giveBack or copyAll lowers the count.
bool LoadQueue::cancel(TextureLoader::Ticket ticket) {
  Lock guard(mutex);
  auto found = jobs.find(ticket);
  if (found == jobs.end())
    return false;
  LoadJob& job = *found->second;
  if (job.state == State::ready || job.state == State::failed || job.state == State::cancelled)
    return false;
  finishJob(job, State::cancelled);
  release(job);
  // A worker may be waiting in decode for room or for the context on behalf of this job.
  workers.notify_all();
  arrived.notify_all();
  return true;
}

std::shared_ptr<LoadJob> LoadQueue::find(TextureLoader::Ticket ticket) const {
  Lock guard(mutex);
  auto found = jobs.find(ticket);
  return found == jobs.end() ? nullptr : found->second;
}

int LoadQueue::pending() const {
  Lock guard(mutex);
  return pendingJobs;
}

void LoadQueue::setContext(const UploadContext& context) {
  Lock guard(mutex);
  // The first context stays. decode reads uploadContext without the lock once contextKnown is set,
  // so it must not change after that.
  if (contextKnown)
    return;
  uploadContext = context;
  contextKnown = true;
  workers.notify_all();
}

bool LoadQueue::hasContext() const {
  Lock guard(mutex);
  return contextKnown;
}

bool LoadQueue::uploadable(const LoadJob& job) const {
  // A copy once asked for must be finished, or the GL thread would go on with a partly filled
  // buffer.
  return job.state == State::uploading && job.users == 0 && (!job.copyWanted || job.copied);
}

// Under the lock: the job the GL thread goes on with, an upload it began before another (their
// buffers and storage are then few at a time), or null.
std::shared_ptr<LoadJob> LoadQueue::pick() {
  std::shared_ptr<LoadJob> fresh;
  int begun = 0;
  for (auto it = uploads.begin(); it != uploads.end();) {
    if ((*it)->state != State::uploading) {
      it = uploads.erase(it);
      continue;
    }
    if ((*it)->made != 0) {
      ++begun;
      if (uploadable(**it))
        return *it;
    } else if (fresh == nullptr && uploadable(**it)) {
      fresh = *it;
    }
    ++it;
  }
  // Reached when no begun upload can go on, for instance because each waits for its copy. Were
  // maxBegun 2, one such upload would let a fresh job start and two would not.
  return begun < maxBegun ? fresh : nullptr;
}

std::shared_ptr<LoadJob> LoadQueue::takeUploadable() {
  Lock guard(mutex);
  std::shared_ptr<LoadJob> job = pick();
  // Raised under the same lock as the pick, so a cancel cannot free the images while the GL thread
  // reads them; giveBack must follow.
  if (job != nullptr)
    ++job->users;
  return job;
}

void LoadQueue::giveBack(const std::shared_ptr<LoadJob>& job) {
  Lock guard(mutex);
  --job->users;
  release(*job);
}

void LoadQueue::wantCopy(const std::shared_ptr<LoadJob>& job) {
  Lock guard(mutex);
  job->copyWanted = true;
  copies.push_back(job);
  workers.notify_one();
}

bool LoadQueue::succeed(const std::shared_ptr<LoadJob>& job, const TextureInfo& info) {
  Lock guard(mutex);
  if (job->state != State::uploading)
    return false;  // cancelled meanwhile: the texture goes with the job
  job->texture = job->made;
  job->info = info;
  // The state must be ready before giveBack calls release, which then leaves the texture alone and
  // passes on only the buffer.
  finishJob(*job, State::ready);
  return true;
}

void LoadQueue::fail(const std::shared_ptr<LoadJob>& job, Error error, const char* message) {
  Lock guard(mutex);
  // The cancel has already counted this job out, and finishing it again would lower pendingJobs
  // twice.
  if (job->state == State::cancelled)
    return;
  job->error = error;
  job->message = message;
  finishJob(*job, State::failed);
}

void LoadQueue::waitForWork() {
  Lock guard(mutex);
  arrived.wait(guard, [&] { return pendingJobs == 0 || pick() != nullptr; });
}

bool LoadQueue::waitForCopy(std::chrono::steady_clock::time_point deadline) {
  Lock guard(mutex);
  auto copying = [&] {
    return std::any_of(uploads.begin(), uploads.end(), [&](const std::shared_ptr<LoadJob>& job) {
      return job->state == State::uploading && job->copyWanted && !job->copied;
    });
  };
  // True means there is a job to take. False means the deadline passed, or no copy is under way
  // and still nothing can be picked.
  return arrived.wait_until(guard, deadline, [&] { return pick() != nullptr || !copying(); }) && pick() != nullptr;
}

std::vector<GlLeftovers> LoadQueue::takeLeftovers() {
  Lock guard(mutex);
  std::vector<GlLeftovers> taken;
  taken.swap(leftovers);
  return taken;
}

int64_t LoadQueue::peakDecodedBytes() const {
  Lock guard(mutex);
  return peak;
}

// Under the lock: the job's end. Its bytes go back once nobody works on them.
void LoadQueue::finishJob(LoadJob& job, State state) {
  job.state = state;
  --pendingJobs;
  arrived.notify_all();
}

// Under the lock: frees what an ended job holds (its images, its bytes against the bound, its
// GL names unless they were handed out) once nobody works on it.
void LoadQueue::release(LoadJob& job) {
  if (job.users != 0 || job.state == State::queued || job.state == State::decoding || job.state == State::uploading)
    return;
  job.plan = TexturePlan();
  if (job.held != 0) {
    held -= job.held;
    decoded -= job.held;
    job.held = 0;
    workers.notify_all();
  }
  // A ready texture has been handed out. Other names go to leftovers, because GL objects can be
  // deleted only where the context is current, which takeLeftovers leaves to its caller.
  GLuint texture = job.state == State::ready ? 0 : job.made;
  if (texture != 0 || job.buffer != 0)
    leftovers.push_back({texture, job.buffer, job.mapped, job.bufferBytes});
  job.made = 0;
  job.buffer = 0;
  job.mapped = nullptr;
  job.bytes = std::vector<unsigned char>();
}

void LoadQueue::work() {
  Lock guard(mutex);
  for (;;) {
    workers.wait(guard, [&] { return stopping || !copies.empty() || !decodes.empty(); });
    if (stopping)
      return;
    // Copies go before decodes: they bring begun uploads closer to their end, when their bytes
    // return to the bound.
    if (!copies.empty()) {
      copyAll(guard);
      continue;
    }
    std::shared_ptr<LoadJob> job = decodes.front();
    decodes.pop_front();
    if (job->state == State::queued)
      decode(job, guard);
  }
}

// Entered and left with the lock held; only the memory copy runs without it. Raising users keeps a
// cancel from clearing the plan and giving away the mapped buffer in the middle of the copy.
void LoadQueue::copyAll(Lock& guard) {
  while (!copies.empty()) {
    std::shared_ptr<LoadJob> job = copies.front();
    copies.pop_front();
    if (job->state != State::uploading)
      continue;
    ++job->users;
    guard.unlock();
    for (const TexturePlane& plane : job->plan.planes)
      std::memcpy(job->mapped + plane.offset, plane.data, size_t(plane.rows * plane.rowBytes));
    guard.lock();
    --job->users;
    job->copied = true;
    // The buffer holds the bytes now; the images go.
    if (job->state == State::uploading)
      job->plan.dropImages();
    release(*job);
    arrived.notify_all();
  }
}

// Entered and left with the lock held. Unlike copyAll it does not raise users, so a cancel may
// release the job at any time. The bytes, image and plan therefore stay in local variables, and
// the plan enters the job only after the state has been checked again.
void LoadQueue::decode(const std::shared_ptr<LoadJob>& job, Lock& guard) {
  job->state = State::decoding;
  // The bytes leave the job, which a cancel may release meanwhile.
  std::vector<unsigned char> bytes = std::move(job->bytes);
  guard.unlock();
  const LoadOptions& options = job->options;
  std::unique_ptr<TextureImage> image;
  if (job->inMemory)
    image.reset(decodeImage(job->noSource ? nullptr : bytes.data(), int(bytes.size()), options));
  else
    image.reset(decodeImage(job->noSource ? nullptr : job->fileName.c_str(), options));
  TexturePlan plan;
  bool planned = false;
  if (image != nullptr) {
    guard.lock();
    // Planning depends on the upload context, so a decoded image waits here until setContext, a
    // cancel or stop.
    workers.wait(guard, [&] { return stopping || contextKnown || job->state != State::decoding; });
    bool go = contextKnown && job->state == State::decoding;
    guard.unlock();
    if (!go) {
      guard.lock();
      return;
    }
    planned = planTexture(plan, std::move(image), options, uploadContext, true);
    if (!planned)
      prefixError(job->inMemory ? "in-memory image" : job->fileName.c_str());
  }
  Error error = planned ? Error::none : lastError();
  std::string message = planned ? std::string() : lastErrorMessage();
  int64_t planBytes = planned ? planMemory(plan) : 0;
  bytes = std::vector<unsigned char>();
  guard.lock();
  if (job->state != State::decoding)
    return;
  if (!planned) {
    job->error = error;
    job->message = message;
    finishJob(*job, State::failed);
    return;
  }
  // decoded counts this plan from now on, while held counts it only once admitted, so the peak can
  // exceed the bound.
  decoded += planBytes;
  peak = std::max(peak, decoded);
  // Room: nothing admitted, or room for all of it. Copies wait for no room, so they run here.
  for (;;) {
    if (!copies.empty()) {
      copyAll(guard);
      continue;
    }
    // With a bound of 100 and 60 held, a plan of 40 goes ahead and one of 50 waits. When nothing
    // is held any size passes; otherwise a plan larger than the bound would wait forever.
    if (stopping || job->state != State::decoding || held == 0 || held + planBytes <= bound)
      break;
    workers.wait(guard, [&] {
      return stopping || job->state != State::decoding || held == 0 || held + planBytes <= bound ||
             !copies.empty();
    });
  }
  if (stopping || job->state != State::decoding) {
    decoded -= planBytes;
    guard.unlock();
    plan = TexturePlan();  // freed outside the lock
    guard.lock();
    return;
  }
  held += planBytes;
  // The job remembers its amount so that release subtracts exactly this from both held and
  // decoded.
  job->held = planBytes;
  job->plan = std::move(plan);
  job->state = State::uploading;
  uploads.push_back(job);
  arrived.notify_all();
}

}  // namespace cellgl
