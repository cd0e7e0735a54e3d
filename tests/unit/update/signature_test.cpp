// The installer's signature check fails closed: an unsigned file is never
// trusted (under Wine, WinVerifyTrust itself; elsewhere there is no check).
#include <gtest/gtest.h>

#include "core/platform/platform.h"
#include "unit/support/sandbox.h"

namespace hoardex::platform {
namespace {

TEST(InstallerSignature, UnsignedFilesAreRefused) {
  testing::TempDir dir;
  const auto text = dir.path() / "HoardexSetup_1.0.exe";
  testing::write_text(text, "MZ not really a program");
  for (const auto& file : {executable_path(), text, dir.path() / "missing.exe"}) {
    EXPECT_NE(verify_signed_executable(file, "Hoardex"), "") << file;
    EXPECT_NE(verify_signed_executable(file, ""), "") << file;
  }
}

}  // namespace
}  // namespace hoardex::platform
