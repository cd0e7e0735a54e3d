// After every test: the refresh debouncers a test left running are stopped,
// so their pings never land in a later test's window or log.
#include <gtest/gtest.h>

#include "core/bridge/refresh.h"

namespace {

class StopLeftoverTimers : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { hoardex::bridge::cancel_refresh_timers(); }
};

[[maybe_unused]] const bool installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new StopLeftoverTimers);
  return true;
}();

}  // namespace
