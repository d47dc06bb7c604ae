// Claims of camera slots and trigger boards in the system table, with child
// processes as the other processes and a Python reader of the table as a
// peer that attaches the segment itself.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "LibraryNamesFixture.h"
#include "SlotSelection.h"

namespace {

std::string Line(pid_t pid, char kind, int device) {
  return std::to_string(pid) + ": " + kind + ": " + std::to_string(device) + "\r\n";
}

class SlotSelectionTest : public LibraryNamesTest {
 protected:
  // The library loaded with n USB cameras plugged in.
  void LoadWithUsbCameras(int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
    ASSERT_EQ(InitialiseLibrary(), 0u);
    ASSERT_EQ(gblnNumberUSBCameras, n);
  }
  int DevNum(int camera) { return usb[static_cast<std::size_t>(camera)]->Sim().get_devnum(usb[camera]->Device()); }
  // What the Python peer reads from the segment.
  std::string PeerView() {
    int status = -1;
    const std::string out =
        KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + SYSTEM_TABLE_READER + " " + keyPath, &status);
    EXPECT_EQ(status, 0) << out;
    return out;
  }
};

TEST_F(SlotSelectionTest, ClaimingTwiceOwnsOneLine) {
  LoadWithUsbCameras(1);
  bool owner = true;
  ASSERT_EQ(SetCurrentSystemIndex(0, &owner), STATUS_SUCCESS);
  EXPECT_FALSE(owner);
  ASSERT_EQ(SetCurrentSystemIndex(0, &owner), STATUS_SUCCESS);
  EXPECT_TRUE(owner) << "this process holds it already";
  EXPECT_EQ(TableText(), Line(getpid(), 'U', DevNum(0)));
  EXPECT_EQ(TableCount(), 1u);
  EXPECT_EQ(PeerView(), "count=1\n" + std::to_string(getpid()) + ": U: " + std::to_string(DevNum(0)) + "\n");
}

TEST_F(SlotSelectionTest, AnotherProcessIsRefusedUntilTheHolderIsGone) {
  LoadWithUsbCameras(1);
  ASSERT_EQ(SetCurrentSystemIndex(0, nullptr), STATUS_SUCCESS);
  // Another process finds the camera held; its current slot stays.
  EXPECT_EQ(InChild([] {
              PCICardNum = 5;
              bool owner = true;
              const unsigned int result = SetCurrentSystemIndex(0, &owner);
              return result == STATUS_UNAVAILABLE && !owner && PCICardNum == 5 ? 0 : 1;
            }),
            0);

  // A holder killed outright holds nothing: the next claim takes the
  // camera and drops the dead holder's line.
  FinaliseLibrary();
  ASSERT_EQ(InitialiseLibrary(), 0u);
  ASSERT_EQ(TableCount(), 0u);
  EXPECT_EQ(InChild([] {
              SetCurrentSystemIndex(0, nullptr);
              raise(SIGKILL);
              return 0;
            }),
            128 + SIGKILL);
  ASSERT_EQ(TableCount(), 1u);
  PCICardNum = 3;
  bool owner = true;
  EXPECT_EQ(SetCurrentSystemIndex(0, &owner), STATUS_SUCCESS);
  EXPECT_FALSE(owner);
  EXPECT_EQ(PCICardNum, 0);
  EXPECT_EQ(TableText(), Line(getpid(), 'U', DevNum(0)));
  EXPECT_EQ(TableCount(), 1u);
}

TEST_F(SlotSelectionTest, FullTableRefusesAndChangesNothing) {
  LoadWithUsbCameras(1);
  std::string text;
  uint64_t lines = 0;
  // Lines of another process for devices the claim does not ask about, up to
  // one byte short of room for this process's line, whatever the number of
  // digits of its process id: the last line's device number is padded with
  // zeros to the exact length.
  // The other process lives for the case: a line of a process that is gone
  // would be dropped by the claim.
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    for (;;) pause();
  }
  const std::string holder = std::to_string(other);
  const std::size_t target = kSystemTableTextSize - Line(getpid(), 'U', DevNum(0)).size();
  const std::string filler = Line(other, 'P', 7);
  while (text.size() + 2 * filler.size() <= target) {
    text += filler;
    ++lines;
  }
  const std::size_t digits = target - text.size() - std::string(holder + ": P: \r\n").size();
  text += holder + ": P: " + std::string(digits - 1, '0') + "7\r\n";
  ++lines;
  ASSERT_EQ(text.size(), target);
  char* base = static_cast<char*>(sharedMemory->GetAddress());
  std::memcpy(base + 8, text.c_str(), text.size() + 1);
  std::memcpy(base, &lines, sizeof lines);
  PCICardNum = 4;
  bool owner = true;
  EXPECT_EQ(SetCurrentSystemIndex(0, &owner), STATUS_UNAVAILABLE);
  EXPECT_FALSE(owner);
  EXPECT_EQ(PCICardNum, 4);
  EXPECT_EQ(TableText(), text);
  EXPECT_EQ(TableCount(), lines);
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
}

TEST_F(SlotSelectionTest, WithTwoUsbCamerasSlotTwoIsTheFirstPciCard) {
  pci = std::make_unique<simcam::TSimulatedPciCards>();
  pci->Add(0);
  LoadWithUsbCameras(2);
  ASSERT_EQ(gblnNumberPCICameras, 1);
  ASSERT_EQ(SetCurrentSystemIndex(2, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(PCICardNum, 2);
  EXPECT_EQ(TableText(), Line(getpid(), 'P', 0));
}

TEST_F(SlotSelectionTest, TriggerBoardIsClaimedByItsBusAddress) {
  LoadWithUsbCameras(1);
  UsbCamSimApi& sim = usb[0]->Sim();
  const int board = sim.add_device(2, 0x11FF, 0x11FF, 0x0001);
  ASSERT_GT(board, 0);
  TriggerBoardNum = 0;
  ASSERT_EQ(TriggerBoard_Initialize(), STATUS_SUCCESS);
  EXPECT_EQ(TableText(), Line(getpid(), 'T', sim.get_devnum(board)));
  EXPECT_NE(TriggerBoard[0], nullptr);
  EXPECT_EQ(mTriggerStatus[0], 1);
  EXPECT_FALSE(b_owningSemaphore) << "the semaphore was released";
  EXPECT_EQ(TriggerBoard_ShutDown(), STATUS_SUCCESS);
  EXPECT_EQ(TableText(), "");
  EXPECT_EQ(TriggerBoard[0], nullptr);
  EXPECT_EQ(mTriggerStatus[0], 0);
  sim.unplug(board);
}

TEST_F(SlotSelectionTest, TriggerBoardThatIsNotThereIsRefused) {
  LoadWithUsbCameras(1);
  TriggerBoardNum = 0;
  EXPECT_NE(TriggerBoard_Initialize(), STATUS_SUCCESS);
  EXPECT_EQ(TriggerBoard[0], nullptr);
  EXPECT_EQ(mTriggerStatus[0], 0);
  EXPECT_EQ(TableText(), "");
}

TEST_F(SlotSelectionTest, SemaphoreNotObtainedInTimeIsNotReleased) {
  LoadWithUsbCameras(1);
  // Another holder keeps the semaphore for the whole call.
  sem_t* semaphore = sem_open(("/" + semaphoreName).c_str(), 0);
  ASSERT_NE(semaphore, SEM_FAILED);
  ASSERT_EQ(sem_trywait(semaphore), 0);
  TriggerBoardNum = 1;
  EXPECT_EQ(TriggerBoard_ShutDown(), STATUS_SUCCESS) << "goes on after the time-out";
  EXPECT_FALSE(b_owningSemaphore);
  EXPECT_NE(sem_trywait(semaphore), 0) << "a semaphore it did not obtain is not released";
  sem_post(semaphore);
  sem_close(semaphore);
  TriggerBoardNum = 0;
}

}  // namespace
