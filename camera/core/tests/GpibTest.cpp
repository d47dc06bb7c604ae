/*
 * Checks that the GPIB handler sends and receives text within its buffer and turns the driver's
 * status into return codes. The status variables in KelvoGpib are shared by the whole process, so
 * tests set them by hand to play a back end, and the fixture sets them back to 0 after each test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "GpibOSHandler.h"

namespace {

class Gpib : public ::testing::Test {
 protected:
  void TearDown() override {
    KelvoGpib::ibsta = 0;
    KelvoGpib::iberr = 0;
    KelvoGpib::ibcntl = 0;
  }
  TGpibOSHandler handler_;
};

TEST_F(Gpib, SendAndReceiveSucceedWithoutEffect) {
  EXPECT_EQ(handler_.SendText(0, 5, "*IDN?"), 20002u);
  char buffer[16];
  std::memset(buffer, 'X', sizeof buffer);
  EXPECT_EQ(handler_.ReceiveText(0, 5, buffer, sizeof buffer), 20002u);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(handler_.getibsta(), 0);
  EXPECT_EQ(handler_.getiberr(), 0);
  EXPECT_EQ(handler_.getibcnt(), 0);
  EXPECT_EQ(handler_.ibwrt(), 0);
}

TEST_F(Gpib, ReceiveNeverWritesPastTheBuffer) {
  // A back end that reports more bytes than it was asked for.
  KelvoGpib::ibcntl = 100;
  char buffer[12];
  std::memset(buffer, 'X', sizeof buffer);
  // Offered 8 of the 12 bytes, the handler puts the terminator at index 7 and leaves indexes 8 to
  // 11 as they were.
  EXPECT_EQ(handler_.ReceiveText(0, 5, buffer, 8), 20002u);
  EXPECT_EQ(buffer[7], '\0');
  EXPECT_EQ(std::string(buffer + 8, 4), "XXXX");
  KelvoGpib::ibcntl = 3;
  EXPECT_EQ(handler_.ReceiveText(0, 5, buffer, 1), 20002u);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], 'X');
}

TEST_F(Gpib, ErrorBitAnswersTheErrorCodeAndBadArgumentsAreRefused) {
  KelvoGpib::ibsta = 0x8000;
  KelvoGpib::iberr = 6;
  char buffer[4];
  EXPECT_EQ(handler_.SendText(0, 5, "x"), 6u);
  EXPECT_EQ(handler_.ReceiveText(0, 5, buffer, sizeof buffer), 6u);
  // The error bit is still set here, so these answers show that arguments are checked before the
  // status.
  EXPECT_EQ(handler_.SendText(0, 5, nullptr), 20068u);
  EXPECT_EQ(handler_.ReceiveText(0, 5, nullptr, 4), 20068u);
  EXPECT_EQ(handler_.ReceiveText(0, 5, buffer, 0), 20069u);
}

}  // namespace
