#include "cellgl/image/split_work.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

// A helper done with a job looks for the next one this long before it sleeps, and a caller waits
// this long for its helpers (or for the lock) before it sleeps, as OpenMP runtimes spin before
// they block: a wake-up through the kernel takes tens to a hundred microseconds on a virtual
// machine, as long as a helper's share of a conversion, and the calls of one decoding (a
// conversion, then each level of a box chain) come close together. The cost is at most this much
// processor time a helper after each burst of work.
const std::chrono::microseconds spinFor(200);

void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Polls done() for spinFor; true when it held.
template <typename Done>
bool spinUntil(const Done& done) {
  const auto until = std::chrono::steady_clock::now() + spinFor;
  do {
    for (int i = 0; i < 64; ++i) {
      if (done())
        return true;
      pause();
    }
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

// Takes the lock, trying again for a while before sleeping on it: spinning helpers hold it only
// for a moment, and a thread put to sleep on it wakes tens of microseconds late.
std::unique_lock<std::mutex> lockSoon(std::mutex& mutex) {
  std::unique_lock<std::mutex> lock(mutex, std::defer_lock);
  if (!spinUntil([&] { return lock.try_lock(); }))
    lock.lock();
  return lock;
}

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
  // Takes back the offers of a job whose pieces are all claimed: a helper that took one would
  // find nothing to do, and offers left waiting keep spinning helpers at the lock.
  void withdraw(const std::shared_ptr<Job>& job) {
    auto lock = lockSoon(mutex);
    const size_t before = offers.size();
    offers.erase(std::remove(offers.begin(), offers.end(), job), offers.end());
    offered.fetch_sub(int(before - offers.size()), std::memory_order_relaxed);
  }

  void offer(const std::shared_ptr<Job>& job, int count) {
    auto lock = lockSoon(mutex);
    int most = std::max(1, processorsForSplitWork() - 1);
    while (int(threads.size()) < std::min(count, most)) {
      try {
        threads.emplace_back([this] { serve(); });
      } catch (const std::system_error&) {
        break;  // no more threads to be had: the helpers there are, or the caller alone, do the work
      }
      threads.back().detach();
    }
    // No more offers than helpers: an offer no helper will take would keep its job forever.
    const int made = std::min(count, int(threads.size()));
    for (int i = 0; i < made; ++i)
      offers.push_back(job);
    offered.fetch_add(made, std::memory_order_release);
    lock.unlock();
    // One helper an offer (waking all of them for each costs more than the work), once the lock
    // is free for them to take.
    for (int i = 0; i < made; ++i)
      wake.notify_one();
  }

 private:
  // The next offer: one a spinning helper sees come, or one it sleeps for.
  std::shared_ptr<Job> take() {
    std::shared_ptr<Job> job;
    auto pop = [&] {
      if (offers.empty())
        return false;
      job = std::move(offers.front());
      offers.pop_front();
      offered.fetch_sub(1, std::memory_order_relaxed);
      return true;
    };
    // While spinning, a lock another thread holds is tried again rather than slept on.
    if (spinUntil([&] {
          if (offered.load(std::memory_order_acquire) == 0 || !mutex.try_lock())
            return false;
          const bool got = pop();
          mutex.unlock();
          return got;
        }))
      return job;
    std::unique_lock<std::mutex> lock(mutex);
    wake.wait(lock, [&] { return pop(); });
    return job;
  }

  void serve() {
    for (;;) {
      std::shared_ptr<Job> job = take();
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
  std::atomic<int> offered{0};  // offers.size(), read without the lock by spinning helpers
  std::vector<std::thread> threads;
};

std::atomic<Helpers*> Helpers::current{nullptr};
Helpers* Helpers::abandoned = nullptr;

}  // namespace

int processorsForSplitWork() {
  static const int count = [] {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
      return CPU_COUNT(&set);
    return std::max(1, int(std::thread::hardware_concurrency()));
  }();
  return count;
}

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
  Helpers& helpers = Helpers::get();
  helpers.offer(job, pieces - 1);
  job->work();
  helpers.withdraw(job);
  if (spinUntil([&] { return job->finished.load(std::memory_order_acquire) == pieces; }))
    return;
  std::unique_lock<std::mutex> lock(job->mutex);
  job->allDone.wait(lock, [&] { return job->finished.load() == pieces; });
}

}  // namespace cellgl
