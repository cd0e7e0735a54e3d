/*
 * Feeds requests to the web library under size, line and time limits, and runs connection jobs on
 * a pool that rations work places. begin_request() comes before a request's reads, as it resets
 * the head scan, the clock and the counters. read() serves bytes from buf_, refilled through
 * fill(); head bytes pass through HeadScan until the blank line, later ones count as body. In the
 * pool, enqueue() queues a job and run() takes it on a worker. The job's own begin_work(),
 * hold_current() and end_work() calls find their pool and state in thread-local variables, while
 * mu_ guards the shared counters.
 */
#include "host/connection.h"

#include <algorithm>

namespace hoardex::host {

using namespace std::chrono;

// --- HeadScan ---

void HeadScan::reset() {
  bytes_ = lines_ = host_lines_ = line_len_ = 0;
  done_ = empty_origin_ = first_cr_ = colon_ = value_ = false;
  name_.clear();
}

bool HeadScan::feed(char c) {
  if (++bytes_ > limits_.header_bytes) return false;
  if (c == '\n') {
    end_line();
    // The request line and the blank line are not header lines.
    return done_ || lines_ <= limits_.header_lines + 1;
  }
  // The LF never gets here, so a blank CR LF line ends with line_len_ 1 and first_cr_ set.
  if (line_len_++ == 0) first_cr_ = c == '\r';
  if (colon_) {
    if (c != ' ' && c != '\t' && c != '\r') value_ = true;
  } else if (c == ':') {
    colon_ = true;
  } else if (name_.size() < 16) {
    // A name longer than 16 characters is cut, and the cut form can equal neither "host" nor
    // "origin".
    name_ += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return true;
}

// lines_ still counts only the lines before this one, so lines_ > 0 leaves out the request line,
// whose target may hold a colon.
void HeadScan::end_line() {
  // The blank line ends the head (the library takes only CR LF for it).
  if (lines_ > 0 && line_len_ == 1 && first_cr_) {
    done_ = true;
  } else if (lines_ > 0 && colon_) {
    if (name_ == "host") ++host_lines_;
    if (name_ == "origin" && !value_) empty_origin_ = true;
  }
  ++lines_;
  line_len_ = 0;
  first_cr_ = colon_ = value_ = false;
  name_.clear();
}

// --- RequestStream ---

RequestStream::RequestStream(RequestLimits limits, milliseconds io_timeout)
    : limits_(limits), io_timeout_(io_timeout), head_(limits_), buf_(4096) {}

// off_ and len_ are left alone: bytes already buffered past the last request belong to this one.
void RequestStream::begin_request() {
  head_.reset();
  started_ = steady_clock::now();
  body_bytes_ = 0;
  stop_ = ReadStop::None;
}

bool RequestStream::wait_for_request(milliseconds idle) {
  if (off_ < len_) return true;
  auto deadline = steady_clock::now() + idle;
  // Short slices, so a stop request is seen while a connection idles.
  while (!stopping()) {
    auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left.count() <= 0) return false;
    // A socket also turns readable when its peer closes, so peer_open() has the last word.
    if (readable(std::min(left, milliseconds(50)))) return peer_open();
  }
  return false;
}

// The first reason is kept, and read() fails at once from then on until begin_request() clears it.
ssize_t RequestStream::refuse(ReadStop why) {
  if (stop_ == ReadStop::None) stop_ = why;
  return -1;
}

bool RequestStream::is_readable() const { return off_ < len_ || readable(io_timeout_); }

bool RequestStream::is_writable() const { return !stopping() && peer_open(); }

ssize_t RequestStream::read(char* ptr, size_t size) {
  if (size == 0) return 0;
  if (stop_ != ReadStop::None) return -1;
  bool in_head = !head_.done();
  if (!in_head) {
    if (body_bytes_ >= limits_.body_wire_bytes) return refuse(ReadStop::BodyTooLarge);
    // A body of exactly the limit passes. With 8 bytes left a read of 4096 shrinks to 8, and the
    // next one is refused.
    size = std::min(size, limits_.body_wire_bytes - body_bytes_);
  } else {
    // The library reads the head a byte at a time; keep it so, so the end of
    // the head is seen exactly.
    size = 1;
  }
  if (off_ == len_) {
    if (stopping()) return refuse(ReadStop::Stopping);
    // Both budgets run from started_: with the default limits, a head that took 1.5 s leaves 8.5 s
    // for the body.
    auto budget = in_head ? limits_.header_time : limits_.request_time;
    auto left = duration_cast<milliseconds>(started_ + budget - steady_clock::now());
    if (left.count() <= 0) return refuse(in_head ? ReadStop::HeadTooSlow : ReadStop::RequestTooSlow);
    bool timed_out = false;
    // When the budget is nearer than the read timeout, a timeout spends it.
    bool budget_bound = left <= io_timeout_;
    long n = fill(buf_.data(), buf_.size(), std::min(left, io_timeout_), timed_out);
    if (n <= 0) {
      // With 300 ms left and a read timeout of 5 s, a timeout means the budget is spent. With 5 s
      // left and a timeout of 300 ms it is a plain read failure, and stop_ stays None.
      if (timed_out && budget_bound) return refuse(in_head ? ReadStop::HeadTooSlow : ReadStop::RequestTooSlow);
      return n;
    }
    off_ = 0;
    len_ = static_cast<size_t>(n);
  }
  size_t n = std::min(size, len_ - off_);
  if (in_head) {
    if (!head_.feed(buf_[off_])) return refuse(ReadStop::HeadTooLarge);
  } else {
    body_bytes_ += n;
  }
  std::copy_n(buf_.data() + off_, n, ptr);
  off_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t RequestStream::write(const char* ptr, size_t size) {
  if (stopping()) return -1;
  return drain(ptr, size, io_timeout_);
}

// --- SocketRequestStream ---

SocketRequestStream::SocketRequestStream(platform::net::Socket sock, RequestLimits limits, milliseconds io_timeout,
                                         std::function<bool()> stopping)
    : RequestStream(limits, io_timeout), sock_(sock), stopping_(std::move(stopping)) {}

long SocketRequestStream::fill(char* out, size_t n, milliseconds wait, bool& timed_out) {
  int r = platform::net::wait_readable(sock_, wait);
  if (r <= 0) {
    // Only a result of 0 is a timeout; a failed wait leaves timed_out false, so read() does not
    // put it down to the budget.
    timed_out = r == 0;
    return -1;
  }
  return platform::net::receive(sock_, out, n);
}

long SocketRequestStream::drain(const char* data, size_t n, milliseconds wait) {
  if (platform::net::wait_writable(sock_, wait) <= 0) return -1;
  return platform::net::send(sock_, data, n);
}

bool SocketRequestStream::peer_open() const { return platform::net::peer_open(sock_); }

bool SocketRequestStream::readable(milliseconds wait) const { return platform::net::wait_readable(sock_, wait) > 0; }

void SocketRequestStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  platform::net::peer_address(sock_, ip, port);
}

void SocketRequestStream::get_local_ip_and_port(std::string& ip, int& port) const {
  platform::net::local_address(sock_, ip, port);
}

// --- WorkerPool ---

namespace {
// Set by run() on the pool's own threads and null elsewhere, which turns the static calls into
// no-ops there.
thread_local WorkerPool* tls_pool = nullptr;
thread_local bool tls_working = false;
thread_local bool tls_held = false;
}  // namespace

// The thread limit is raised to general + held if it is lower: 4, 8 and 6 give 12, all started
// here.
WorkerPool::WorkerPool(size_t general, size_t held, size_t threads)
    : general_(general), held_max_(held), threads_max_(std::max(threads, general + held)) {
  util::MutexLock lock(mu_);
  for (size_t i = 0; i < general_ + held_max_; ++i) spawn_locked();
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::spawn_locked() {
  // Counted before the thread first runs, so the next enqueue() already sees it as free.
  ++idle_;
  threads_.emplace_back([this] { run(); });
}

void WorkerPool::enqueue(std::function<void()> fn) {
  {
    util::MutexLock lock(mu_);
    // Queued before the comparison below, so this job counts: 2 idle threads and 3 queued jobs ask
    // for another thread, 3 and 3 do not.
    jobs_.push_back(std::move(fn));
    // A new thread only when every thread is taken (slow heads included).
    if (!shutdown_ && idle_ < jobs_.size() && threads_.size() < threads_max_) spawn_locked();
  }
  jobs_cv_.notify_one();
}

// Returns once the workers have run what is still queued and ended. Not from a worker, which would
// have to join itself. A repeated call finds no joinable thread.
void WorkerPool::shutdown() {
  {
    util::MutexLock lock(mu_);
    shutdown_ = true;
  }
  jobs_cv_.notify_all();
  places_cv_.notify_all();
  // No thread is added once shutdown_ is set, so the list is stable here;
  // it is walked without the lock, which the ending workers need.
  std::vector<std::thread>* all = nullptr;
  {
    util::MutexLock lock(mu_);
    all = &threads_;
  }
  for (auto& t : *all)
    if (t.joinable()) t.join();
}

void WorkerPool::run() {
  tls_pool = this;
  util::MutexLock lock(mu_);
  while (true) {
    lock.wait(jobs_cv_, [&]() REQUIRES(mu_) { return !jobs_.empty() || shutdown_; });
    if (jobs_.empty()) {
      --idle_;
      return;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    --idle_;
    tls_working = tls_held = false;
    // The job runs unlocked, because begin(), end() and hold() take mu_ themselves.
    lock.unlock();
    try {
      job();
    } catch (...) {
      // A connection's failure ends that connection only.
    }
    // Gives back a work place the job still has. It locks mu_ itself, so it comes before
    // lock.lock().
    end();
    lock.lock();
    if (tls_held) --held_;
    tls_held = false;
    ++idle_;
  }
}

void WorkerPool::begin() {
  util::MutexLock lock(mu_);
  if (tls_working || tls_held) return;
  // Shutdown lets waiting jobs through even when no place is free, so working_ can then exceed
  // general_; otherwise they could block the join.
  lock.wait(places_cv_, [&]() REQUIRES(mu_) { return working_ < general_ || shutdown_; });
  ++working_;
  tls_working = true;
}

void WorkerPool::end() {
  {
    util::MutexLock lock(mu_);
    if (!tls_working) return;
    --working_;
    tls_working = false;
  }
  // One place came free, so one waiter is enough.
  places_cv_.notify_one();
}

bool WorkerPool::hold() {
  {
    util::MutexLock lock(mu_);
    if (tls_held) return true;
    if (held_ >= held_max_) return false;
    ++held_;
    tls_held = true;
  }
  // The held place is taken first, so a refused job keeps its work place. A held place is given
  // back in run(), when the job ends.
  end();
  return true;
}

void WorkerPool::begin_work() {
  if (tls_pool) tls_pool->begin();
}

void WorkerPool::end_work() {
  if (tls_pool) tls_pool->end();
}

bool WorkerPool::hold_current() { return tls_pool && tls_pool->hold(); }

size_t WorkerPool::working() const {
  util::MutexLock lock(mu_);
  return working_;
}

size_t WorkerPool::running_held() const {
  util::MutexLock lock(mu_);
  return held_;
}

size_t WorkerPool::threads() const {
  util::MutexLock lock(mu_);
  return threads_.size();
}

}  // namespace hoardex::host
