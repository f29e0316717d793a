#include "cellgl/image/split_work.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace cellgl {

namespace {

thread_local bool keepOnThisThread = false;

// One call of runPieces: pieces are claimed by counting up, so each runs once, on whichever thread
// claims it first.
struct Job {
  void (*piece)(const void*, int);
  const void* context;
  int pieces;
  std::atomic<int> next{0};
  std::atomic<int> finished{0};
  std::mutex mutex;
  std::condition_variable allDone;

  // Runs pieces until none is left unclaimed; true when this thread finished the last one.
  bool work() {
    int ran = 0;
    for (int index; (index = next.fetch_add(1)) < pieces; ++ran)
      piece(context, index);
    return ran > 0 && finished.fetch_add(ran) + ran == pieces;
  }
};

// Helper threads for the process, started on first use up to the most any call asks for, and never
// stopped: they wait on a condition variable when idle, and exit with the process.
class Helpers {
 public:
  // Never destroyed: helpers may outlive static destructors. A child process made by fork has none
  // of its parent's helpers (and maybe a lock a helper held): it starts a set of its own.
  static Helpers& get() {
    static const bool once = [] {
      pthread_atfork(nullptr, nullptr, [] { abandoned = current.exchange(nullptr); });
      return true;
    }();
    (void)once;
    Helpers* helpers = current.load();
    if (helpers == nullptr) {
      Helpers* made = new Helpers;
      if (current.compare_exchange_strong(helpers, made))
        helpers = made;
      else
        delete made;
    }
    return *helpers;
  }

  // Offers the job to up to count helpers, starting them as needed.
  void offer(const std::shared_ptr<Job>& job, int count) {
    std::lock_guard<std::mutex> lock(mutex);
    int most = std::max(1, int(std::thread::hardware_concurrency()) - 1);
    while (int(threads.size()) < std::min(count, most)) {
      try {
        threads.emplace_back([this] { serve(); });
      } catch (const std::system_error&) {
        break;  // no more threads to be had: the helpers there are, or the caller alone, do the work
      }
      threads.back().detach();
    }
    // No more offers than helpers: an offer no helper will take would keep its job forever.
    for (int i = 0; i < std::min(count, int(threads.size())); ++i) {
      offers.push_back(job);
      wake.notify_one();  // one helper an offer: waking all of them for each costs more than the work
    }
  }

 private:
  void serve() {
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [this] { return !offers.empty(); });
        job = std::move(offers.front());
        offers.pop_front();
      }
      if (job->work()) {
        std::lock_guard<std::mutex> lock(job->mutex);
        job->allDone.notify_all();
      }
    }
  }

  static std::atomic<Helpers*> current;
  static Helpers* abandoned;  // the parent's, in a child: kept reachable, never used

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::shared_ptr<Job>> offers;
  std::vector<std::thread> threads;
};

std::atomic<Helpers*> Helpers::current{nullptr};
Helpers* Helpers::abandoned = nullptr;

}  // namespace

void keepSplitWorkOnThisThread(bool keep) {
  keepOnThisThread = keep;
}

bool splitWorkStaysOnThisThread() {
  return keepOnThisThread;
}

void runPieces(int pieces, void (*piece)(const void* context, int index), const void* context) {
  if (pieces <= 1) {
    if (pieces == 1)
      piece(context, 0);
    return;
  }
  auto job = std::make_shared<Job>();
  job->piece = piece;
  job->context = context;
  job->pieces = pieces;
  Helpers::get().offer(job, pieces - 1);
  job->work();
  std::unique_lock<std::mutex> lock(job->mutex);
  job->allDone.wait(lock, [&] { return job->finished.load() == pieces; });
}

}  // namespace cellgl
