// The USB trigger board against the simulated board: the board list over the
// board's identifiers, its requests, the board count, and pulse series fired
// from a work thread.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "KelvoClock.h"
#include "TriggerBoard.h"
#include "UsbTestFixture.h"
#include "kelvostatus.h"

namespace {

// Plugs simulated trigger boards in, drives them through TTriggerBoard, TTriggerManager and
// DeviceTrigger, and checks the outcome in the recorded requests, the line levels or the trigger's
// own count. Each test adds its devices before it builds the list with Boards(). UsbTest shortens
// library time, while the loops that wait for a series count real time, so a series that never
// finishes ends the wait after 20 seconds and fails its check.
class TriggerBoardTest : public UsbTest {
 protected:
  std::unique_ptr<TTriggerBoard> Boards() { return std::make_unique<TTriggerBoard>(std::make_unique<TLibUsbIF>()); }
  // The first call offers no room and only asks how many levels are recorded; a negative answer
  // becomes 0 so that it cannot turn into a huge vector size. The second call fills the vector.
  std::vector<unsigned char> Levels(int board) {
    std::vector<unsigned char> out(static_cast<size_t>(std::max(sim.get_levels(board, nullptr, nullptr, 0), 0)));
    sim.get_levels(board, out.data(), nullptr, static_cast<unsigned>(out.size()));
    return out;
  }
};

TEST_F(TriggerBoardTest, ListHoldsOnlyBoardsAndCountsThem) {
  const int a = sim.add_device(1, 0x11FF, 0x11FF, 0x0102);
  sim.add_device(1, 0x136E, 0x0D, 0x0100);  // a camera: not a board
  const int b = sim.add_device(2, 0xFF11, 0x11FF, 0x0100);
  auto boards = Boards();
  int n = 0;
  EXPECT_EQ(boards->GetNumberUSBdevices(&n), STATUS_SUCCESS);
  EXPECT_EQ(n, 2);
  // The manager takes the list over, so boards is empty from here on and the list is reached
  // through manager.Boards().
  TTriggerManager manager(std::move(boards));
  EXPECT_EQ(manager.GetCount(), 2u);
  EXPECT_EQ(manager.GetDeviceNum(0), sim.get_devnum(a));
  // The camera plugged in between takes no index, so board b is number 1.
  EXPECT_EQ(manager.GetDeviceNum(1), sim.get_devnum(b));
  EXPECT_EQ(manager.GetDeviceNum(2), -1);

  KelvoUSBHandle handle = -1;
  ASSERT_EQ(manager.Boards()->OpenUSBDevice(0, &handle), STATUS_SUCCESS);
  EXPECT_EQ(handle, CypressLibUsbDirect::kFirstHandle);
  unsigned short vendor = 0, product = 0, release = 0;
  const size_t before = Records(USBSIM_OP_CONTROL).size();
  EXPECT_EQ(manager.Boards()->GetDeviceDetails(handle, &vendor, &product, &release), STATUS_SUCCESS);
  EXPECT_EQ(Records(USBSIM_OP_CONTROL).size(), before);  // from the library's record, no request
  EXPECT_EQ(vendor, 0x11FF);
  EXPECT_EQ(product, 0x11FF);
  EXPECT_EQ(release, 0x0102);
}

TEST_F(TriggerBoardTest, RequestsOfTheBoard) {
  const int board = sim.add_device(1, 0x11FF, 0x11FF, 0x0100);
  auto boards = Boards();
  KelvoUSBHandle handle = -1;
  ASSERT_EQ(boards->OpenUSBDevice(0, &handle), STATUS_SUCCESS);
  sim.clear_records();
  EXPECT_EQ(boards->doTrigger(handle, true), STATUS_SUCCESS);
  EXPECT_EQ(boards->doTrigger(handle, false), STATUS_SUCCESS);
  // Trigger on pulls the line to 0x00 and trigger off returns it to 0xFF: the pulse is active low.
  EXPECT_EQ(Levels(board), (std::vector<unsigned char>{0x00, 0xFF}));
  EXPECT_EQ(boards->I2CWrite(handle, 0x20, 0x05, 0x77), 0u);
  const auto control = Records(USBSIM_OP_CONTROL);
  ASSERT_EQ(control.size(), 3u);
  EXPECT_EQ(control[0].request_type, 0x40);
  EXPECT_EQ(control[0].request, 0xC5);
  EXPECT_EQ(control[2].request, 0xB1);
  // The second argument travels in the index field, the last two as data bytes in their order.
  EXPECT_EQ(control[2].index, 0x20);
  EXPECT_EQ(control[2].data[0], 0x05);
  EXPECT_EQ(control[2].data[1], 0x77);
  // The board's answer to an I2C write is not reported; an unknown handle is.
  sim.inject_error(board, USBSIM_OP_CONTROL, 0xB1, USBSIM_EPIPE, 1);
  EXPECT_EQ(boards->I2CWrite(handle, 0x20, 0x05, 0x78), 0u);
  EXPECT_EQ(boards->I2CWrite(4711, 0x20, 0x05, 0x78), STATUS_DEVICE_NOT_OPEN);
  sim.inject_error(board, USBSIM_OP_CONTROL, 0xC5, USBSIM_EPIPE, 1);
  EXPECT_EQ(boards->doTrigger(handle, true), STATUS_DEVICE_NOT_OPEN);
}

TEST_F(TriggerBoardTest, SeriesFiresItsCountWithPulseAndDelayOnTheTimeSeam) {
  const int board = sim.add_device(1, 0x11FF, 0x11FF, 0x0100);
  auto boards = Boards();
  DeviceTrigger trigger(0, boards.get());
  ASSERT_GE(trigger.Handle(), CypressLibUsbDirect::kFirstHandle);
  // A count of -1 answers 0 but must fire nothing: the six levels read below belong to the series
  // of three alone.
  EXPECT_EQ(trigger.forceExternalTrigger(-1, 0, 0), 0);
  EXPECT_EQ(trigger.forceExternalTrigger(3, 20, 5), 0);  // 2 ms apart, 5 ms wide
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!trigger.getAllTriggersFired() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(trigger.getAllTriggersFired());
  EXPECT_EQ(trigger.GetNumTrigs(), 3);
  std::vector<unsigned char> levels(6);
  std::vector<double> times(6);
  ASSERT_EQ(sim.get_levels(board, levels.data(), times.data(), 6), 6);
  EXPECT_EQ(levels, (std::vector<unsigned char>{0, 0xFF, 0, 0xFF, 0, 0xFF}));
  // Each pulse lasts its width less 0.7 ms; pulses are delay x 10 + 1 tenths
  // of a millisecond apart (library time).
  for (int p = 0; p < 3; ++p) EXPECT_GE(times[2 * p + 1] - times[2 * p], 4.3 - 0.05);
  // From the end of pulse p to the start of the next: a delay of 20 gives 20 x 10 + 1 = 201
  // tenths, 20.1 ms. Only lower bounds are checked, since a busy machine can stretch a wait.
  for (int p = 0; p < 2; ++p) EXPECT_GE(times[2 * p + 2] - times[2 * p + 1], 20.1 - 0.05);
}

TEST_F(TriggerBoardTest, UnlimitedSeriesFiresUntilFinishedAndEarlyFinishIsNotAllFired) {
  sim.add_device(1, 0x11FF, 0x11FF, 0x0100);
  auto boards = Boards();
  {
    DeviceTrigger trigger(0, boards.get());
    // A count of 0 means no limit, so the check after the loop can only ask for at least five
    // pulses.
    trigger.forceExternalTrigger(0, 0, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (trigger.GetNumTrigs() < 5 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(trigger.GetNumTrigs(), 5);
    // A new series ends the running one first.
    trigger.forceExternalTrigger(2, 0, 0);
    const auto again = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!trigger.getAllTriggersFired() && std::chrono::steady_clock::now() < again)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The count starts again with each series: 2 here, not added to the five or more before.
    EXPECT_EQ(trigger.GetNumTrigs(), 2);
  }
  // A finish during the wait between pulses ends the series early.
  KelvoUtility::SetTimeScale(1.0);
  // At the fixture's scale of 0.001 the 1 s gap would last about 1 ms, as long as one polling
  // sleep, and the second pulse could fire before StopSeries(). In real time the stop lands well
  // inside the gap.
  DeviceTrigger trigger(0, boards.get());
  trigger.forceExternalTrigger(3, 1000, 1);  // 100 ms, then 1 s between pulses
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (trigger.GetNumTrigs() < 1 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  trigger.StopSeries();
  EXPECT_FALSE(trigger.getAllTriggersFired());
  EXPECT_EQ(trigger.GetNumTrigs(), 1);
}

}  // namespace
