// The clipboard and the cursor on a real X server: a private Xvfb per test, on a
// display number the server picks itself, so that test programs may run in
// parallel. Skipped when Xvfb is not installed.
#include <gtest/gtest.h>

#include <string>

#include "qtk/sys/terminal/crClipboard.h"
#include "qtk/sys/terminal/crTerminal.h"
#include "support/PrivateXServer.h"

using namespace QTK;
namespace T = QTK::Terminal;

namespace {

class XServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!m_server.Start(why)) GTEST_SKIP() << why;
    T::Detail::ResetKeyNameTable();
    ASSERT_TRUE(RenderWindow::Init("TerminalX", 0, 640, 480, 0)) << RenderWindow::GetInitError();
    T::SetCursorClipping(false);
    T::ProcessMessages();
  }

  void TearDown() override {
    T::Done();
    m_server.Stop();
  }

  PrivateXServer m_server;
};

}  // namespace

TEST_F(XServer, ClipboardRoundTripsNonAsciiText) {
  const char* text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x98\x80";
  SetClipboardText(text);
  EXPECT_TRUE(IsClipboardTextAvailable());
  const char* got = GetClipboardText();
  ASSERT_NE(got, nullptr);
  EXPECT_STREQ(got, text);

  SetClipboardText("");
  EXPECT_FALSE(IsClipboardTextAvailable());
  EXPECT_EQ(GetClipboardText(), nullptr);
}

TEST_F(XServer, CursorPositionsInClientScreenAndNormalisedTerms) {
  i32 x = -1, y = -1;
  T::SetCursorPos(10, 20);
  T::GetCursorPos(x, y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  i32 sx = 0, sy = 0;
  T::GetCursorScreenPos(sx, sy);
  EXPECT_EQ(sx, T::GetWindowX() + 10);
  EXPECT_EQ(sy, T::GetWindowY() + 20);

  T::SetCursorPosNormalized(0, 0);
  T::GetCursorPos(x, y);
  EXPECT_EQ(x, 320);
  EXPECT_EQ(y, 240);
  float fx = 9, fy = 9;
  T::GetCursorPosNormalized(fx, fy);
  EXPECT_FLOAT_EQ(fx, 0.0f);
  EXPECT_FLOAT_EQ(fy, 0.0f);

  T::SetCursorPosNormalized(1, 1);  // the bottom-right corner of the client area
  T::GetCursorPos(x, y);
  EXPECT_EQ(x, 640);
  EXPECT_EQ(y, 480);

  T::CenterCursor();
  T::GetCursorPos(x, y);
  EXPECT_EQ(x, 320);
  EXPECT_EQ(y, 240);
}
