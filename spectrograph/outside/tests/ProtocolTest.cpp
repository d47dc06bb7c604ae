// The reply reader and the three exchanges of an outside unit, driven
// through a scripted byte stream.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "KelvoClock.h"
#include "KelvoPlatformEmulation.h"
#include "PexarTolvaneCom.h"
#include "ScriptedTransport.h"

namespace {

// Tests how replies are gathered and judged, and how the three exchanges Command, Query and Basic
// build on that. A test feeds bytes into the scripted transport, runs an exchange on the
// connection that owns this transport, then checks the code, the text and the lines written. The
// reply reader joins lines until the text ends in OK or an error tail. Time limits run on a manual
// clock, so that two minutes pass without waiting.
struct ReplyCase {
  const char* stream;
  unsigned code;
  const char* response;
};

class ProtocolTest : public ::testing::Test {
 protected:
  ProtocolTest() : com(nullptr) {
    auto owned = std::make_unique<TScriptedTransport>();
    // The plain pointer must be taken before the move, since owned is empty afterwards.
    transport = owned.get();
    com.AttachTransport(std::move(owned));
  }
  TPexarTolvaneCom com;
  // Owned by com, and valid as long as com keeps the transport.
  TScriptedTransport* transport;
};

// The tail is looked for in the joined text, not in one line: "Kelvo_E" and "05" join to
// "Kelvo_E05", which ends the reply. OK is cut from the response, while an error tail stays in it.
TEST_F(ProtocolTest, RepliesEndInOkOrAnErrorTail) {
  const ReplyCase cases[] = {
      {"OK\r", 0, ""},
      {"data\rOK\r", 0, "data"},
      {"\r\rda\r\rta\rOK\r", 0, "data"},             // empty lines add nothing, lines join
      {"line1\nline2OK\r", 0, "line1\nline2"},        // LF is an ordinary character
      {"echoE05\r", 2, "echoE05"},
      {"E04\r", 1, "E04"},
      {"E99\r", 1, "E99"},
      {"E01\r", 12, "E01"},
      {"E02\r", 8, "E02"},
      {"E07\r", 6, "E07"},
      {"E10\r", 10, "E10"},
      {"E11\r", 11, "E11"},
      {"xE12\r", 2, "xE12"},
      {"abc\rKelvo_E13\r", 13, "abcKelvo_E13"},
      {"12.5Kelvo_E14\r", 0, "12.5Kelvo_E14"},        // a success with its text kept
      {"E5\rOK\r", 0, "E5"},                          // E and one digit: reading goes on
      {"Kelvo_E\rOK\r", 0, "Kelvo_E"},                // too short for a maker tail
      {"Kelvo_E\r05\r", 1, "Kelvo_E05"},              // the maker tail is nine characters
      {"okOK\r", 0, "ok"},
  };
  for (const ReplyCase& c : cases) {
    transport->input.clear();
    transport->Feed(c.stream);
    // The old text must be gone even where the reply is a bare OK and the expected response is
    // empty.
    std::string response = "stale";
    EXPECT_EQ(transport->GetResponse(response), c.code) << c.stream;
    EXPECT_EQ(response, c.response) << c.stream;
  }
}

TEST_F(ProtocolTest, ReadFailureEndsTheReplyWithWhatWasGathered) {
  // The input runs out within "more", which has no carriage return yet, so just the finished line
  // "part" counts.
  transport->Feed("part\rmore");
  std::string response;
  EXPECT_EQ(transport->GetResponse(response), 4u);
  EXPECT_EQ(response, "part");
}

TEST_F(ProtocolTest, NonFinalLinesForEverEndAfterTheReplyLimit) {
  KelvoUtility::TLoneManualTimeScope manual;
  transport->filler = "busy\r";
  const uint32_t start = GetTickCount();
  std::string response;
  EXPECT_EQ(transport->GetResponse(response), 4u);
  // Each line costs a 1 ms pause: the limit is passed after just over 120000.
  const uint32_t elapsed = GetTickCount() - start;
  EXPECT_GT(elapsed, PEXAR_REPLY_LIMIT_MS);
  EXPECT_LE(elapsed, PEXAR_REPLY_LIMIT_MS + 2);
}

TEST_F(ProtocolTest, ALineWithoutCarriageReturnEndsAfterTheReplyLimit) {
  KelvoUtility::TLoneManualTimeScope manual;
  transport->filler = "x";
  // At 10 ms a byte, a limit of 120000 ms allows 12000 bytes, and one more may be read before the
  // limit is noticed.
  transport->msPerByte = 10;
  std::string response;
  EXPECT_EQ(transport->GetResponse(response), 4u);
  EXPECT_LE(transport->bytesRead, PEXAR_REPLY_LIMIT_MS / 10 + 1) << "the line stopped growing at the limit";
  EXPECT_TRUE(response.empty());
}

TEST_F(ProtocolTest, StatusTranslation) {
  // The index is the status and the entry its translation: a write status of 10 gives 7, and 4
  // stays 4. A status beyond the table, such as 1000 below, gives 1.
  const unsigned expected[19] = {0, 1, 2, 3, 4, 5, 6, 1, 7, 7, 7, 8, 8, 8, 8, 8, 6, 9, 1};
  for (unsigned status = 0; status < 19; ++status)
    EXPECT_EQ(TPexarControl::TranslateError(status), expected[status]) << status;
  EXPECT_EQ(TPexarControl::TranslateError(1000), 1u);
  EXPECT_EQ(TPexarControl::TranslateStringError("e05"), 1u) << "tails compare exactly";
}

TEST_F(ProtocolTest, CommandLinesEndInCarriageReturnOnly) {
  transport->Feed("GRATINGHOMEOK\rSLITHOME 2OK\r");
  EXPECT_EQ(com.Command("GRATINGHOME"), 0u);
  EXPECT_EQ(com.Command("SLITHOME", "2"), 0u);
  ASSERT_EQ(transport->written.size(), 2u);
  EXPECT_EQ(transport->written[0], "GRATINGHOME\r");
  EXPECT_EQ(transport->written[1], "SLITHOME 2\r");
}

TEST_F(ProtocolTest, CommandReturnsTheReplyCodeAndWriteFailures) {
  // The tail E03 stands for code 6, and the echo before it does not matter to a command.
  transport->Feed("FILTER 9E03\r");
  EXPECT_EQ(com.Command("FILTER", "9"), 6u);
  transport->writeStatus = 10;
  EXPECT_EQ(com.Command("FILTER", "1"), 7u);
}

TEST_F(ProtocolTest, QueryCutsTheEchoFromTheAnswer) {
  transport->Feed("POSITION?546.1000OK\r");
  std::string reply;
  EXPECT_EQ(com.Query("POSITION", "", reply), 0u);
  EXPECT_EQ(reply, "546.1000");
  EXPECT_EQ(transport->written.back(), "POSITION?\r");

  // The echo "SLIT_WIDTH? 2" has 13 characters, argument included. Cutting 13 from "slit_width?
  // 2350" leaves "350", whereas cutting at the blank would give the wrong value 2350.
  transport->Feed("slit_width? 2350OK\r");  // echo compared case-blind
  EXPECT_EQ(com.Query("SLIT_WIDTH", "2", reply), 0u);
  EXPECT_EQ(reply, "350");
  EXPECT_EQ(transport->written.back(), "SLIT_WIDTH? 2\r");
}

TEST_F(ProtocolTest, QueryReplyAsLongAsTheEchoIsKept) {
  transport->Feed("POSITION?OK\r");
  std::string reply;
  EXPECT_EQ(com.Query("POSITION", "", reply), 0u);
  // The reply is cut only when it is longer than the echo, so a caller gets the bare echo here and
  // not an empty text.
  EXPECT_EQ(reply, "POSITION?");
}

TEST_F(ProtocolTest, QuerySkipsRepliesThatAreNotItsOwn) {
  // The first reply belongs to another query. It is read and dropped, and the second one gives the
  // answer "3".
  transport->Feed("GRATING?2OK\rFILTER?3OK\r");
  std::string reply;
  EXPECT_EQ(com.Query("FILTER", "", reply), 0u);
  EXPECT_EQ(reply, "3");
}

TEST_F(ProtocolTest, QueryWithoutItsNameThreeTimesFails) {
  // The right answer stands fourth, and the query gives up after three replies. The earlier text
  // is emptied, unlike after a failed write, which leaves it alone.
  transport->Feed("AOK\rBOK\rCOK\rFILTER?3OK\r");
  std::string reply = "earlier";
  EXPECT_EQ(com.Query("FILTER", "", reply), 1u);
  EXPECT_EQ(reply, "");
}

TEST_F(ProtocolTest, QueryStopsAtAnErrorReply) {
  transport->Feed("E09\rFILTER?3OK\r");
  std::string reply;
  EXPECT_EQ(com.Query("FILTER", "", reply), 2u);
  EXPECT_EQ(transport->input.size(), std::string("FILTER?3OK\r").size()) << "no further reply read";
}

TEST_F(ProtocolTest, QueryWriteFailureLeavesTheReply) {
  transport->writeStatus = 4;
  std::string reply = "kept";
  EXPECT_EQ(com.Query("FILTER", "", reply), 4u);
  EXPECT_EQ(reply, "kept");
}

TEST_F(ProtocolTest, BasicCopiesTheRawReplyWithinTheBuffer) {
  struct Case {
    // Size 6 leaves room for five characters and the terminator, size 1 for the terminator alone.
    // With 64 the whole reply fits: the OK is gone but the carriage return stays.
    size_t size;
    const char* expected;
  } cases[] = {{64, "HELLO there\r"}, {6, "HELLO"}, {1, ""}};
  for (const Case& c : cases) {
    transport->Feed("HELLO thereOK\r");
    char reply[64];
    // The filling makes a write behind the terminator visible.
    std::memset(reply, '#', sizeof reply);
    EXPECT_EQ(com.Basic("HELLO", reply, c.size), 0u);
    EXPECT_STREQ(reply, c.expected) << c.size;
    EXPECT_EQ(reply[std::strlen(c.expected) + 1], '#') << "nothing beyond the terminator";
  }
  EXPECT_EQ(transport->written.back(), "HELLO\r");
}

TEST_F(ProtocolTest, BasicWithoutRoomForATerminatorSendsNothing) {
  char reply[1];
  // The size is checked before anything is sent, so the unit does not act on a command whose reply
  // has no place to go.
  EXPECT_EQ(com.Basic("HELLO", reply, 0), 6u);
  EXPECT_TRUE(transport->written.empty());
}

TEST_F(ProtocolTest, BasicCopiesAFailedReplyToo) {
  transport->Feed("xE05\r");
  char reply[16];
  EXPECT_EQ(com.Basic("X", reply, sizeof reply), 2u);
  // The error tail stays in the raw reply, so the caller sees the unit's own text beside code 2.
  EXPECT_STREQ(reply, "xE05\r");
}

TEST(ProtocolConnectionTest, ExchangesWithoutTransportAnswerNotOpen) {
  TPexarTolvaneCom com(nullptr);
  std::string reply;
  char buffer[8];
  EXPECT_EQ(com.Command("Hello"), 3u);
  EXPECT_EQ(com.Query("FILTER", "", reply), 3u);
  EXPECT_EQ(com.Basic("Hello", buffer, sizeof buffer), 3u);
}

TEST(ProtocolConnectionTest, DestructionClosesTheTransport) {
  bool closed = false;
  {
    TPexarTolvaneCom com(nullptr);
    auto transport = std::make_unique<TScriptedTransport>();
    // The flag lies outside the inner block, so it can still be read after the connection and its
    // transport are gone.
    transport->closed = &closed;
    com.AttachTransport(std::move(transport));
  }
  EXPECT_TRUE(closed);
}

}  // namespace
