// The outside unit's model through its own ends: lines in and answers out
// (directly, through the serial chip of the libusb-1.0 stand-in, and as the
// bus device at 0x58), what it reports and stores, and its misbehaviours.
#include <gtest/gtest.h>
#include <libusb-1.0/libusb.h>

#include <string>
#include <vector>

#include "SimUsb.h"
#include "TolvaneBusDevice.h"
#include "TolvaneUnitModel.h"

namespace {

// These must equal the constants in the model's source, which are local to that file.
constexpr unsigned kBusOk = 20002;
constexpr unsigned kBusFailed = 20013;

// Sends the text (lines ended by CR) and answers all the unit has to say.
std::string Exchange(TTolvaneUnitModel& unit, const std::string& text, uint32_t chunk = 7) {
  // The text goes in whole and is then read back in pieces of chunk bytes, which must not exceed
  // the buffer's 64. The loop ends at the first empty Send, so a unit that answers for ever would
  // never let it return.
  unit.Receive(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
  std::string out;
  uint8_t buffer[64];
  while (uint32_t n = unit.Send(buffer, chunk)) out.append(reinterpret_cast<char*>(buffer), n);
  return out;
}

TEST(TolvaneUnitModel, EachLineIsEchoedAnsweredAndEndedWithOk) {
  struct Case {
    const char* line;
    const char* answer;  // what follows the echo
  };
  // The rows run in order on one unit, and later rows read what earlier ones stored. FOCUS? gives
  // 20 because the focus starts at 0, goes up by 30 and comes back by 10.
  const Case cases[] = {
      {"SYSTEMINFO?", "KELVO,VR400,SN1,x,V2.7\rOK\r"},
      {"HELLO", "OK\r"},
      {"grating?", "1\rOK\r"},  // names are case-blind
      {"GRATING 2", "OK\r"},
      {"GRATING?", "2\rOK\r"},
      {"MOVETO 612.5", "OK\r"},
      {"POSITION?", "612.5\rOK\r"},
      {"MOVE_FOCUS 0,30", "OK\r"},
      {"MOVE_FOCUS 1,10", "OK\r"},
      {"FOCUS?", "20\rOK\r"},
      {"SLIT_WIDTH 2, 150", "OK\r"},
      {"SLIT_WIDTH? 2", "150\rOK\r"},
      {"SLIT_WIDTH? 3", "10\rOK\r"},
      {"SAVEINFO 12,77", "OK\r"},
      {"SAVEINFO? 12", "77\rOK\r"},
      {"SAVEINFO? 600", "E06\r"},
      {"CONFIG_SYSTEM_DATA? 4", "E06\r"},
      {"CONFIG_SYSTEM_DATA 4,abc", "OK\r"},
      {"CONFIG_SYSTEM_DATA? 4", "abc\rOK\r"},
      {"NOSUCHTHING?", "E01\r"},
  };
  TTolvaneUnitModel unit("VR400");
  for (const Case& c : cases)
    EXPECT_EQ(Exchange(unit, std::string(c.line) + "\r"), std::string(c.line) + "\r" + c.answer) << c.line;
  // A line split across writes is taken once it ends.
  EXPECT_EQ(Exchange(unit, "TUR"), "");
  // The unit kept "TUR" from the call before, so the echo shows the joined line.
  EXPECT_EQ(Exchange(unit, "RET?\r"), "TURRET?\r1\rOK\r");
  // One set and two queries, one of them refused: the name matches in either case, with or without
  // the question mark.
  EXPECT_EQ(unit.Count("saveinfo"), 3);
  EXPECT_EQ(unit.Log().back(), "TURRET?");
  unit.ClearLog();
  // An empty name matches every line, so 0 proves that the log is empty.
  EXPECT_EQ(unit.Count(""), 0);
}

TEST(TolvaneUnitModel, MisbehaviourSwitchesBreakTheAnswerAsConfigured) {
  struct Case {
    const char* name;
    void (*set)(TTolvaneUnitModel&);
    std::string expected;  // the answer to "GRATING?", read in full
  };
  // An undisturbed unit would answer "GRATING?\r1\rOK\r", as the grating starts at 1. Each row
  // changes one switch and shows what that alone does.
  const Case cases[] = {
      {"wrong echo", [](TTolvaneUnitModel& u) { u.echo = TTolvaneUnitModel::eEchoWrong; }, "#GRATING?\r1\rOK\r"},
      {"no echo", [](TTolvaneUnitModel& u) { u.echo = TTolvaneUnitModel::eEchoMissing; }, "1\rOK\r"},
      {"error tail", [](TTolvaneUnitModel& u) { u.errorTails["GRATING"] = "Kelvo_E13"; }, "GRATING?\rKelvo_E13\r"},
      {"silent", [](TTolvaneUnitModel& u) { u.silent = true; }, ""},
  };
  for (const Case& c : cases) {
    // A new unit for each row keeps the switches from adding up and the line count at 1.
    TTolvaneUnitModel unit;
    c.set(unit);
    EXPECT_EQ(Exchange(unit, "GRATING?\r"), c.expected) << c.name;
    EXPECT_EQ(unit.Count("GRATING"), 1) << c.name << ": every line is logged";
  }
  // The endless units never run dry once spoken to.
  for (bool endless : {true, false}) {
    TTolvaneUnitModel unit;
    (endless ? unit.endlessLines : unit.unendedLine) = true;
    uint8_t buffer[16];
    // The endless text starts only once a line is in the log, so a switch alone yields nothing.
    EXPECT_EQ(unit.Send(buffer, sizeof buffer), 0u) << "nothing before the first line";
    unit.Receive(reinterpret_cast<const uint8_t*>("HELLO\r"), 6);
    // Fifty reads of 16 bytes take 800 bytes, while "HELLO\r" queues 11 at most, so Send must make
    // the rest itself.
    for (int round = 0; round < 50; ++round) ASSERT_EQ(unit.Send(buffer, sizeof buffer), sizeof buffer);
    const std::string tail(reinterpret_cast<char*>(buffer), sizeof buffer);
    // "busy\r" repeats every 5 characters, so any 16 in a row hold a CR; the unended line is all
    // "x" and holds none.
    EXPECT_EQ(tail.find('\r') == std::string::npos, !endless) << tail;
  }
}

TEST(TolvaneUnitModel, TheBusPortFramesEveryReadWithTheStatusByteAndFillsWithCarriageReturns) {
  TTolvaneUnitModel unit;
  TTolvaneBusDevice port(&unit);
  const std::string line = "GRATING?\r";
  EXPECT_EQ(port.BurstWrite(0x58, static_cast<long>(line.size()), reinterpret_cast<const unsigned char*>(line.data())),
            kBusOk);
  std::string answer;
  unsigned char read[8];
  // Each read carries 7 characters after the status byte, 28 in all. The answer takes 9 + 2 + 3 =
  // 14 of them, so the last two reads are fill only.
  for (int n = 0; n < 4; ++n) {
    ASSERT_EQ(port.BurstRead(0x58, sizeof read, read), kBusOk);
    EXPECT_EQ(read[0], 0xB1);
    answer.append(reinterpret_cast<char*>(read + 1), sizeof read - 1);
  }
  EXPECT_EQ(answer.substr(0, 14), "GRATING?\r1\rOK\r");
  EXPECT_EQ(answer.substr(14), std::string(answer.size() - 14, '\r')) << "nothing to say: carriage returns";
  EXPECT_EQ(port.reads, 4);
  EXPECT_EQ(port.writes, 1);

  unsigned char value = 0;
  EXPECT_EQ(port.Write(0x58, 1, 2), kBusFailed) << "register transfers fail";
  EXPECT_EQ(port.Read(0x58, 1, &value), kBusFailed);
  EXPECT_EQ(port.BurstRead(0x59, sizeof read, read), kBusFailed) << "another address";
  EXPECT_EQ(port.BurstRead(0x58, 0, read), kBusFailed) << "no room for the status byte";
  port.wrongStatusByte = true;
  ASSERT_EQ(port.BurstRead(0x58, sizeof read, read), kBusOk);
  EXPECT_EQ(read[0], 0xB0);
  port.failing = true;
  EXPECT_EQ(port.BurstWrite(0x58, 1, read), kBusFailed);
  EXPECT_EQ(port.BurstRead(0x58, sizeof read, read), kBusFailed);
  // Four reads in the loop and the one with the wrong status byte; refused reads are not counted.
  EXPECT_EQ(port.reads, 5);
}

// Behind the libusb-1.0 stand-in's serial chip the unit is reached as a
// program reaches it: bulk transfers through libusb.
TEST(TolvaneUnitModel, ServesTheSerialChipOfTheUsbStandIn) {
  SimUsb_Reset();
  TTolvaneUnitModel unit("VR120i");
  // The peer points at the unit, which as a local lasts until after the reset that ends this test.
  const SimUsbSerialPeer peer = unit.Peer();
  SimUsb_AttachSerialChip(0x0403, 0x6001, &peer);
  libusb_context* context = nullptr;
  ASSERT_EQ(libusb_init(&context), LIBUSB_SUCCESS);
  libusb_device** list = nullptr;
  ASSERT_EQ(libusb_get_device_list(context, &list), 1);
  libusb_device_handle* h = nullptr;
  ASSERT_EQ(libusb_open(list[0], &h), LIBUSB_SUCCESS);
  // The open handle keeps its own reference to the device, so the list can go while the handle is
  // in use.
  libusb_free_device_list(list, 1);
  unsigned char line[] = "SYSTEMINFO?\r";
  int transferred = 0;
  // Eleven characters and the CR; the array's closing zero is not sent.
  ASSERT_EQ(libusb_bulk_transfer(h, 0x02, line, 12, &transferred, 500), LIBUSB_SUCCESS);
  unsigned char packet[64];
  ASSERT_EQ(libusb_bulk_transfer(h, 0x81, packet, sizeof packet, &transferred, 500), LIBUSB_SUCCESS);
  // The unit's text starts after two leading bytes of the packet. It is 12 + 24 + 3 = 39
  // characters long, so with those two bytes it fits one packet of 64.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(packet + 2), static_cast<size_t>(transferred - 2)),
            "SYSTEMINFO?\rKELVO,VR120i,SN1,x,V2.7\rOK\r");
  EXPECT_FALSE(unit.HasOutput());
  libusb_close(h);
  libusb_exit(context);
  SimUsb_Reset();
}

}  // namespace
