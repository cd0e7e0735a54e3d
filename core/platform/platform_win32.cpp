// Win32 half of the platform layer. Text crosses this boundary as UTF-8;
// every Win32 call here is the wide (W) form.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <bcrypt.h>
#include <objbase.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/platform/platform.h"

namespace fs = std::filesystem;

namespace hoardex::platform {
namespace {

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring widen(const char* s) { return widen(std::string(s ? s : "")); }

fs::path from_utf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

HWND find_window(const std::string& title) { return FindWindowW(nullptr, widen(title).c_str()); }

// Re-reads the frame after a style change, touching nothing else.
bool refresh_frame(HWND h) {
  return SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED) != 0;
}

FileIdentity identity_of(HANDLE h, bool& ok) {
  BY_HANDLE_FILE_INFORMATION info{};
  ok = GetFileInformationByHandle(h, &info) != 0;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

HANDLE as_handle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

fs::path executable_path() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (int i = 0; i < 8; ++i) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) break;
    if (n < buf.size()) return fs::path(std::wstring(buf.data(), n));
    buf.resize(buf.size() * 2);  // truncated: long path
  }
  return fs::current_path() / "hoardex.exe";
}

std::optional<std::string> env(const char* name) {
  std::wstring wname = widen(name);
  SetLastError(ERROR_SUCCESS);
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) {
    // 0 is both "unset" and "set to empty": only the error code tells them apart.
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(n, L'\0');
  DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  if (got == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  value.resize(got);
  return narrow(value);
}

fs::path default_user_data_root() {
  if (auto v = env("LOCALAPPDATA"); v && !v->empty()) return from_utf8(*v);
  if (auto v = env("USERPROFILE"); v && !v->empty()) return from_utf8(*v) / "AppData" / "Local";
  return fs::temp_directory_path();
}

void replace_file(const fs::path& from, const fs::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    std::error_code ec(static_cast<int>(GetLastError()), std::system_category());
    throw fs::filesystem_error("replace_file", from, to, ec);
  }
}

void random_bytes(void* out, size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    ULONG chunk = n > 0x10000000 ? 0x10000000 : static_cast<ULONG>(n);
    NTSTATUS st = BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (st != 0) throw std::runtime_error("BCryptGenRandom failed: " + std::to_string(static_cast<long>(st)));
    p += chunk;
    n -= chunk;
  }
}

void set_utf8_console() {
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
}

void set_env(const char* name, const std::optional<std::string>& value) {
  std::wstring wname = widen(name);
  if (value)
    SetEnvironmentVariableW(wname.c_str(), widen(*value).c_str());
  else
    SetEnvironmentVariableW(wname.c_str(), nullptr);
}

// --- the game log ---

std::optional<FileIdentity> file_identity(const fs::path& p) {
  HANDLE h = CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  bool ok = false;
  FileIdentity id = identity_of(h, ok);
  CloseHandle(h);
  if (!ok) return std::nullopt;
  return id;
}

SharedReader::~SharedReader() { close(); }

SharedReader::SharedReader(SharedReader&& other) noexcept : handle_(other.handle_) { other.handle_ = kClosed; }

SharedReader& SharedReader::operator=(SharedReader&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = kClosed;
  }
  return *this;
}

bool SharedReader::open(const fs::path& p) {
  close();
  // Sharing write and delete lets the game keep writing, empty the file at
  // start, and rename or delete it into its backups while we hold it open.
  HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<intptr_t>(h);
  return true;
}

void SharedReader::close() {
  if (handle_ != kClosed) CloseHandle(as_handle(handle_));
  handle_ = kClosed;
}

long long SharedReader::read(char* buf, size_t n) {
  if (handle_ == kClosed) return -1;
  DWORD want = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
  DWORD got = 0;
  if (!ReadFile(as_handle(handle_), buf, want, &got, nullptr)) return -1;
  return static_cast<long long>(got);
}

bool SharedReader::seek(uint64_t pos) {
  if (handle_ == kClosed) return false;
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(pos);
  return SetFilePointerEx(as_handle(handle_), to, nullptr, FILE_BEGIN) != 0;
}

std::optional<uint64_t> SharedReader::size() const {
  LARGE_INTEGER sz;
  if (handle_ == kClosed || !GetFileSizeEx(as_handle(handle_), &sz)) return std::nullopt;
  return static_cast<uint64_t>(sz.QuadPart);
}

std::optional<FileIdentity> SharedReader::identity() const {
  if (handle_ == kClosed) return std::nullopt;
  bool ok = false;
  FileIdentity id = identity_of(as_handle(handle_), ok);
  if (!ok) return std::nullopt;
  return id;
}

// --- native dialogs ---

namespace {

// The common item dialog, on a thread of its own: COM dialogs need a
// single-threaded apartment, and the caller's thread may be in another.
std::string run_open_dialog(const std::string& title, bool folders, const std::vector<FileFilter>& filters) {
  std::string result;
  std::thread worker([&] {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) return;
    IFileOpenDialog* dlg = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                   reinterpret_cast<void**>(&dlg)))) {
      FILEOPENDIALOGOPTIONS opts = 0;
      dlg->GetOptions(&opts);
      opts |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
      opts |= folders ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST;
      dlg->SetOptions(opts);
      std::wstring wtitle = widen(title);
      dlg->SetTitle(wtitle.c_str());
      std::vector<std::wstring> texts;
      texts.reserve(filters.size() * 2);
      std::vector<COMDLG_FILTERSPEC> specs;
      if (!folders) {
        for (const auto& f : filters) {
          texts.push_back(widen(f.name));
          texts.push_back(widen(f.pattern));
        }
        for (size_t i = 0; i < filters.size(); ++i) specs.push_back({texts[2 * i].c_str(), texts[2 * i + 1].c_str()});
        if (!specs.empty()) {
          dlg->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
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
            CoTaskMemFree(path);
          }
          item->Release();
        }
      }
      if (owner) DestroyWindow(owner);
      dlg->Release();
    }
    CoUninitialize();
  });
  worker.join();
  return result;
}

}  // namespace

std::string pick_folder(const std::string& title) { return run_open_dialog(title, true, {}); }

std::string pick_file(const std::string& title, const std::vector<FileFilter>& filters) {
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
  SetWindowLongPtrW(h, GWL_EXSTYLE, ex | WS_EX_LAYERED);
  BYTE a = static_cast<BYTE>(std::clamp(alpha, 0, 255));
  return SetLayeredWindowAttributes(h, 0, a, LWA_ALPHA) != 0;
}

bool set_click_through(const std::string& title, bool locked) {
  HWND h = find_window(title);
  if (!h) return false;
  LONG_PTR ex = GetWindowLongPtrW(h, GWL_EXSTYLE);
  ex = locked ? (ex | WS_EX_LAYERED | WS_EX_TRANSPARENT) : ((ex & ~static_cast<LONG_PTR>(WS_EX_TRANSPARENT)) | WS_EX_LAYERED);
  SetLastError(ERROR_SUCCESS);
  if (SetWindowLongPtrW(h, GWL_EXSTYLE, ex) == 0 && GetLastError() != ERROR_SUCCESS) return false;
  return refresh_frame(h);
}

bool move_window_by(const std::string& title, int dx, int dy) {
  HWND h = find_window(title);
  RECT r{};
  if (!h || !GetWindowRect(h, &r)) return false;
  return SetWindowPos(h, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) != 0;
}

bool resize_window(const std::string& title, int width, int height) {
  HWND h = find_window(title);
  return h && SetWindowPos(h, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) != 0;
}

bool show_window(const std::string& title, bool visible) {
  HWND h = find_window(title);
  if (!h) return false;
  ShowWindow(h, visible ? SW_SHOWNOACTIVATE : SW_HIDE);
  return true;
}

std::optional<ScreenSize> primary_screen_size() {
  int w = GetSystemMetrics(SM_CXSCREEN);
  int h = GetSystemMetrics(SM_CYSCREEN);
  if (w <= 0 || h <= 0) return std::nullopt;
  return ScreenSize{w, h};
}

}  // namespace hoardex::platform
