// The trigger-board routines on two simulated boards opened through the
// lifecycle's board initialisation: handles, the current board, pulse trains
// and the serial number block under the board's write guard.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>

#include "ConfigDirectory.h"
#include "LibraryNamesFixture.h"
#include "TriggerBoardRoutines.h"

namespace {

using TBlock = std::array<unsigned char, kSerialBlockLength>;

// The tests drive the trigger-board routines on simulated boards and check the results from the
// other side, through the simulator's records, levels and memory block. The routines act on the
// slot named by the global TriggerBoardNum, so a test sets that before it opens or uses a board.
// SetUp initialises the library but opens no slot; tests that talk to a board call OpenFirstBoard
// first. The slot number and the handle table are shared by all tests in the process, which is why
// they are put back around each one.
class TriggerBoardRoutinesTest : public LibraryNamesTest {
 protected:
  // A fatal failure in the base SetUp returns from that function alone, hence the explicit test
  // before going on. The boards are added before InitialiseLibrary so that its board
  // initialisation finds them.
  void SetUp() override {
    LibraryNamesTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
    sim = &usb[0]->Sim();
    for (int& board : boards) {
      board = sim->add_device(2, 0x11FF, 0x11FF, 0x0001);
      ASSERT_GT(board, 0);
    }
    ASSERT_EQ(InitialiseLibrary(), 0u);
    for (int32_t& handle : gblhTriggerHandle) handle = 0;
  }
  // The current slot is set before each shutdown because the routine takes no board argument. This
  // happens before the base class takes down the library under the boards.
  void TearDown() override {
    for (int board = 0; board < 2; ++board) {
      TriggerBoardNum = board;
      TriggerBoard_ShutDown();
    }
    TriggerBoardNum = 0;
    for (int32_t& handle : gblhTriggerHandle) handle = 0;
    LibraryNamesTest::TearDown();
  }
  // Opens board slot 0 (the first board) and makes it current.
  void OpenFirstBoard() {
    TriggerBoardNum = 0;
    ASSERT_EQ(TriggerBoard_Initialize(), STATUS_SUCCESS);
    ASSERT_EQ(mTriggerStatus[0], 1);
  }
  // The block is fetched straight from the simulator, so an error shared by the serial number
  // setter and getter cannot hide itself.
  TBlock Block() {
    TBlock block{};
    sim->get_board_block(boards[0], block.data());
    return block;
  }
  // Control transfers of request to the first board since the records were
  // cleared.
  int Requests(int request) {
    int n = 0;
    // Records of the camera and the second board are in the same list, so the device is compared
    // as well as the request.
    for (unsigned i = 0; i < sim->record_count(); ++i) {
      usbsim_record record{};
      if (sim->get_record(i, &record) == 0 && record.device == boards[0] && record.op == USBSIM_OP_CONTROL &&
          record.request == request)
        ++n;
    }
    return n;
  }
  UsbCamSimApi* sim = nullptr;
  int boards[2] = {};
};

TEST_F(TriggerBoardRoutinesTest, HandlesAndTheCurrentBoard) {
  int count = 0;
  ASSERT_EQ(TriggerBoard_GetAvailableTriggers(&count), STATUS_SUCCESS);
  EXPECT_EQ(count, 2);
  int32_t handle = -1;
  EXPECT_EQ(TriggerBoard_GetCurrentTrigger(&handle), STATUS_SUCCESS);
  EXPECT_EQ(handle, 0) << "no handle handed out yet";

  // The second board is asked for first to show that a handle follows from the index, 1001 +
  // index, and not from the order of asking.
  EXPECT_EQ(TriggerBoard_GetTriggerHandle(1, &handle), STATUS_SUCCESS);
  EXPECT_EQ(handle, 1002);
  EXPECT_EQ(TriggerBoard_GetTriggerHandle(0, &handle), STATUS_SUCCESS);
  EXPECT_EQ(handle, 1001);
  EXPECT_EQ(TriggerBoard_GetTriggerHandle(1, &handle), STATUS_SUCCESS);
  EXPECT_EQ(handle, 1002) << "kept once handed out";
  // Index 2 is the first past the two boards present. A refused index must leave the caller's
  // handle alone.
  for (int32_t index : {2, -1, 8, 100}) {
    handle = -1;
    EXPECT_EQ(TriggerBoard_GetTriggerHandle(index, &handle), STATUS_PARAM1_INVALID) << index;
    EXPECT_EQ(handle, -1);
  }
  EXPECT_EQ(TriggerBoard_GetTriggerHandle(0, nullptr), STATUS_PARAM2_INVALID);

  ASSERT_EQ(TriggerBoard_SetCurrentTrigger(1002), STATUS_SUCCESS);
  EXPECT_EQ(TriggerBoardNum, 1);
  EXPECT_EQ(TriggerBoard_SetCurrentTrigger(1005), STATUS_PARAM1_INVALID);
  EXPECT_EQ(TriggerBoardNum, 1) << "an unknown handle leaves the current board";
  EXPECT_EQ(TriggerBoard_GetCurrentTrigger(&handle), STATUS_SUCCESS);
  EXPECT_EQ(handle, 1002);
  // Handle 0 names the first board slot that has none yet.
  EXPECT_EQ(TriggerBoard_SetCurrentTrigger(0), STATUS_SUCCESS);
  // Slots 0 and 1 were given handles above, so slot 2 is the first whose entry is still 0,
  // although no board stands behind it.
  EXPECT_EQ(TriggerBoardNum, 2);
  EXPECT_EQ(TriggerBoard_GetCurrentTrigger(nullptr), STATUS_PARAM1_INVALID);
}

// Slot 0 has a board plugged in but TriggerBoard_Initialize has not been called for it, so the
// board routines must refuse before they touch an output.
TEST_F(TriggerBoardRoutinesTest, ClosedBoardSlotIsRefused) {
  TriggerBoardNum = 0;
  unsigned char fired = 7;
  unsigned int number = 7;
  int serial = 7;
  char buffer[4] = {};
  EXPECT_EQ(TriggerBoard_ForceExtTrigger(1, 0, 0), STATUS_NOT_INITIALISED);
  EXPECT_EQ(TriggerBoard_GetAllTriggersFired(&fired), STATUS_NOT_INITIALISED);
  EXPECT_EQ(TriggerBoard_GetNumberTriggersFired(&number), STATUS_NOT_INITIALISED);
  EXPECT_EQ(TriggerBoard_VendorRequest(0xB2, 0, 0x51, 4, 1, buffer), STATUS_NOT_INITIALISED);
  EXPECT_EQ(TriggerBoard_I2CWrite(0x20, 1, 2), STATUS_NOT_INITIALISED);
  EXPECT_EQ(TriggerBoard_SetSerialNumber(384), STATUS_NOT_INITIALISED);
  EXPECT_EQ(TriggerBoard_GetSerialNumber(&serial), STATUS_NOT_INITIALISED);
  EXPECT_EQ(serial, 7);
}

TEST_F(TriggerBoardRoutinesTest, PulseTrainFiresOnTheBoardsThread) {
  OpenFirstBoard();
  // The call returns while the train may still be running, so completion has to be polled for.
  ASSERT_EQ(TriggerBoard_ForceExtTrigger(5, 0, 1), 0u);
  unsigned char fired = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The loop ends on an error code, on completion or after 30 seconds. A train that never finishes
  // thus fails the check on fired below and does not hang the test.
  while (TriggerBoard_GetAllTriggersFired(&fired) == STATUS_SUCCESS && fired == 0 &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(fired, 1);
  unsigned int count = 0;
  EXPECT_EQ(TriggerBoard_GetNumberTriggersFired(&count), STATUS_SUCCESS);
  EXPECT_EQ(count, 5u);
  // Each pulse is a high and a low level on the board.
  EXPECT_EQ(sim->get_levels(boards[0], nullptr, nullptr, 0), 10);
  EXPECT_EQ(TriggerBoard_GetAllTriggersFired(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(TriggerBoard_GetNumberTriggersFired(nullptr), STATUS_PARAM1_INVALID);
}

TEST_F(TriggerBoardRoutinesTest, SerialNumberGoesIntoItsTwoBytesUnderTheGuard) {
  TBlock before{};
  // The bytes run from 0xA0 upwards and all differ, so a byte written back to the wrong place is
  // noticed.
  for (std::size_t i = 0; i < before.size(); ++i) before[i] = static_cast<unsigned char>(0xA0 + i);
  sim->set_board_block(boards[0], before.data());
  sim->set_eeprom_keyword(boards[0], kDefaultTriggerGuardKeyword);
  OpenFirstBoard();

  ASSERT_EQ(TriggerBoard_SetSerialNumber(384), STATUS_SUCCESS);
  TBlock expected = before;
  // 384 is 0x0180, stored with the high byte first: 0x01 in byte 5 and 0x80 in byte 6.
  expected[5] = 0x01;
  expected[6] = 0x80;
  EXPECT_EQ(Block(), expected) << "the other 30 bytes go back unchanged";
  EXPECT_EQ(sim->eeprom_protected(boards[0]), 1) << "protection restored";
  int number = 0;
  EXPECT_EQ(TriggerBoard_GetSerialNumber(&number), STATUS_SUCCESS);
  EXPECT_EQ(number, 384);
  EXPECT_EQ(TriggerBoard_GetSerialNumber(nullptr), STATUS_PARAM1_INVALID);

  // Bytes are taken as unsigned.
  ASSERT_EQ(TriggerBoard_SetSerialNumber(0xFFFE), STATUS_SUCCESS);
  // Both bytes, 0xFF and 0xFE, have their top bit set, so reading them as signed would not give
  // 65534 back.
  EXPECT_EQ(TriggerBoard_GetSerialNumber(&number), STATUS_SUCCESS);
  EXPECT_EQ(number, 0xFFFE);
}

TEST_F(TriggerBoardRoutinesTest, GuardKeywordComesFromTheSetting) {
  const std::string dir = KelvoTest::UniqueDir("trigger_guard");
  const std::string ini = dir + "/detector.ini";
  ASSERT_TRUE(KelvoTest::WriteFile(ini, "[System]\n" + std::string(kTriggerGuardSetting) + "=OURBOARDKEYWORD2\n"));
  // The path is a global that other tests use too, so it is kept here and put back before the test
  // ends.
  const std::string saved = DetectorINI;
  std::snprintf(DetectorINI, sizeof DetectorINI, "%s", ini.c_str());
  sim->set_eeprom_keyword(boards[0], "OURBOARDKEYWORD2");
  OpenFirstBoard();
  EXPECT_EQ(TriggerBoard_SetSerialNumber(384), STATUS_SUCCESS);
  // The board does not take the default keyword in its place.
  sim->set_eeprom_keyword(boards[0], kDefaultTriggerGuardKeyword);
  // Clearing the records makes the count below cover the failing write alone.
  sim->clear_records();
  EXPECT_NE(TriggerBoard_SetSerialNumber(385), STATUS_SUCCESS);
  EXPECT_EQ(Requests(0xC2), 1) << "protection is restored after a failed write";
  std::snprintf(DetectorINI, sizeof DetectorINI, "%s", saved.c_str());
  int number = 0;
  // The number is still the 384 of the first write, so the refused 385 did not reach the block.
  EXPECT_EQ(TriggerBoard_GetSerialNumber(&number), STATUS_SUCCESS);
  EXPECT_EQ(number, 384);
}

// The write goes in the order read, unlock, write, restore. An error is injected into one request
// at a time, and what follows shows how far the sequence went.
TEST_F(TriggerBoardRoutinesTest, FailedRequestsStopTheSerialNumberWrite) {
  sim->set_eeprom_keyword(boards[0], kDefaultTriggerGuardKeyword);
  OpenFirstBoard();
  ASSERT_EQ(TriggerBoard_SetSerialNumber(384), STATUS_SUCCESS);
  const TBlock written = Block();
  // A failed read of the block: its code, nothing written, protection
  // never lifted.
  sim->clear_records();
  sim->inject_error(boards[0], USBSIM_OP_CONTROL, 0xB2, -5, 1);
  // 512 is 0x0200 and differs from the stored 0x0180 in both bytes, so even half a write would
  // change the block.
  EXPECT_NE(TriggerBoard_SetSerialNumber(512), STATUS_SUCCESS);
  EXPECT_EQ(Requests(0xB2), 1);
  // The unlock is 0xC1 and the restore 0xC2; neither may be sent when the read before them failed.
  EXPECT_EQ(Requests(0xC1), 0);
  EXPECT_EQ(Requests(0xC2), 0);
  EXPECT_EQ(Block(), written);
  // A failed unlock: nothing written.
  sim->clear_records();
  sim->inject_error(boards[0], USBSIM_OP_CONTROL, 0xC1, -5, 1);
  EXPECT_NE(TriggerBoard_SetSerialNumber(512), STATUS_SUCCESS);
  EXPECT_EQ(Requests(0xB2), 1) << "the read only";
  EXPECT_EQ(Block(), written);
  // A failed restore of the protection is reported.
  sim->inject_error(boards[0], USBSIM_OP_CONTROL, 0xC2, -5, 1);
  // Here the unlock has already succeeded, so the point is that an error in the last step still
  // reaches the caller.
  EXPECT_NE(TriggerBoard_SetSerialNumber(512), STATUS_SUCCESS);
  // A failed read in the getter: its code, the number untouched.
  sim->inject_error(boards[0], USBSIM_OP_CONTROL, 0xB2, -5, 1);
  int number = 7;
  EXPECT_NE(TriggerBoard_GetSerialNumber(&number), STATUS_SUCCESS);
  EXPECT_EQ(number, 7);
  sim->clear_errors();
}

}  // namespace
