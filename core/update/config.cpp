// The one file that reads the build settings, so changing one rebuilds only this.
#include "core/update/updater.h"

#ifndef HOARDEX_UPDATE_HOST
#error "HOARDEX_UPDATE_HOST is a build setting (CMake cache variable)"
#endif
#ifndef HOARDEX_UPDATE_SIGNER
#error "HOARDEX_UPDATE_SIGNER is a build setting (CMake cache variable)"
#endif

namespace hoardex::update {

Config build_config() {
  Config c;
  c.endpoint = std::string("https://") + HOARDEX_UPDATE_HOST + "/hoardexpatch/version.json";
  c.signer = HOARDEX_UPDATE_SIGNER;
  return c;
}

}  // namespace hoardex::update
