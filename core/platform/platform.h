#pragma once
// The one place that knows which operating system it runs on. Everything here
// has a POSIX half (platform_posix.cpp) and a Win32 half (platform_win32.cpp);
// no other file includes a system header.
#include <cstddef>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <optional>
#include <string>
#include <vector>

namespace hoardex::platform {

// This process's id.
long process_id();

// Full path of the running executable.
std::filesystem::path executable_path();

// An environment variable, or nothing when unset.
std::optional<std::string> env(const char* name);

// The per-user data folder used when APPDATA is unset: on Linux
// $XDG_DATA_HOME, else ~/.local/share; on Windows %LOCALAPPDATA%.
std::filesystem::path default_user_data_root();

// Renames `from` over `to` in one step, replacing `to` if it exists.
// Throws std::filesystem::filesystem_error on failure.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// True when a file operation failed because the system refused access (no
// permission, a read-only folder or volume), whichever category the code has.
bool is_access_denied(const std::error_code& ec);

// Fills a buffer from the system's cryptographic random source. Throws on failure.
void random_bytes(void* out, size_t n);

// The local calendar time of a moment (thread-safe).
std::tm local_time(std::time_t t);

// Switches the console to UTF-8 where that is a setting (Windows); else nothing.
void set_utf8_console();

// Keeps the heap from holding on to what the program frees: glibc gives
// each thread that allocates its own arena (the web server's workers each
// kept the last whole table they wrote), so the arenas are capped at two
// and buffers of a megabyte and more are mapped and given back when freed.
// Elsewhere nothing. Call before any thread is started.
void limit_heap_growth();

// Which file a path or handle names: same id = same file, also after a rename.
// POSIX: device and inode; Win32: volume serial and file index.
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileId&) const = default;
};

// A file opened for reading that never stands in the writer's way: the game
// can still write, empty, rename or delete it while it is open (Win32: share
// read, write and delete; POSIX: a plain open already allows all of that).
class SharedReadFile {
 public:
  // Nothing when the file does not exist; throws std::system_error for any
  // other failure to open.
  static std::optional<SharedReadFile> open(const std::filesystem::path& path);
  ~SharedReadFile();
  SharedReadFile(SharedReadFile&& o) noexcept : handle_(o.handle_) { o.handle_ = -1; }
  SharedReadFile& operator=(SharedReadFile&& o) noexcept;
  SharedReadFile(const SharedReadFile&) = delete;
  SharedReadFile& operator=(const SharedReadFile&) = delete;

  // Reads up to n bytes at the current position; 0 at the end. Throws on error.
  size_t read(void* out, size_t n);
  void seek(uint64_t offset);
  uint64_t size() const;  // current size of the open file
  FileId id() const;

 private:
  explicit SharedReadFile(intptr_t handle) : handle_(handle) {}
  intptr_t handle_ = -1;
};

// A whole regular file. A special file (folder, FIFO, device, socket) is
// refused and never waited on: the path is opened without blocking and the
// type is checked on the opened handle, so a file swapped in between a check
// and the open is refused too.
struct FileRead {
  enum class Status { Ok, Missing, NotRegular, Failed };
  Status status = Status::Missing;
  std::string bytes;  // Ok: the content
  std::string error;  // NotRegular and Failed: what went wrong, for a log line
};
FileRead read_regular_file(const std::filesystem::path& path);

// Size and id of whatever file the path names now; nothing when there is none.
std::optional<uint64_t> file_size(const std::filesystem::path& path);
std::optional<FileId> file_id(const std::filesystem::path& path);

// CPU time (user + system) this process has used, in seconds.
double process_cpu_seconds();

// --- processes (always by argument vector, never through a shell) ---

// The first executable called `name` on PATH; a name holding a separator is
// taken as a path and returned when it is executable.
std::optional<std::filesystem::path> find_on_path(const std::string& name);

// Starts argv[0] (searched on PATH) with the given arguments, its standard
// input, output and error on the null device and no other descriptor of
// ours (also below). Returns the process id, or
// nothing when it could not be started. Collect it later with reap().
std::optional<long> spawn(const std::vector<std::string>& argv);

// True once the child `pid` has ended (and collects it); never waits.
bool reap(long pid);

struct Captured {
  int exit_code = -1;  // -1 when it ended by a signal
  std::string out;     // its standard output
};
// Starts a program that outlives this one: its own session (POSIX) or a new
// process group detached from our console (Windows), working folder `cwd`,
// standard output and error shared with ours where there are any. Returns
// the process id, or an error text.
struct Spawned {
  long pid = 0;
  std::string error;  // empty on success
};
Spawned spawn_program(const std::filesystem::path& exe, const std::filesystem::path& cwd,
                      const std::vector<std::string>& args = {});

// Whether `file` is an executable whose code signature the system trusts
// (Windows: WinVerifyTrust with the Authenticode policy, revocation checked
// along the whole chain) and whose signer's name is exactly `signer`. Empty
// text when it is; otherwise why not. Where the system has no such check
// (everything but Windows) the answer is always a refusal: an installer is
// never started unchecked.
std::string verify_signed_executable(const std::filesystem::path& file, const std::string& signer);

// Ends the process at once with `code`: no destructors, no exit handlers.
[[noreturn]] void exit_now(int code);

// Runs argv to its end and returns its exit code and standard output, or
// nothing when it could not be started.
std::optional<Captured> run_capture(const std::vector<std::string>& argv);

// Starts a process nobody waits for; reap_unwatched() collects those that
// have ended (the program's main loop calls it).
bool spawn_unwatched(const std::vector<std::string>& argv);
void reap_unwatched();

// Opens an address in the user's default web browser (xdg-open, or the
// system's opener). Returns false when no opener could be started.
bool open_in_default_browser(const std::string& url);

// The system's folder picker, titled `title`, on top, existing folders only.
// The chosen path as the dialog gives it; empty when cancelled or when no
// picker is available (on Linux: zenity, when it is on PATH).
std::string choose_folder(const std::string& title);
// True when choose_folder can show a picker at all (on Linux: zenity on PATH
// and a display), so an empty answer means the user cancelled.
bool has_folder_picker();

// True when a graphical session is reachable (DISPLAY or WAYLAND_DISPLAY set).
bool has_display();

// --- one instance per user folder; what a successor must not inherit ---

// An exclusive lock on a file, held until this object goes or the process
// ends in any way (a crash included): an OS lock on an open descriptor
// (flock on POSIX; an unshared handle on Windows), never a PID file alone.
class InstanceLock {
 public:
  // Nothing when another holder has it (another process, or another
  // InstanceLock of this one). Throws std::system_error when the file
  // cannot be opened at all.
  static std::optional<InstanceLock> try_acquire(const std::filesystem::path& file);
  ~InstanceLock();
  InstanceLock(InstanceLock&& o) noexcept : handle_(o.handle_) { o.handle_ = -1; }
  InstanceLock& operator=(InstanceLock&& o) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  explicit InstanceLock(intptr_t handle) : handle_(handle) {}
  intptr_t handle_ = -1;
};

// Writes a file in one step that only this user can read: a fresh file of
// mode 0600 renamed over `path` (POSIX); on Windows the per-user folder's
// own access list already keeps other users out. Throws on failure.
void write_private_file(const std::filesystem::path& path, const std::string& bytes);

// Marks a descriptor or socket close-on-exec (Win32: not inheritable).
void set_no_inherit(intptr_t handle);
// Marks every open descriptor above standard error close-on-exec: those
// libraries open without it (accepted sockets, C++ streams). Linux reads
// /proc/self/fd; on Windows nothing is needed: sockets are made
// non-inheritable and every process start names the handles it passes.
void seal_descriptors();

// --- native window touches (Windows; elsewhere they do nothing) ---

// Clears the sizing border of the top-level window with this exact title.
void remove_resize_border(const std::string& title);
// Sets the 32 and 256 pixel icons from "Hoardex_Icon.ico" in `icon_dir`.
void set_window_icons(const std::string& title, const std::filesystem::path& icon_dir);

// --- program end ---

// Reserves SIGINT/SIGTERM (and their console equivalents) for
// wait_stop_request(); call before any thread is started so every thread
// inherits it. Also keeps a closed socket from killing the process.
void prepare_stop_signals();

// Waits at most `timeout` for SIGINT/SIGTERM; true when one arrived.
bool wait_stop_request(std::chrono::milliseconds timeout);
// Asks the main loop to end as a stop signal would (the updater, once the
// installer has started).
void request_stop();

// The main loop's one wait: a stop request, a nudge from another thread
// (nudge_main_loop; POSIX also a child that ended), or `timeout` (none: no
// timeout). A nudge before the wait is kept for it.
enum class MainWake { Stop, Nudge, Timeout };
MainWake wait_main_event(std::optional<std::chrono::milliseconds> timeout);
// Thread-safe; does nothing before prepare_stop_signals().
void nudge_main_loop();

// --- environment ---

// Sets an environment variable for this process and the children it starts,
// or removes it when `value` is nothing.
void set_env(const char* name, const std::optional<std::string>& value);

// --- native file dialog (on top of every window, no owner; closed before return) ---

struct FileFilter {
  std::string name;     // "JSON files"
  std::string pattern;  // "*.json"
};
// The system's file picker, like choose_folder: existing files only, offering
// `filters` in order. Empty text when cancelled or no picker is available.
std::string choose_file(const std::string& title, const std::vector<FileFilter>& filters);

// --- the overlay window (Windows; elsewhere they do nothing and answer false) ---
// Each finds the top-level window with this exact title and answers false
// when there is none or the call fails.

bool set_topmost(const std::string& title);
// Adds the layered extended style and sets the window's alpha (0..255).
bool set_window_alpha(const std::string& title, int alpha);
// Locked: mouse input passes through (layered + transparent); unlocked: the
// transparent style is removed and the layered style (so the alpha) stays.
bool set_click_through(const std::string& title, bool locked);
bool move_window_by(const std::string& title, int dx, int dy);
bool resize_window(const std::string& title, int width, int height);
// Shows the window without taking the focus from the game, or hides it.
bool show_window(const std::string& title, bool visible);

// Off Windows the overlay is a browser window with no native handle of ours:
// the platform layer keeps what the steps above asked of it instead, for a
// window announced with track_window(), so the steps answer true for it and
// tests can read where it stands. On Windows the window itself holds that
// state: track_window does nothing and window_record answers nothing.
struct WindowRecord {
  int width = 0, height = 0;
  int dx = 0, dy = 0;  // moved so far, from where it was created
  bool visible = false;
  bool topmost = false;
  bool layered = false;
  bool click_through = false;
  int alpha = 255;
  // The steps in order ("show", "alpha 229", "resize 430x282", ...), the
  // latest kMaxRecordedSteps of them.
  std::vector<std::string> steps;
};
inline constexpr size_t kMaxRecordedSteps = 256;
void track_window(const std::string& title, int width, int height);
void forget_window(const std::string& title);
std::optional<WindowRecord> window_record(const std::string& title);

struct ScreenSize {
  int width = 0;
  int height = 0;
};
// The primary screen's size, or nothing when it cannot be read (or off Windows).
std::optional<ScreenSize> primary_screen_size();

}  // namespace hoardex::platform
