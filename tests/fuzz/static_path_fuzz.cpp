// Fuzzes the host's static file lookup over a small web folder with traps
// beside it: a secret next to the folder, a sibling whose name starts the
// same, symlinks leading out (to a file and to a folder) and one leading in.
// Oracle: whatever the path, a file is served only when it is one of the
// folder's own files (found directly or through the inner symlink).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

#include "core/platform/platform.h"
#include "host/guard.h"

namespace fs = std::filesystem;
using namespace hoardex::host;

namespace {

struct Fixture {
  fs::path web;
  std::set<fs::path> servable;
};

const Fixture& fixture() {
  static const Fixture f = [] {
    uint64_t id = 0;
    hoardex::platform::random_bytes(&id, sizeof id);
    fs::path base = fs::temp_directory_path() / ("hoardex-fuzz-static-" + std::to_string(id));
    Fixture fx{base / "web", {}};
    fs::create_directories(fx.web / "assets");
    fs::create_directories(fx.web / "empty");
    fs::create_directories(base / "web2");
    std::ofstream(fx.web / "index.html") << "<p>page</p>";
    std::ofstream(fx.web / "assets" / "app.js") << "app";
    std::ofstream(base / "secret.txt") << "secret";
    std::ofstream(base / "web2" / "index.html") << "other";
    fs::create_symlink(base / "secret.txt", fx.web / "out_file");
    fs::create_directory_symlink(base, fx.web / "out_dir");
    fs::create_symlink("assets/app.js", fx.web / "in_file");
    fx.servable = {fs::canonical(fx.web / "index.html"), fs::canonical(fx.web / "assets" / "app.js")};
    // The lookup must find the folder's own files, or the oracle below
    // would hold for a lookup that serves nothing.
    for (const char* p : {"/", "/index.html", "/assets/app.js", "/in_file"})
      if (resolve_static(fx.web, p).status != FileStatus::Ok) std::abort();
    for (const char* p : {"/out_file", "/out_dir/secret.txt", "/../secret.txt", "/../web2/index.html"})
      if (resolve_static(fx.web, p).status != FileStatus::Forbidden) std::abort();
    return fx;
  }();
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Fixture& fx = fixture();
  std::string_view path(reinterpret_cast<const char*>(data), size);
  StaticFile r = resolve_static(fx.web, path);
  if (r.status == FileStatus::Ok) {
    std::error_code ec;
    if (!fx.servable.count(r.path) || fs::canonical(r.path, ec) != r.path) std::abort();
  } else if (!r.path.empty()) {
    std::abort();  // a refusal names no file
  }
  return 0;
}
