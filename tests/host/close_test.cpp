// The close handshake's state table and script, shared by the window layers.
#include <gtest/gtest.h>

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
