/*
 * Provides the POSIX system services of the program: file access, child processes, signals, an
 * instance lock and a record of what was asked of the overlay window. The process starters share
 * SpawnAttr and close_all_but_stdio, so a child gets a fresh signal state and none of our
 * descriptors above standard error. Stopping and waking the main loop work through signals sent to
 * this process, which wait_main_event collects; prepare_stop_signals has to run first, before any
 * thread exists. The list of unwatched children and the window map are shared between threads,
 * each behind its own mutex.
 */
#include <dirent.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "core/platform/platform.h"

namespace fs = std::filesystem;

namespace hoardex::platform {

long process_id() { return static_cast<long>(::getpid()); }

void limit_heap_growth() {
#if defined(__GLIBC__)
  ::mallopt(M_ARENA_MAX, 2);
  // A fixed threshold also stops glibc from raising it after a large free,
  // which would move the next whole table into an arena for good.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

fs::path executable_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) return p;
  // Without a readable /proc this is a guess, right only when the working folder holds the
  // executable under that name.
  return fs::current_path() / "hoardex";
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask. Empty variables count
// as unset, and with no HOME either the temporary folder is the last resort.
fs::path default_user_data_root() {
  if (auto x = env("XDG_DATA_HOME"); x && !x->empty() && fs::path(*x).is_absolute()) return fs::path(*x);
  if (auto h = env("HOME"); h && !h->empty()) return fs::path(*h) / ".local" / "share";
  return fs::temp_directory_path();
}

// Both paths must be on the same filesystem; rename(2) fails across two of them.
void replace_file(const fs::path& from, const fs::path& to) {
  fs::rename(from, to);  // rename(2) replaces atomically
}

bool is_access_denied(const std::error_code& ec) {
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
         ec == std::errc::read_only_file_system;
}

// getrandom may deliver fewer bytes than asked, so the loop continues where it stopped: of 1000
// wanted bytes, a first answer of 256 leaves 744 to fetch.
void random_bytes(void* out, size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
}

void set_utf8_console() {}

std::optional<SharedReadFile> SharedReadFile::open(const fs::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist either.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw std::system_error(errno, std::generic_category(), "open " + path.string());
  }
  return SharedReadFile(fd);
}

SharedReadFile::~SharedReadFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

// The self check keeps an object from closing its own descriptor. The source is left at -1, so its
// destructor does not close what now belongs to this object.
SharedReadFile& SharedReadFile::operator=(SharedReadFile&& o) noexcept {
  if (this != &o) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = o.handle_;
    o.handle_ = -1;
  }
  return *this;
}

// May return fewer bytes than asked before the end, so a caller that needs n bytes has to loop. A
// 0 only means the end for now: if the file grows, a later call returns the new bytes.
size_t SharedReadFile::read(void* out, size_t n) {
  for (;;) {
    ssize_t got = ::read(static_cast<int>(handle_), out, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "read");
  }
}

// Moving past the end is no error; the next read then returns 0.
void SharedReadFile::seek(uint64_t offset) {
  if (::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) < 0)
    throw std::system_error(errno, std::generic_category(), "lseek");
}

uint64_t SharedReadFile::size() const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) throw std::system_error(errno, std::generic_category(), "fstat");
  return static_cast<uint64_t>(st.st_size);
}

// Asks the open descriptor, not the path, so the answer stays the same after a rename or delete.
// When file_id() of the path differs from it, the path now names another file.
FileId SharedReadFile::id() const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) throw std::system_error(errno, std::generic_category(), "fstat");
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

FileRead read_regular_file(const fs::path& path) {
  FileRead r;
  // Clears what was read so far, so a failure halfway never hands out part of a file.
  auto fail = [&](FileRead::Status st, const std::string& what) {
    r.status = st;
    r.bytes.clear();
    r.error = what;
    return r;
  };
  int fd;
  // O_NONBLOCK: opening a FIFO without a writer would wait for one.
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // r still has its initial status here, which is Missing.
    if (errno == ENOENT || errno == ENOTDIR) return r;
    return fail(FileRead::Status::Failed, std::string("cannot open: ") + std::strerror(errno));
  }
  // Closes the descriptor on every return from here on.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(FileRead::Status::Failed, std::string("fstat: ") + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) {
    const char* kind = S_ISDIR(st.st_mode)    ? "a folder"
                       : S_ISFIFO(st.st_mode) ? "a FIFO"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "a device";
    return fail(FileRead::Status::NotRegular, std::string("not a regular file (") + kind + ")");
  }
  r.status = FileRead::Status::Ok;
  // The size is only a hint for the allocation. The loop reads until the end, so a file that grows
  // meanwhile, or one in /proc that reports size 0, is still read whole.
  if (st.st_size > 0) r.bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(FileRead::Status::Failed, std::string("read: ") + std::strerror(errno));
    if (n == 0) break;
    r.bytes.append(buf, static_cast<size_t>(n));
  }
  return r;
}

// stat follows symbolic links, so this is the size of the target. Any failure gives nothing, a
// refused access included.
std::optional<uint64_t> file_size(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

std::optional<FileId> file_id(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Sums all threads of the process: 2 s and 500000 µs of user time count as 2.5. A failure answers
// 0.
double process_cpu_seconds() {
  struct rusage ru {};
  if (::getrusage(RUSAGE_SELF, &ru) != 0) return 0;
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return sec(ru.ru_utime) + sec(ru.ru_stime);
}

namespace {
// The regular file test is needed because folders usually carry the execute bit too.
bool is_executable_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// The pointers lead into the strings of argv, which must stay alive and unchanged until the spawn
// call returns. The closing null pointer marks the end of the list for exec.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// Children start with a clean signal state: nothing blocked, SIGPIPE default.
struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() {
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, and prepare_stop_signals ignores SIGPIPE;
    // without this reset the child would start with it ignored.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    // The blocked mask is inherited as well. A child that kept ours would leave SIGTERM pending
    // instead of ending.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // posix_spawn looks at the mask and the default set only when these flags are given.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

extern "C" char** environ;

void seal_all_above_stdio() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  int own = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(e->d_name, &end, 10);
    // Skips "." and "..", which are no numbers, the three standard streams, and the descriptor of
    // this listing, which is closed below.
    if (end == e->d_name || *end != '\0' || fd <= 2 || fd == own) continue;
    int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(dir);
}

// A child gets its standard streams and nothing else of ours, whatever a
// library opened without close-on-exec.
void close_all_but_stdio(posix_spawn_file_actions_t* fa) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // File actions run in the order they were added, so this belongs after the redirections:
  // run_capture's pipe end must be copied to 1 before it is closed.
  posix_spawn_file_actions_addclosefrom_np(fa, 3);
#else
  (void)fa;
  // This marks the descriptors in our own process, so they also stay closed for children started
  // later.
  seal_all_above_stdio();
#endif
}
}  // namespace

std::optional<fs::path> find_on_path(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (is_executable_file(name)) return fs::path(name);
    return std::nullopt;
  }
  std::string path = env("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  size_t start = 0;
  // An empty entry is skipped and does not mean the current folder. With "/a::/b" the rounds start
  // at 0, 3 and 4, giving "/a", nothing and "/b"; start then becomes 7, past the size of 6, and
  // the loop ends.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (!dir.empty()) {
      fs::path candidate = fs::path(dir) / name;
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<long> spawn(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::nullopt;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  close_all_but_stdio(&fa);
  SpawnAttr attr;
  auto args = c_argv(argv);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &fa, &attr.attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawnp returns the error number itself and does not report through errno.
  if (rc != 0) return std::nullopt;
  return static_cast<long>(pid);
}

// ECHILD counts as ended: the child was collected already or is not ours, and asking again would
// never change that. waitpid answers 0 while the child still runs.
bool reap(long pid) {
  int status = 0;
  pid_t r = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
  return r == static_cast<pid_t>(pid) || (r < 0 && errno == ECHILD);
}

std::optional<Captured> run_capture(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::nullopt;
  int fds[2];
  // Both pipe ends are close-on-exec. The copy that dup2 makes at descriptor 1 is not, so the
  // child keeps the pipe only as its standard output.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  close_all_but_stdio(&fa);
  SpawnAttr attr;
  auto args = c_argv(argv);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &fa, &attr.attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  Captured out;
  char buf[4096];
  // The end of the pipe shows only once every write end is closed, which is why ours was closed
  // right after the spawn; otherwise this loop would wait forever.
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) {
      out.out.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(fds[0]);
  // Waiting comes after the reading: a child with more output than the pipe holds would block in
  // its write and never end.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

namespace {
std::mutex g_children_mu;
std::vector<long> g_children;  // started and not waited for by anyone
}  // namespace

bool spawn_unwatched(const std::vector<std::string>& argv) {
  auto pid = spawn(argv);
  if (!pid) return false;
  std::lock_guard lock(g_children_mu);
  // A child that ended before this line is not lost. It stays a zombie, and its id is not reused,
  // until reap() collects it.
  g_children.push_back(*pid);
  return true;
}

void reap_unwatched() {
  std::lock_guard lock(g_children_mu);
  // reap() never waits, so the lock is held only briefly.
  std::erase_if(g_children, [](long pid) { return reap(pid); });
}

// Collecting the finished openers first keeps the list from growing with each page. True means
// that xdg-open started, not that a page was shown. The address is one argument and passes through
// no shell.
bool open_in_default_browser(const std::string& url) {
  reap_unwatched();
  return spawn_unwatched({"xdg-open", url});
}

namespace {
// zenity prints the chosen path and a line end; cancelling exits non-zero.
std::string zenity_choice(std::vector<std::string> argv) {
  if (!find_on_path("zenity")) return {};
  argv.insert(argv.begin(), {"zenity", "--file-selection"});
  auto r = run_capture(argv);
  // Not started, failed and cancelled all end in the same empty text.
  if (!r || r->exit_code != 0) return {};
  std::string out = std::move(r->out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}
}  // namespace

std::string choose_folder(const std::string& title) { return zenity_choice({"--directory", "--title=" + title}); }

bool has_folder_picker() { return has_display() && find_on_path("zenity").has_value(); }

std::string choose_file(const std::string& title, const std::vector<FileFilter>& filters) {
  std::vector<std::string> argv{"--title=" + title};
  // The name "JSON files" with the pattern "*.json" becomes --file-filter=JSON files | *.json as a
  // single argument, so the spaces need no quoting.
  for (const auto& f : filters) argv.push_back("--file-filter=" + f.name + " | " + f.pattern);
  return zenity_choice(argv);
}

// A variable that is set but empty counts as no display.
bool has_display() {
  auto x = env("DISPLAY");
  auto w = env("WAYLAND_DISPLAY");
  return (x && !x->empty()) || (w && !w->empty());
}

// A browser window has no native frame or icon of ours to change.
void remove_resize_border(const std::string&) {}
void set_window_icons(const std::string&, const fs::path&) {}

namespace {
sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
// What else ends the main loop's wait: a nudge, and a child that ended.
sigset_t main_set() {
  // Built on stop_set(), so every signal that stops the program also ends the main loop's wait.
  sigset_t set = stop_set();
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGCHLD);
  return set;
}
// Atomic because nudge_main_loop may read it from any thread.
std::atomic<bool> g_signals_prepared{false};
}  // namespace

void prepare_stop_signals() {
  ::signal(SIGPIPE, SIG_IGN);
  // Blocked signals stay pending until sigtimedwait or sigwaitinfo takes them; an unblocked SIGINT
  // or SIGTERM would end the process at once. A thread started earlier would lack this mask and
  // could receive them.
  sigset_t set = main_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // Set only after the mask is in place, so that no nudge is sent while SIGUSR1 could still end
  // the process.
  g_signals_prepared = true;
}

// Pending signals of one kind do not add up: three nudges before the wait give one wake. The
// caller must therefore look at all waiting work after a Nudge, not at one item.
MainWake wait_main_event(std::optional<std::chrono::milliseconds> timeout) {
  sigset_t set = main_set();
  int sig;
  if (timeout) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(timeout->count() / 1000);
    // The remainder keeps tv_nsec below one second, as the call demands: 2500 ms become 2 s and
    // 500000000 ns.
    ts.tv_nsec = static_cast<long>((timeout->count() % 1000) * 1000000);
    sig = ::sigtimedwait(&set, nullptr, &ts);
  } else {
    sig = ::sigwaitinfo(&set, nullptr);
  }
  if (sig == SIGINT || sig == SIGTERM) return MainWake::Stop;
  if (sig > 0) return MainWake::Nudge;
  // EINTR is a wake too: the caller looks again.
  return errno == EAGAIN ? MainWake::Timeout : MainWake::Nudge;
}

void nudge_main_loop() {
  // Unprepared, SIGUSR1 would end the process.
  if (g_signals_prepared.load()) ::kill(::getpid(), SIGUSR1);
}

// Relies on prepare_stop_signals having blocked SIGTERM; before that the signal would end the
// process outright.
void request_stop() { ::kill(::getpid(), SIGTERM); }

std::string verify_signed_executable(const fs::path&, const std::string&) {
  return "this system has no signature check for installers";
}

// Takes only the stop signals and leaves a pending nudge or ended child for wait_main_event. The
// signal it takes is used up, so a later wait does not see it again. An interrupted wait answers
// false before the time is over.
bool wait_stop_request(std::chrono::milliseconds timeout) {
  sigset_t set = stop_set();
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  ts.tv_nsec = static_cast<long>((timeout.count() % 1000) * 1000000);
  return ::sigtimedwait(&set, nullptr, &ts) > 0;
}

}  // namespace hoardex::platform

namespace hoardex::platform {

// Changes the environment of the whole process in place, so no other thread may be reading it
// meanwhile. An empty text sets the variable to empty, which is not the same as removing it.
void set_env(const char* name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

// The windows here are browser windows: no native frame, alpha or z-order of
// ours to change, and no screen size to centre on. What the steps ask of a
// tracked window is kept, so the overlay's state can be followed.
namespace {
// Guards g_windows, including the records inside it.
std::mutex g_windows_mu;
std::map<std::string, WindowRecord, std::less<>> g_windows;

// Finds the tracked window, lets `change` edit its record, and keeps the text it returns as the
// latest step. An unknown title answers false and `change` does not run. It runs under the lock,
// so it must not call another function that takes g_windows_mu: the mutex is not recursive.
template <class F>
bool record(const std::string& title, F&& change) {
  std::lock_guard lock(g_windows_mu);
  auto it = g_windows.find(title);
  if (it == g_windows.end()) return false;
  WindowRecord& w = it->second;
  std::string step = change(w);
  // Dropping the oldest step before adding keeps the list at 256 entries at most.
  if (w.steps.size() >= kMaxRecordedSteps) w.steps.erase(w.steps.begin());
  w.steps.push_back(std::move(step));
  return true;
}
}  // namespace

// Tracking a title again starts over: the old record, its steps included, is replaced by one with
// default values and the new size.
void track_window(const std::string& title, int width, int height) {
  std::lock_guard lock(g_windows_mu);
  WindowRecord w;
  w.width = width;
  w.height = height;
  g_windows[title] = std::move(w);
}

void forget_window(const std::string& title) {
  std::lock_guard lock(g_windows_mu);
  g_windows.erase(title);
}

std::optional<WindowRecord> window_record(const std::string& title) {
  std::lock_guard lock(g_windows_mu);
  auto it = g_windows.find(title);
  if (it == g_windows.end()) return std::nullopt;
  // Hands out a copy, so the caller can read it without the lock while other threads go on
  // changing the window.
  return it->second;
}

bool set_topmost(const std::string& title) {
  return record(title, [](WindowRecord& w) {
    w.topmost = true;
    return std::string("topmost");
  });
}

bool set_window_alpha(const std::string& title, int alpha) {
  return record(title, [alpha](WindowRecord& w) {
    w.layered = true;
    // Both the record and the step text hold the clamped value: a request for 300 is kept as
    // "alpha 255".
    w.alpha = std::clamp(alpha, 0, 255);
    return "alpha " + std::to_string(w.alpha);
  });
}

bool set_click_through(const std::string& title, bool locked) {
  return record(title, [locked](WindowRecord& w) {
    w.layered = true;
    w.click_through = locked;
    return std::string(locked ? "click-through on" : "click-through off");
  });
}

bool move_window_by(const std::string& title, int dx, int dy) {
  return record(title, [dx, dy](WindowRecord& w) {
    // Offsets add up from where the window was created: moves of 10,0 and -4,5 leave dx 6 and dy
    // 5, while the steps list each move on its own.
    w.dx += dx;
    w.dy += dy;
    return "move " + std::to_string(dx) + "," + std::to_string(dy);
  });
}

bool resize_window(const std::string& title, int width, int height) {
  return record(title, [width, height](WindowRecord& w) {
    w.width = width;
    w.height = height;
    return "resize " + std::to_string(width) + "x" + std::to_string(height);
  });
}

bool show_window(const std::string& title, bool visible) {
  return record(title, [visible](WindowRecord& w) {
    w.visible = visible;
    return std::string(visible ? "show" : "hide");
  });
}
std::optional<ScreenSize> primary_screen_size() { return std::nullopt; }

std::tm local_time(std::time_t t) {
  std::tm tm{};
  // Writes into our own tm; plain localtime would use one buffer shared by all threads.
  localtime_r(&t, &tm);
  return tm;
}

Spawned spawn_program(const fs::path& exe, const fs::path& cwd, const std::vector<std::string>& extra) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // The child changes folder before it executes the program, so a relative `exe` is resolved
  // against `cwd`. A folder that cannot be entered makes the start fail.
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  close_all_but_stdio(&fa);
  SpawnAttr attr;
  // setflags replaces the whole set, so the signal flags from SpawnAttr are read first and kept
  // beside the new session flag.
  short flags = 0;
  posix_spawnattr_getflags(&attr.attr, &flags);
  posix_spawnattr_setflags(&attr.attr, static_cast<short>(flags | POSIX_SPAWN_SETSID));
  std::string path = exe.string();
  // A copy of our own gives the writable character pointers that the argument list needs.
  std::vector<std::string> owned(extra);
  std::vector<char*> args = {path.data()};
  for (auto& a : owned) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, path.c_str(), &fa, &attr.attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return {0, std::system_category().message(rc)};
  return {static_cast<long>(pid), {}};
}

// The file is created when missing and stays on disk afterwards, so its presence says nothing;
// only the lock on it counts.
std::optional<InstanceLock> InstanceLock::try_acquire(const fs::path& file) {
  int fd;
  do {
    fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + file.string());
  // flock belongs to this open file: the kernel drops it when the process
  // ends, however it ends, and a second open in this process is refused too.
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Saved first because close may overwrite errno, which decides between a busy lock and a real
    // failure.
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return std::nullopt;
    throw std::system_error(err, std::generic_category(), "flock " + file.string());
  }
  return InstanceLock(fd);
}

// Closing gives the lock up. It was opened close-on-exec, so no started program keeps a copy of
// the descriptor and with it the lock.
InstanceLock::~InstanceLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

InstanceLock& InstanceLock::operator=(InstanceLock&& o) noexcept {
  if (this != &o) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = o.handle_;
    o.handle_ = -1;
  }
  return *this;
}

void write_private_file(const fs::path& path, const std::string& bytes) {
  // The temporary file lies beside the target, so the rename stays on one filesystem. Its name is
  // fixed, so two writers of the same path must not run at once.
  fs::path tmp = path;
  tmp += ".tmp";
  ::unlink(tmp.c_str());
  // O_EXCL: a fresh inode of ours with mode 0600 from its first byte.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "create " + tmp.string());
  const char* p = bytes.data();
  size_t left = bytes.size();
  // write may take only part of the bytes: if 4 of 10 are written, p moves on by 4 and 6 are left.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      throw std::system_error(err, std::generic_category(), "write " + tmp.string());
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // close can report a write error that came late. Checking it before the rename keeps the old
  // file in place when the new one may be incomplete.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw std::system_error(err, std::generic_category(), "close " + tmp.string());
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw std::system_error(err, std::generic_category(), "rename " + path.string());
  }
}

// Adds the one flag and keeps the others; a descriptor that is not open is passed over silently.
void set_no_inherit(intptr_t handle) {
  int fd = static_cast<int>(handle);
  int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

void seal_descriptors() {
#if defined(CLOSE_RANGE_CLOEXEC)
  // One call (Linux 5.11); older kernels refuse it and get the sweep.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  // Reached when close_range is not known at build time or was refused at run time.
  seal_all_above_stdio();
}

void exit_now(int code) {
  // _Exit does not flush C streams, so standard output is flushed by hand; text still buffered for
  // other files is lost.
  std::fflush(stdout);
  std::_Exit(code);
}

}  // namespace hoardex::platform
