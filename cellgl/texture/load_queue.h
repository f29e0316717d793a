#pragma once
// TextureLoader's worker side (not installed): the tickets, the workers that decode and plan
// them, the bound on decoded bytes, and the copies into mapped pixel-unpack buffers. Workers
// make no GL call; everything here is guarded by one mutex.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "cellgl/texture/texture_loader.h"
#include "cellgl/texture/texture_steps.h"

namespace cellgl {

struct LoadJob {
  using State = TextureLoader::State;

  TextureLoader::Ticket ticket = 0;
  LoadOptions options;
  bool inMemory = false;
  bool noSource = false;  // a null name or null bytes, refused as decodeImage refuses them
  std::string fileName;
  std::vector<unsigned char> bytes;

  State state = State::queued;
  Error error = Error::none;
  std::string message;
  GLuint texture = 0;  // once ready
  TextureInfo info;

  // From admission on: the plan, its bytes counted against the bound, the upload's progress.
  TexturePlan plan;
  int64_t held = 0;
  GLuint made = 0;  // the GL thread's texture, handed out as texture once ready
  bool allocated = false;
  size_t plane = 0;
  int row = 0;
  GLuint buffer = 0;               // the job's persistently mapped buffer, or 0
  unsigned char* mapped = nullptr;
  int64_t bufferBytes = 0;
  bool copyWanted = false, copied = false;
  int users = 0;  // the GL thread or a worker working on the plan outside the lock
};

// GL names a cancelled job left behind, for the GL thread to delete.
struct GlLeftovers {
  GLuint texture = 0;
  GLuint buffer = 0;
  unsigned char* mapped = nullptr;
  int64_t bufferBytes = 0;
};

class LoadQueue {
 public:
  LoadQueue(int threads, int64_t maxQueuedBytes);
  ~LoadQueue();
  // Cancels every job not ready and joins the workers; GL leftovers stay for takeLeftovers.
  void stop();

  TextureLoader::Ticket add(std::shared_ptr<LoadJob> job);
  bool cancel(TextureLoader::Ticket ticket);
  // The job of ticket, or null; read its fields under lock().
  std::shared_ptr<LoadJob> find(TextureLoader::Ticket ticket) const;
  int pending() const;

  // The GL thread's side. setContext gives the workers what the context offers (once).
  void setContext(const UploadContext& context);
  bool hasContext() const;
  const UploadContext& context() const { return uploadContext; }
  // The first admitted job the GL thread can work on now, marked in use; null when none.
  std::shared_ptr<LoadJob> takeUploadable();
  // Ends the GL thread's use of job; a job cancelled meanwhile is released.
  void giveBack(const std::shared_ptr<LoadJob>& job);
  // Hands a mapped buffer's copy to the workers.
  void wantCopy(const std::shared_ptr<LoadJob>& job);
  // Ends job: ready with the texture made, or failed with the reason.
  // succeed is false when the job was cancelled meanwhile.
  bool succeed(const std::shared_ptr<LoadJob>& job, const TextureInfo& info);
  void fail(const std::shared_ptr<LoadJob>& job, Error error, const char* message);
  // Waits until a job can be uploaded or none is pending.
  void waitForWork();
  // Waits until deadline at most while a job waits for its copy only; true when one can go.
  bool waitForCopy(std::chrono::steady_clock::time_point deadline);
  std::vector<GlLeftovers> takeLeftovers();

  int64_t peakDecodedBytes() const;
  std::unique_lock<std::mutex> lock() const { return std::unique_lock<std::mutex>(mutex); }

 private:
  using Lock = std::unique_lock<std::mutex>;
  void work();
  void decode(const std::shared_ptr<LoadJob>& job, Lock& lock);
  // Runs the copies wanted; returns with the lock held.
  void copyAll(Lock& lock);
  bool uploadable(const LoadJob& job) const;
  std::shared_ptr<LoadJob> pick();
  void finishJob(LoadJob& job, TextureLoader::State state);
  void release(LoadJob& job);

  mutable std::mutex mutex;
  std::condition_variable workers;  // new jobs, copies, room, the context, stopping
  std::condition_variable arrived;  // admitted jobs, finished copies, ended jobs
  std::unordered_map<TextureLoader::Ticket, std::shared_ptr<LoadJob>> jobs;
  std::deque<std::shared_ptr<LoadJob>> decodes, uploads, copies;
  std::vector<GlLeftovers> leftovers;
  TextureLoader::Ticket nextTicket = 1;
  int pendingJobs = 0;
  int64_t bound;
  static const int maxBegun = 2;  // uploads begun and not ended
  int64_t held = 0;     // admitted, waiting for upload
  int64_t decoded = 0;  // held plus what workers hold while they wait for room
  int64_t peak = 0;
  bool stopping = false;
  bool contextKnown = false;
  UploadContext uploadContext;
  std::vector<std::thread> threads;
};

}  // namespace cellgl
