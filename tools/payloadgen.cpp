// Builds the release's patch payload from database/payload/ and removes the
// payloads of other versions from the output folder, so a release folder
// holds exactly one.
#include <filesystem>
#include <iostream>

#include "core/patch/payload_build.h"
#include "core/util/files.h"

namespace fs = std::filesystem;
using namespace hoardex;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: hoardex_payloadgen OUT.json PAYLOAD_DIR VERSION\n";
    return 2;
  }
  fs::path out = argv[1];
  try {
    util::write_file_atomic(out, patch::build_payload(argv[2], std::string(util::trim(argv[3]))));
    for (const auto& e : fs::directory_iterator(out.parent_path())) {
      std::string name = util::path_text(e.path().filename());
      if (name.rfind("hoardex_patch_", 0) == 0 && e.path().extension() == ".json" && e.path() != out)
        fs::remove(e.path());
    }
    std::cout << "[PAYLOAD] " << util::path_text(out.filename()) << "\n";
  } catch (const std::exception& e) {
    std::cerr << "[PAYLOAD ERROR] " << e.what() << "\n";
    return 1;
  }
  return 0;
}
