// Win32 half of the platform layer. Text crosses this boundary as UTF-8;
// every Win32 call here is the wide (W) form.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>
#include <shellapi.h>
#include <objbase.h>
#include <shobjidl.h>
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/platform/win32_text.h"

namespace fs = std::filesystem;

namespace hoardex::platform {
namespace {

// A path built straight from a std::string would be read in the active ANSI code page; going
// through u8string makes the library decode it as UTF-8.
fs::path from_utf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

// Matches top-level windows by their whole title, with any window class. Gives null when there is
// none, and the helpers below test for that before using the handle.
HWND find_window(const std::string& title) { return FindWindowW(nullptr, widen(title).c_str()); }

// Re-reads the frame after a style change, touching nothing else.
bool refresh_frame(HWND h) {
  // Windows caches the frame's metrics, so a changed style bit may not show until SWP_FRAMECHANGED
  // forces a recalculation. The zero position and size are ignored because of the NOMOVE and
  // NOSIZE flags.
  return SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED) != 0;
}

// Reads the thread's last error at the moment of the call, so it must come right after the failed
// call: another Win32 call in between may overwrite the code.
std::system_error last_error(const char* what) {
  return std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

// The classes in this layer hold their handles as intptr_t. The number -1 stands for "no handle"
// there, which is the same value as INVALID_HANDLE_VALUE.
HANDLE as_handle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

long process_id() { return static_cast<long>(GetCurrentProcessId()); }

// Starts with MAX_PATH characters (260) and doubles after each truncated answer, so the eighth and
// last try has room for 33280. If the call fails or no try is enough, the result is a guess in the
// current folder and not an error.
fs::path executable_path() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (int i = 0; i < 8; ++i) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) break;
    // A return equal to the buffer size means the name was cut off; only a smaller count is a
    // complete path, given without its terminator.
    if (n < buf.size()) return fs::path(std::wstring(buf.data(), n));
    buf.resize(buf.size() * 2);  // truncated: long path
  }
  return fs::current_path() / "hoardex.exe";
}

// Returns nullopt for an unset variable and an empty string for one set to nothing. Callers that
// treat both alike have to test for empty as well.
std::optional<std::string> env(const char* name) {
  std::wstring wname = widen(name);
  // A successful call need not reset the last error, so a stale code could make an empty variable
  // look unset. It is cleared before the length query for that reason.
  SetLastError(ERROR_SUCCESS);
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) {
    // 0 is both "unset" and "set to empty": only the error code tells them apart.
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  // The length query counts the terminating null but the second call does not: for "abc" n is 4
  // and got is 3, and the resize drops the extra character.
  std::wstring value(n, L'\0');
  DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  // The variable can be removed by another thread between the two calls, so the unset case is
  // tested again.
  if (got == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  value.resize(got);
  return narrow(value);
}

// Tries the local application data folder, then builds the same place from the user profile, and
// falls back to the temp folder. A variable set to an empty string counts as missing, or the
// result would be a relative path.
fs::path default_user_data_root() {
  if (auto v = env("LOCALAPPDATA"); v && !v->empty()) return from_utf8(*v);
  if (auto v = env("USERPROFILE"); v && !v->empty()) return from_utf8(*v) / "AppData" / "Local";
  return fs::temp_directory_path();
}

void replace_file(const fs::path& from, const fs::path& to) {
  // A reader that has `to` open without sharing delete (any C runtime or
  // stream open, an indexer, a virus scanner) makes the replace fail for the
  // moment it holds the file: retry briefly instead of losing the write.
  DWORD err = ERROR_SUCCESS;
  // The pauses run 1, 2, 4, 8, 16, 32 and then 50 ms for the other 19 attempts, 1013 ms in total.
  // A short hold costs almost nothing and a long one does not spin.
  DWORD pause_ms = 1;
  for (int attempt = 0; attempt < 25; ++attempt) {  // about a second in all
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return;
    err = GetLastError();
    // Only these three codes can come from another process holding the file for a moment. Any
    // other error would come back the same on each try, so it ends the loop at once.
    if (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION && err != ERROR_LOCK_VIOLATION) break;
    Sleep(pause_ms);
    pause_ms = std::min<DWORD>(pause_ms * 2, 50);
  }
  // The Win32 code is kept under system_category, the form that is_access_denied compares against
  // its own list.
  throw fs::filesystem_error("replace_file", from, to, std::error_code(static_cast<int>(err), std::system_category()));
}

bool is_access_denied(const std::error_code& ec) {
  // Raw Win32 codes are compared directly and the answer is final for that category. A sharing
  // violation therefore gives false: it means the file is busy, not that the user lacks the right
  // to it.
  if (ec.category() == std::system_category()) {
    DWORD e = static_cast<DWORD>(ec.value());
    return e == ERROR_ACCESS_DENIED || e == ERROR_WRITE_PROTECT || e == ERROR_PRIVILEGE_NOT_HELD;
  }
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
         ec == std::errc::read_only_file_system;
}

// Fills the whole buffer or throws, in which case the buffer may be partly filled and must not be
// used. A length of zero does nothing.
void random_bytes(void* out, size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    // The API takes a 32-bit length while size_t may be 64-bit, so big requests go in steps of 256
    // MiB. A request for 600 MiB is made as 256, 256 and 88.
    ULONG chunk = n > 0x10000000 ? 0x10000000 : static_cast<ULONG>(n);
    NTSTATUS st = BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (st != 0) throw std::runtime_error("BCryptGenRandom failed: " + std::to_string(static_cast<long>(st)));
    p += chunk;
    n -= chunk;
  }
}

// The process heap returns large blocks to the system by itself.
void limit_heap_growth() {}

// Console output and input have separate code pages, so both are set.
void set_utf8_console() {
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
}

void set_env(const char* name, const std::optional<std::string>& value) {
  std::wstring wname = widen(name);
  // A null value deletes the variable, while an empty string is passed on as a value. That keeps
  // the difference between nullopt and empty that env() reports.
  if (value)
    SetEnvironmentVariableW(wname.c_str(), widen(*value).c_str());
  else
    SetEnvironmentVariableW(wname.c_str(), nullptr);
}

// --- the game log ---

namespace {
// Identifies a file by volume and index, not by name, so the id survives a rename. The index
// arrives as two 32-bit halves: high 1 and low 5 give 0x100000005. Throws if the handle cannot be
// queried.
FileId id_of(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) throw last_error("GetFileInformationByHandle");
  return FileId{info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// A missing parent folder gives ERROR_PATH_NOT_FOUND instead of ERROR_FILE_NOT_FOUND, and both
// count as "not there".
bool is_missing(DWORD err) { return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND; }
}  // namespace

std::optional<SharedReadFile> SharedReadFile::open(const fs::path& path) {
  // Sharing write and delete lets the game keep writing, empty the file at
  // start, and rename or delete it into its backups while we hold it open.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // Only a missing file gives nullopt, a normal state that the caller can wait out. Each other
  // failure throws with the path in its message.
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (is_missing(err)) return std::nullopt;
    throw std::system_error(static_cast<int>(err), std::system_category(), "open " + narrow(path.wstring()));
  }
  // From here the object owns the handle and its destructor closes it.
  return SharedReadFile(reinterpret_cast<intptr_t>(h));
}

// Reports failure through the status and does not throw for Win32 errors. A missing file returns
// the FileRead just as it was constructed, with no error text.
FileRead read_regular_file(const fs::path& path) {
  FileRead r;
  // Clears the bytes as well, so a read that breaks off halfway never hands back part of a file as
  // if it were the whole.
  auto fail = [&](FileRead::Status st, const std::string& what) {
    r.status = st;
    r.bytes.clear();
    r.error = what;
    return r;
  };
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open; a pipe or a
  // device opens (or fails) at once, and its handle's type gives it away.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Saved before GetFileAttributesW runs, since that call can replace the last error that the
    // message below reports.
    DWORD err = GetLastError();
    if (is_missing(err)) return r;
    // Opening a folder this way fails with an ordinary access error, so the attributes are asked
    // to tell a folder from a file that really cannot be opened.
    DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY))
      return fail(FileRead::Status::NotRegular, "not a regular file (a folder)");
    return fail(FileRead::Status::Failed,
                std::string("cannot open: ") + std::system_error(static_cast<int>(err), std::system_category()).what());
  }
  // Closes the handle on each return below and also if appending to the string throws.
  struct Closer {
    HANDLE h;
    ~Closer() { CloseHandle(h); }
  } closer{h};
  BY_HANDLE_FILE_INFORMATION info{};
  // The type is checked first, so a pipe or device is rejected before any file information is
  // asked of it and before a read that could block.
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return fail(FileRead::Status::NotRegular, "not a regular file (a pipe, device or folder)");
  r.status = FileRead::Status::Ok;
  char buf[64 * 1024];
  // Reads until the end of the file instead of trusting a size taken beforehand, so a file that
  // grows or shrinks meanwhile is still read to its actual end.
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h, buf, sizeof buf, &got, nullptr))
      return fail(FileRead::Status::Failed, std::string("read: ") + last_error("ReadFile").what());
    // For a disk file, a successful read of zero bytes means the end has been reached.
    if (got == 0) break;
    r.bytes.append(buf, got);
  }
  return r;
}

SharedReadFile::~SharedReadFile() {
  // A moved-from object holds -1 and must not close the handle that now belongs to another object.
  if (handle_ != -1) CloseHandle(as_handle(handle_));
}

SharedReadFile& SharedReadFile::operator=(SharedReadFile&& o) noexcept {
  // Without this test a self-move would close the handle and then lose it. Otherwise the old
  // handle is closed first and the source is set to -1, so exactly one object owns each handle.
  if (this != &o) {
    if (handle_ != -1) CloseHandle(as_handle(handle_));
    handle_ = o.handle_;
    o.handle_ = -1;
  }
  return *this;
}

// May return fewer bytes than asked, and 0 at the end of the file, so callers have to go by the
// returned count. The read moves the file position on by that count.
size_t SharedReadFile::read(void* out, size_t n) {
  // ReadFile takes a 32-bit count. One call is capped at 1 GiB, so a request for 3 GiB returns at
  // most a third of it.
  DWORD want = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
  DWORD got = 0;
  if (!ReadFile(as_handle(handle_), out, want, &got, nullptr)) throw last_error("ReadFile");
  return got;
}

// The offset counts from the start of the file. Windows accepts a position past the end, and a
// read there returns 0 bytes.
void SharedReadFile::seek(uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(as_handle(handle_), to, nullptr, FILE_BEGIN)) throw last_error("SetFilePointerEx");
}

// Asks the open handle, so it measures the file being read even after that file was renamed and a
// new one took its name. The free function file_size() asks by path and would measure the new one.
uint64_t SharedReadFile::size() const {
  LARGE_INTEGER sz;
  if (!GetFileSizeEx(as_handle(handle_), &sz)) throw last_error("GetFileSizeEx");
  return static_cast<uint64_t>(sz.QuadPart);
}

FileId SharedReadFile::id() const { return id_of(as_handle(handle_)); }

// Needs no handle of its own to close. Any failure, not only a missing file, gives nullopt.
std::optional<uint64_t> file_size(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Builds its id the same way as SharedReadFile::id(), so the two can be compared: a difference
// means the path now names another file than the one held open.
std::optional<FileId> file_id(const fs::path& path) {
  // Opening for attributes only, shared every way, never disturbs the writer.
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  // The exception from id_of is caught here so that the handle below is closed in either case; the
  // caller then gets nullopt.
  std::optional<FileId> id;
  try {
    id = id_of(h);
  } catch (const std::system_error&) {
  }
  CloseHandle(h);
  return id;
}

// Adds the kernel and user time of all threads, so on several cores it can grow faster than the
// clock. A failed query gives 0.
double process_cpu_seconds() {
  FILETIME created, ended, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
  auto sec = [](const FILETIME& t) {
    // FILETIME counts in units of 100 ns, ten million to the second: 15,000,000 ticks become 1.5.
    return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
  };
  return sec(kernel) + sec(user);
}

// --- native dialogs ---

namespace {

// The common item dialog, on a thread of its own: COM dialogs need a
// single-threaded apartment, and the caller's thread may be in another.
std::string run_open_dialog(const std::string& title, bool folders, const std::vector<FileFilter>& filters) {
  // Stays empty if the user cancels or any COM step fails, so the caller cannot tell these apart.
  // The worker writes it through a reference, which works because join() comes before the return.
  std::string result;
  std::thread worker([&] {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) return;
    IFileOpenDialog* dlg = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                   reinterpret_cast<void**>(&dlg)))) {
      FILEOPENDIALOGOPTIONS opts = 0;
      // The dialog has default options of its own; they are read first and added to, because
      // SetOptions replaces the whole set.
      dlg->GetOptions(&opts);
      opts |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
      opts |= folders ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST;
      dlg->SetOptions(opts);
      std::wstring wtitle = widen(title);
      dlg->SetTitle(wtitle.c_str());
      std::vector<std::wstring> texts;
      // Each spec points into these strings. They are all stored before the first pointer is
      // taken, since a growing vector would move them and leave the pointers dangling.
      texts.reserve(filters.size() * 2);
      std::vector<COMDLG_FILTERSPEC> specs;
      if (!folders) {
        for (const auto& f : filters) {
          texts.push_back(widen(f.name));
          texts.push_back(widen(f.pattern));
        }
        // Name and pattern sit side by side: filter 0 uses texts 0 and 1, filter 1 uses texts 2
        // and 3.
        for (size_t i = 0; i < filters.size(); ++i) specs.push_back({texts[2 * i].c_str(), texts[2 * i + 1].c_str()});
        if (!specs.empty()) {
          dlg->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
          // The file type index counts from one, so this selects the first filter.
          dlg->SetFileTypeIndex(1);
        }
      }
      // No owner of ours, yet above every window: a hidden topmost owner.
      HWND owner = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
      if (SUCCEEDED(dlg->Show(owner))) {
        IShellItem* item = nullptr;
        if (SUCCEEDED(dlg->GetResult(&item))) {
          PWSTR path = nullptr;
          if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path) {
            result = narrow(path);
            // The path string was allocated by COM for the caller, so it is freed here once it has
            // been copied into the result.
            CoTaskMemFree(path);
          }
          item->Release();
        }
      }
      if (owner) DestroyWindow(owner);
      // The dialog must be released before CoUninitialize, which tears down the apartment it lives
      // in.
      dlg->Release();
    }
    CoUninitialize();
  });
  // Blocks the calling thread until the dialog is closed.
  worker.join();
  return result;
}

}  // namespace

std::string choose_folder(const std::string& title) { return run_open_dialog(title, true, {}); }

// The shell's dialog is part of every desktop; it needs one to be shown on.
bool has_folder_picker() { return has_display(); }

std::string choose_file(const std::string& title, const std::vector<FileFilter>& filters) {
  return run_open_dialog(title, false, filters);
}

// --- native windows, found by exact title ---

bool set_topmost(const std::string& title) {
  HWND h = find_window(title);
  return h && SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE) != 0;
}

bool set_window_alpha(const std::string& title, int alpha) {
  HWND h = find_window(title);
  if (!h) return false;
  LONG_PTR ex = GetWindowLongPtrW(h, GWL_EXSTYLE);
  // SetLayeredWindowAttributes fails on a window without the layered style, so the bit is set
  // first. The other extended style bits are kept.
  SetWindowLongPtrW(h, GWL_EXSTYLE, ex | WS_EX_LAYERED);
  // Clamped before the cast, because a BYTE would wrap: 300 would become 44, nearly invisible,
  // instead of 255.
  BYTE a = static_cast<BYTE>(std::clamp(alpha, 0, 255));
  return SetLayeredWindowAttributes(h, 0, a, LWA_ALPHA) != 0;
}

bool set_click_through(const std::string& title, bool locked) {
  HWND h = find_window(title);
  if (!h) return false;
  LONG_PTR ex = GetWindowLongPtrW(h, GWL_EXSTYLE);
  // The transparent bit lets mouse input pass to the window behind. The layered bit stays set when
  // unlocking too, since clearing it would discard an alpha set by set_window_alpha.
  ex = locked ? (ex | WS_EX_LAYERED | WS_EX_TRANSPARENT) : ((ex & ~static_cast<LONG_PTR>(WS_EX_TRANSPARENT)) | WS_EX_LAYERED);
  // SetWindowLongPtrW returns the previous style, and 0 is a valid one. Only a last error cleared
  // beforehand and set afterwards proves a failure.
  SetLastError(ERROR_SUCCESS);
  if (SetWindowLongPtrW(h, GWL_EXSTYLE, ex) == 0 && GetLastError() != ERROR_SUCCESS) return false;
  return refresh_frame(h);
}

bool move_window_by(const std::string& title, int dx, int dy) {
  HWND h = find_window(title);
  RECT r{};
  if (!h || !GetWindowRect(h, &r)) return false;
  // Both calls use screen coordinates for a top-level window, so the offset can be added directly:
  // a left edge at 100 with dx -30 moves to 70.
  return SetWindowPos(h, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) != 0;
}

bool resize_window(const std::string& title, int width, int height) {
  HWND h = find_window(title);
  // The size is that of the whole window including its frame, not of the client area.
  return h && SetWindowPos(h, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) != 0;
}

bool show_window(const std::string& title, bool visible) {
  HWND h = find_window(title);
  if (!h) return false;
  // ShowWindow returns whether the window was visible before, not whether it worked, so the result
  // here only tells that the window was found. Showing it does not take the focus from the active
  // program.
  ShowWindow(h, visible ? SW_SHOWNOACTIVATE : SW_HIDE);
  return true;
}

// The native window keeps its own state; nothing to record here.
void track_window(const std::string&, int, int) {}
void forget_window(const std::string&) {}
std::optional<WindowRecord> window_record(const std::string&) { return std::nullopt; }

std::optional<ScreenSize> primary_screen_size() {
  int w = GetSystemMetrics(SM_CXSCREEN);
  int h = GetSystemMetrics(SM_CYSCREEN);
  // GetSystemMetrics reports failure as 0 and sets no last error, so a size that is not positive
  // is treated as unknown.
  if (w <= 0 || h <= 0) return std::nullopt;
  return ScreenSize{w, h};
}

// --- processes ---

namespace {

bool has_separator(const std::string& s) { return s.find_first_of("/\\") != std::string::npos; }

bool is_file(const fs::path& p) {
  std::error_code ec;
  // The error_code form turns an unreachable or malformed path into false instead of an exception,
  // which lets the searches below go on to their next candidate.
  return fs::is_regular_file(p, ec);
}

// A bare name may be given without ".exe".
std::optional<fs::path> with_exe(const fs::path& p) {
  // The name as given wins over the one with ".exe" added, and the suffix is only tried on a name
  // without an extension.
  if (is_file(p)) return p;
  if (p.extension().empty()) {
    fs::path e = p;
    e += ".exe";
    if (is_file(e)) return e;
  }
  return std::nullopt;
}

std::optional<fs::path> app_paths_entry(const std::wstring& exe) {
  // Windows's own table of installed programs by executable name.
  const std::wstring key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + exe;
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    wchar_t buf[MAX_PATH * 2];
    DWORD size = sizeof buf;
    if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ, nullptr, buf, &size) ==
        ERROR_SUCCESS) {
      std::wstring v(buf);
      // The entry may be stored in quotes, which are not part of the path. The length test keeps a
      // lone quote character from being counted as both the opening and the closing one.
      if (v.size() >= 2 && v.front() == L'"' && v.back() == L'"') v = v.substr(1, v.size() - 2);
      fs::path p(v);
      if (is_file(p)) return p;
    }
  }
  return std::nullopt;
}

// Where the browsers that every Windows 10/11 has live when they are neither
// on PATH nor in App Paths.
std::optional<fs::path> known_install(const std::string& name) {
  // Compares the name exactly as the caller gave it, so "msedge.exe" does not match.
  if (name != "msedge") return std::nullopt;
  // The install may be machine-wide, in either program folder, or per user. A root that is unset
  // or empty is skipped.
  for (const char* var : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
    auto root = env(var);
    if (!root || root->empty()) continue;
    fs::path p = from_utf8(*root) / "Microsoft" / "Edge" / "Application" / "msedge.exe";
    if (is_file(p)) return p;
  }
  return std::nullopt;
}

// One argument as CreateProcess's command-line parser reads it back
// (backslashes are literal except before a quote).
void append_quoted(std::wstring& cmd, const std::wstring& arg) {
  if (!cmd.empty()) cmd += L' ';
  // An argument without blanks or quotes goes in unchanged, backslashes included. An empty one
  // takes the quoted path and becomes a pair of quotes; otherwise it would vanish and shift the
  // arguments after it.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    cmd += arg;
    return;
  }
  cmd += L'"';
  // Counts the run of backslashes not yet written, because how many to write depends on the
  // character that follows them.
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
    } else if (c == L'"') {
      // Doubles the run and adds one more backslash to escape the quote itself. One backslash
      // before a quote is written as three and read back as one backslash and a literal quote.
      cmd.append(backslashes * 2 + 1, L'\\');
      cmd += L'"';
      backslashes = 0;
    } else {
      cmd.append(backslashes, L'\\');
      cmd += c;
      backslashes = 0;
    }
  }
  // The closing quote follows directly, so trailing backslashes are doubled or the last would
  // escape it. A folder path with a space that ends in one backslash is written with two.
  cmd.append(backslashes * 2, L'\\');
  cmd += L'"';
}

// Guards g_procs, which spawn() fills and reap() empties.
std::mutex g_proc_mu;
// The map owns these handles. An open process handle also keeps Windows from giving the id to
// another process, so a key cannot come to mean a different program while its entry exists.
std::map<long, HANDLE> g_procs;  // started by spawn(), not yet reaped

HANDLE open_nul(bool write) {
  // TRUE makes the handle inheritable, which a child needs in order to use it as a standard
  // handle.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(L"NUL", write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                     OPEN_EXISTING, 0, nullptr);
}

// Starts argv with exactly these three handles inherited, nothing else.
std::optional<PROCESS_INFORMATION> start_process(const std::vector<std::string>& argv, HANDLE in, HANDLE out,
                                                 HANDLE err, DWORD flags) {
  // Returns nullopt when nothing could be started. On success the caller owns hProcess and must
  // close it.
  if (argv.empty()) return std::nullopt;
  std::optional<fs::path> exe = find_on_path(argv[0]);
  std::wstring cmd;
  // The resolved path is also written as the child's first argument. If the search found nothing,
  // the name goes in as given and CreateProcessW looks for it by its own rules.
  append_quoted(cmd, exe ? exe->wstring() : widen(argv[0]));
  for (size_t i = 1; i < argv.size(); ++i) append_quoted(cmd, widen(argv[i]));

  HANDLE handles[3] = {in, out, err};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attr_buf(size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &size)) return std::nullopt;
  DWORD count = (in == out && out == err) ? 1 : 3;
  UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, count * sizeof(HANDLE), nullptr,
                            nullptr);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in;
  si.StartupInfo.hStdOutput = out;
  si.StartupInfo.hStdError = err;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant.
  BOOL ok = CreateProcessW(exe ? exe->c_str() : nullptr, cmd.data(), nullptr, nullptr, TRUE,
                           flags | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                           &si.StartupInfo, &pi);
  DeleteProcThreadAttributeList(attrs);
  if (!ok) return std::nullopt;
  // The thread handle is not used by any caller; closing it does not affect the running thread.
  CloseHandle(pi.hThread);
  return pi;
}

}  // namespace

// Looks in PATH first, then in the App Paths table, then at the known install places, and returns
// the first existing file.
std::optional<fs::path> find_on_path(const std::string& name) {
  if (name.empty()) return std::nullopt;
  // A name with a slash is already a path: it is checked as it stands and never looked up in PATH.
  if (has_separator(name)) return with_exe(from_utf8(name));
  std::string path = env("PATH").value_or("");
  size_t start = 0;
  // The comparison includes the end so that the last piece is handled too. With a PATH of length 4
  // and no semicolon, end is 4 and start becomes 5, which stops the loop.
  while (start <= path.size()) {
    size_t end = path.find(';', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
    // An empty piece, as between two semicolons, is skipped and does not stand for the current
    // folder.
    if (!dir.empty())
      if (auto p = with_exe(from_utf8(dir) / from_utf8(name))) return p;
    start = end + 1;
  }
  std::wstring exe = widen(name);
  // App Paths keys carry the full file name, so "tool" is looked up as "tool.exe". The
  // known_install call below still gets the name without the suffix.
  if (fs::path(exe).extension().empty()) exe += L".exe";
  if (auto p = app_paths_entry(exe)) return p;
  return known_install(name);
}

// Starts a program with its input and output on NUL and keeps its handle in g_procs. The entry
// stays until a reap() finds the process ended, so each pid returned here should be polled.
std::optional<long> spawn(const std::vector<std::string>& argv) {
  HANDLE in = open_nul(false), out = open_nul(true);
  std::optional<PROCESS_INFORMATION> pi;
  if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE)
    // Detached from our console and in a group of its own: a Ctrl+C meant
    // for us does not reach it, and it outlives us.
    pi = start_process(argv, in, out, out, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP);
  // The child has its own copies of these handles by now, so ours are closed whether the start
  // worked or not.
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (!pi) return std::nullopt;
  std::lock_guard lock(g_proc_mu);
  g_procs[static_cast<long>(pi->dwProcessId)] = pi->hProcess;
  return static_cast<long>(pi->dwProcessId);
}

// True means nothing is left to wait for, which includes a pid that was never registered or was
// reaped before. False means it is still running.
bool reap(long pid) {
  std::lock_guard lock(g_proc_mu);
  auto it = g_procs.find(pid);
  if (it == g_procs.end()) return true;
  // A zero timeout only polls, so the lock is never held while waiting for a program to end.
  if (WaitForSingleObject(it->second, 0) != WAIT_OBJECT_0) return false;
  CloseHandle(it->second);
  // Once the handle is closed Windows may reuse the id, so the pid means nothing to the caller
  // after a true result.
  g_procs.erase(it);
  return true;
}

// Runs a program to its end and returns its output and error text mixed in one string, since both
// go to the same pipe. There is no timeout: the caller is blocked as long as the program runs.
std::optional<Captured> run_capture(const std::vector<std::string>& argv) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE rd = nullptr, wr = nullptr;
  if (!CreatePipe(&rd, &wr, &sa, 0)) return std::nullopt;
  // The pipe was created with both ends inheritable; only the write end is meant for the child.
  SetHandleInformation(rd, HANDLE_FLAG_INHERIT, 0);
  HANDLE in = open_nul(false);
  std::optional<PROCESS_INFORMATION> pi;
  if (in != INVALID_HANDLE_VALUE) pi = start_process(argv, in, wr, wr, CREATE_NO_WINDOW);
  CloseHandle(wr);  // ours: the read end sees the end once the child's copy closes
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  if (!pi) {
    CloseHandle(rd);
    return std::nullopt;
  }
  Captured out;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(rd, buf, sizeof buf, &got, nullptr) && got > 0) out.out.append(buf, got);
  CloseHandle(rd);
  // The wait comes after the pipe is drained. The other way round, a child with more output than
  // the pipe holds would block on writing while this side blocked on its exit.
  WaitForSingleObject(pi->hProcess, INFINITE);
  DWORD code = 0;
  // Exit codes are unsigned on Windows, so a crash code such as 0xC0000005 comes out as a negative
  // int.
  if (GetExitCodeProcess(pi->hProcess, &code)) out.exit_code = static_cast<int>(code);
  CloseHandle(pi->hProcess);
  return out;
}

namespace {
// reap_unwatched() holds this lock while reap() takes g_proc_mu. Code that holds g_proc_mu must
// therefore not take this one, or the two could deadlock.
std::mutex g_unwatched_mu;
std::vector<long> g_unwatched;
}  // namespace

bool spawn_unwatched(const std::vector<std::string>& argv) {
  // spawn() has released its own lock by the time it returns, so the two locks are not nested
  // here.
  auto pid = spawn(argv);
  if (!pid) return false;
  std::lock_guard lock(g_unwatched_mu);
  g_unwatched.push_back(*pid);
  return true;
}

void reap_unwatched() {
  std::lock_guard lock(g_unwatched_mu);
  // Drops the pids whose process has ended and keeps the rest for the next call. It does not wait,
  // so it can be called regularly from a loop.
  std::erase_if(g_unwatched, [](long pid) { return reap(pid); });
}

bool open_in_default_browser(const std::string& url) {
  // Callers have checked the scheme: only http and https reach here.
  HINSTANCE r = ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // ShellExecuteW returns a status number dressed as a handle: values above 32 mean success, the
  // others are error codes.
  return reinterpret_cast<INT_PTR>(r) > 32;
}

namespace {
bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports this function and the one in Windows does not, so its presence alone is
  // the test.
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
}  // namespace

bool has_display() {
  // Under Wine the desktop is the Unix one: no X or Wayland display, no window.
  if (under_wine()) {
    auto x = env("DISPLAY");
    auto w = env("WAYLAND_DISPLAY");
    return (x && !x->empty()) || (w && !w->empty());
  }
  // A service or a non-interactive window station shows no window to anyone.
  USEROBJECTFLAGS flags{};
  HWINSTA station = GetProcessWindowStation();
  // If the station cannot be queried, the function falls through and assumes that a display
  // exists.
  if (station && GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr))
    return (flags.dwFlags & WSF_VISIBLE) != 0;
  return true;
}

// --- the main window's frame and icons ---

void remove_resize_border(const std::string& title) {
  HWND h = find_window(title);
  if (!h) {
    log::line("[SYSTEM] _remove_resize_border: window not found");
    return;
  }
  // A style of 0 can be a real value, so the last error is cleared first and decides whether 0
  // means failure. The write below works the same way.
  SetLastError(ERROR_SUCCESS);
  LONG_PTR style = GetWindowLongPtrW(h, GWL_STYLE);
  if (style == 0 && GetLastError() != ERROR_SUCCESS)
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "GetWindowLongPtrW");
  // The maximise box stays: the window still maximises, but its edges no longer drag.
  SetLastError(ERROR_SUCCESS);
  if (SetWindowLongPtrW(h, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_SIZEBOX)) == 0 &&
      GetLastError() != ERROR_SUCCESS)
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "SetWindowLongPtrW");
  if (!refresh_frame(h))
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "SetWindowPos");
  log::line("[SYSTEM] Resize border removed (WS_SIZEBOX cleared).");
}

void set_window_icons(const std::string& title, const fs::path& icon_dir) {
  HWND h = find_window(title);
  if (!h) {
    log::line("[SYSTEM] _set_window_icons: window not found");
    return;
  }
  fs::path file = icon_dir / "Hoardex_Icon.ico";
  auto load = [&](int px) -> HICON {
    if (!is_file(file)) {
      log::line("[SYSTEM] Icon not found: " + narrow(file.wstring()));
      return nullptr;
    }
    // Picks the image in the icon file that suits px and scales it if needed. A failed load gives
    // null, and the window then keeps the icon it had in that slot.
    return static_cast<HICON>(LoadImageW(nullptr, file.c_str(), IMAGE_ICON, px, px, LR_LOADFROMFILE));
  };
  // The icons stay alive for the window's life: the window does not copy them.
  HICON small_icon = load(32);
  HICON big_icon = load(256);
  if (small_icon) SendMessageW(h, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon));
  if (big_icon) SendMessageW(h, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon));
  log::line("[SYSTEM] Window icons set.");
}

// --- program end ---

namespace {
// Manual-reset, unlike the nudge: once set it stays set, so every later wait sees the stop request
// at once.
HANDLE g_stop_event = nullptr;
HANDLE g_nudge_event = nullptr;  // auto-reset: one nudge ends one wait

// Windows calls this on a separate thread, so it does no more than set the event; the main loop
// does the actual shutdown. Returning TRUE marks the event as handled, which keeps the default
// handler from ending the process on Ctrl+C.
BOOL WINAPI on_console_event(DWORD kind) {
  if (g_stop_event) SetEvent(g_stop_event);
  // Closing the console or ending the session ends the process once this
  // returns: give the main loop its shutdown time first.
  if (kind == CTRL_CLOSE_EVENT || kind == CTRL_LOGOFF_EVENT || kind == CTRL_SHUTDOWN_EVENT) Sleep(3000);
  return TRUE;
}
}  // namespace

// Has to run before the waits and requests below have any effect. The events are created before
// the handler is registered so that the handler finds them, and a second call keeps the existing
// ones.
void prepare_stop_signals() {
  if (!g_stop_event) g_stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!g_nudge_event) g_nudge_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void request_stop() {
  if (g_stop_event) SetEvent(g_stop_event);
}

// Returns an empty string when the file is accepted and otherwise the reason as text. The system
// must first accept the signature and its chain; then the signer's name must equal the given one.
std::string verify_signed_executable(const fs::path& file, const std::string& signer) {
  if (signer.empty()) return "no accepted signer is configured";
  std::wstring path = file.wstring();
  WINTRUST_FILE_INFO info{};
  info.cbStruct = sizeof info;
  info.pcwszFilePath = path.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  // Revocation is checked for the whole chain, which may need the network, so the call can take a
  // while.
  data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &info;
  // Keeps the verification state open after the call, because the signer's certificate is read
  // from it below.
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN;
  GUID policy = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  // An invalid handle in place of a window tells WinVerifyTrust that no user is there to be asked.
  HWND no_ui = static_cast<HWND>(INVALID_HANDLE_VALUE);
  LONG rc = WinVerifyTrust(no_ui, &policy, &data);
  std::string result;
  if (rc != ERROR_SUCCESS) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(rc));
    result = std::string("the system does not trust its signature (") + code + ")";
  } else {
    CRYPT_PROVIDER_DATA* prov = WTHelperProvDataFromStateData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* sgnr = prov ? WTHelperGetProvSignerFromChain(prov, 0, FALSE, 0) : nullptr;
    CRYPT_PROVIDER_CERT* cert = sgnr ? WTHelperGetProvCertFromChain(sgnr, 0) : nullptr;
    if (!cert || !cert->pCert) {
      result = "its signer could not be read";
    } else {
      wchar_t name[512] = {};
      CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 512);
      std::string got = narrow(name);
      // The comparison is exact, including upper and lower case.
      if (got != signer) result = "signed by \"" + got + "\", not by \"" + signer + "\"";
    }
  }
  // The state opened by the verify call has to be closed whatever the outcome. The certificate
  // pointers belong to it, so this comes after their last use.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(no_ui, &policy, &data);
  return result;
}

// True only if a stop was requested. The wait does not clear the request, so further calls return
// true as well.
bool wait_stop_request(std::chrono::milliseconds timeout) {
  if (!g_stop_event) {
    Sleep(static_cast<DWORD>(timeout.count()));
    return false;
  }
  return WaitForSingleObject(g_stop_event, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

MainWake wait_main_event(std::optional<std::chrono::milliseconds> timeout) {
  // A negative timeout counts as zero and nullopt waits without limit.
  DWORD ms = timeout ? static_cast<DWORD>(std::max<long long>(0, timeout->count())) : INFINITE;
  HANDLE handles[2];
  DWORD n = 0;
  // The stop event goes first because the wait reports the lowest signalled index. If both are set
  // the result is Stop, and the nudge stays pending.
  if (g_stop_event) handles[n++] = g_stop_event;
  if (g_nudge_event) handles[n++] = g_nudge_event;
  if (n == 0) {
    // With no events nothing could wake an endless wait, so it becomes a pause of one second and
    // the caller's loop keeps turning.
    Sleep(ms == INFINITE ? 1000 : ms);
    return MainWake::Timeout;
  }
  DWORD r = WaitForMultipleObjects(n, handles, FALSE, ms);
  if (r == WAIT_TIMEOUT) return MainWake::Timeout;
  // Index 0 is the stop event only if that event exists; otherwise the nudge event takes that
  // place.
  if (g_stop_event && r == WAIT_OBJECT_0) return MainWake::Stop;
  return MainWake::Nudge;
}

// A nudge sent while nobody waits is kept for the next wait, but several in a row merge into one.
void nudge_main_loop() {
  if (g_nudge_event) SetEvent(g_nudge_event);
}

std::tm local_time(std::time_t t) {
  std::tm tm{};
  // Microsoft's version takes the destination first. It fills the caller's structure instead of a
  // shared one, so threads do not overwrite each other's result.
  localtime_s(&tm, &t);
  return tm;
}

// Unlike spawn(), this takes the exact file without a search, sets the working folder and passes
// on no handles. Failure gives pid 0 and the system's message.
Spawned spawn_program(const fs::path& exe, const fs::path& cwd, const std::vector<std::string>& args) {
  std::wstring cmd;
  append_quoted(cmd, exe.wstring());
  for (const auto& a : args) append_quoted(cmd, widen(a));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  BOOL ok = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE,
                           DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr,
                           cwd.c_str(), &si, &pi);
  if (!ok) return {0, std::system_category().message(static_cast<int>(GetLastError()))};
  CloseHandle(pi.hThread);
  // The process is not kept in g_procs, so it runs on its own and reap() would answer true for its
  // pid at once.
  CloseHandle(pi.hProcess);
  return {static_cast<long>(pi.dwProcessId), {}};
}

std::optional<InstanceLock> InstanceLock::try_acquire(const fs::path& file) {
  // No sharing at all: while this handle is open nobody else can open the
  // file, and the system closes it when the process ends, however it ends.
  // Not inheritable (no security attributes), so a child never holds it.
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    // These codes mean that somebody else has the file open, so the lock is taken: nullopt. Other
    // errors, such as a missing folder, throw so that they are not mistaken for a second instance.
    if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION) return std::nullopt;
    throw std::system_error(static_cast<int>(err), std::system_category(), "open " + narrow(file.wstring()));
  }
  return InstanceLock(reinterpret_cast<intptr_t>(h));
}

InstanceLock::~InstanceLock() {
  // Closing the handle is what releases the lock. The file itself stays on disk, which does no
  // harm because OPEN_ALWAYS accepts an existing one.
  if (handle_ != -1) CloseHandle(as_handle(handle_));
}

InstanceLock& InstanceLock::operator=(InstanceLock&& o) noexcept {
  if (this != &o) {
    // Assigning over a held lock releases it before the new one is taken over.
    if (handle_ != -1) CloseHandle(as_handle(handle_));
    handle_ = o.handle_;
    o.handle_ = -1;
  }
  return *this;
}

// Writes a temporary file beside the target and then moves it into place, so a failed write leaves
// the previous target untouched.
void write_private_file(const fs::path& path, const std::string& bytes) {
  // %APPDATA% is readable by its user only; the file takes the folder's access list.
  fs::path tmp = path;
  // Appended to the whole name, so "a.json" becomes "a.json.tmp". Being in the same folder keeps
  // the move on one volume.
  tmp += L".tmp";
  HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw last_error("create hand-over file");
  DWORD wrote = 0;
  BOOL ok = bytes.empty() || WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
  // Saved before CloseHandle, which could overwrite the code that the exception below carries.
  DWORD err = GetLastError();
  CloseHandle(h);
  // A short write counts as a failure too; the partial temporary file is deleted and never reaches
  // the target.
  if (!ok || wrote != bytes.size()) {
    DeleteFileW(tmp.c_str());
    throw std::system_error(static_cast<int>(err), std::system_category(), "write hand-over file");
  }
  try {
    replace_file(tmp, path);
  } catch (...) {
    // replace_file throws once its retries run out, and the temporary file would otherwise be left
    // behind.
    DeleteFileW(tmp.c_str());
    throw;
  }
}

// Children started after this call do not receive the handle, even when they are created with
// inheritance on.
void set_no_inherit(intptr_t handle) { SetHandleInformation(as_handle(handle), HANDLE_FLAG_INHERIT, 0); }

// Nothing to sweep: see the header.
void seal_descriptors() {}

void exit_now(int code) {
  // _Exit runs no destructors or atexit handlers and need not flush streams, so buffered standard
  // output is written out first.
  std::fflush(stdout);
  std::_Exit(code);
}

}  // namespace hoardex::platform
