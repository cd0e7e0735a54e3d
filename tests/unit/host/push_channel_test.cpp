// A show asked for before the shell could open the window (a restarted
// program's page may load before the opener is set) is done once the opener
// arrives, and only once.
#include <gtest/gtest.h>

#include "host/push_channel.h"

using namespace hoardex;

TEST(PushChannelShow, AShowBeforeTheOpenerIsDoneWhenItArrives) {
  struct Case {
    bool show_before, show_after;
    int opened;
  } cases[] = {
      {false, false, 0},  // nobody asked: setting the opener opens nothing
      {true, false, 1},   // asked early: opened as the opener arrives
      {false, true, 1},   // asked late: opened at once
      {true, true, 2},    // both run the opener (it decides whether to open again)
  };
  for (const auto& c : cases) {
    host::PushChannel ch("overlay");
    int opened = 0;
    if (c.show_before) ch.show_window();
    ch.set_show_handler([&] { ++opened; });
    if (c.show_after) ch.show_window();
    EXPECT_EQ(opened, c.opened) << c.show_before << c.show_after;
  }
  // An early show is taken once: a second opener does not see it again.
  host::PushChannel ch("overlay");
  int first = 0, second = 0;
  ch.show_window();
  ch.set_show_handler([&] { ++first; });
  ch.set_show_handler([&] { ++second; });
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
}
