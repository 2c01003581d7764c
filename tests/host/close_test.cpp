// The close handshake's state table and script, shared by the window layers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "shell.h"
#include "shell_close.h"

// One process-wide state, so the whole table runs as one sequence.
TEST(CloseState, FirstRequestHeldLaterOnesClose) {
  shellCloseAck();
  EXPECT_TRUE(closeRequested()) << "0: an acknowledgement before any request changes nothing";
  EXPECT_FALSE(closeRequested()) << "1: a second close closes at once";
  shellCloseAck();
  EXPECT_FALSE(closeRequested()) << "2: after the acknowledgement too";
  shellCloseAck();
  EXPECT_FALSE(closeRequested());
}

TEST(CloseState, ScriptRunsTheHookOrQuits) {
  EXPECT_EQ(closeScript("0123456789abcdef0123456789abcdef"),
            "window.zvClose ? window.zvClose() : "
            "fetch('/api/quit?k=0123456789abcdef0123456789abcdef',{method:'POST'})");
}

// Milliseconds after the close request, with the real waits.
TEST(CloseTimer, DeadlineFollowsTheLatestAcknowledgement) {
  struct Case {
    int32_t state;
    int64_t lastAckMs;
    int64_t due;
    const char* what;
  } cases[] = {
      {1, 0, 2000, "never answered: the short wait"},
      {1, 50000, 2000, "an acknowledgement only counts with the state it sets"},
      {2, 100, 92000, "answered at once: 2 s + 90 s, as before"},
      {2, -3600000, 92000, "an acknowledgement older than the request moves nothing"},
      {2, 1500, 92000, "answered within the short wait"},
      {2, 30000, 120000, "answered again after 30 s: 90 s from then"},
      {2, 600000, 690000, "a page still answering after 10 minutes keeps its window"},
  };
  for (const auto& c : cases) EXPECT_EQ(closeDeadlineMs(c.state, c.lastAckMs), c.due) << c.what;
}

// The timer itself, with short waits: acknowledgements every 150 ms keep
// the window well past the long wait of 600 ms; it goes about 600 ms after
// the last one.
TEST(CloseTimer, RepeatedAcknowledgementsKeepTheWindow) {
  closeRequested();
  shellCloseAck();  // state 2, whatever the order the tests run in
  // Shared with the detached timer thread, which may outlive a failed test.
  auto goneFlag = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool>& gone = *goneFlag;
  auto t0 = std::chrono::steady_clock::now();
  startCloseTimer([goneFlag] { *goneFlag = true; }, 20, 600);
  for (int i = 0; i < 10; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_FALSE(gone.load()) << "gone after " << (i + 1) * 150 << " ms of acknowledgements";
    shellCloseAck();
  }
  auto lastAck = std::chrono::steady_clock::now();
  while (!gone.load() && std::chrono::steady_clock::now() - lastAck < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(gone.load()) << "the window must still go once the acknowledgements stop";
  auto after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lastAck).count();
  EXPECT_GE(after, 550) << "long wait counted from the last acknowledgement";
  EXPECT_GT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2000));
}
