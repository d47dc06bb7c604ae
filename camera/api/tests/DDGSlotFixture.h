// What the delay-generator routine tests share: USB gated cameras (product
// 15) brought up in slots over the simulated cameras, each with a delay-
// generator control installed as initialisation installs it, the slot's
// gating settings arranged directly in its AcqData, and the packets the
// camera's delay-generator mailbox received read back from the simulated
// camera's I2C records.
#ifndef KELVO_API_TESTS_DDGSLOTFIXTURE_H
#define KELVO_API_TESTS_DDGSLOTFIXTURE_H

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "AcqData.h"
#include "DDGControlInterface.h"
#include "InitialisedSlotFixture.h"

class DDGSlotTest : public InitialisedSlotTest {
 protected:
  static constexpr int kUsbGated = 15;
  static constexpr unsigned kEngineFPGA = 0x70;
  static constexpr uint8_t kMailboxTxData = 0xDC;
  static constexpr uint8_t kMailboxAlarm = 0xDF;
  static constexpr uint8_t kMailboxRxCount = 0xE3;

  // The slot's own delay-generator control (the bring-up's) comes back
  // before the slots are shut down, so ShutDown deletes it; one that no
  // ShutDown will see (a later bring-up replaced it, or the test shut the
  // slot down itself) goes here.
  void TearDown() override {
    for (int s = 0; s < kMaxCameraSlots; ++s) {
      if (!mReplaced[s]) continue;
      const bool up = std::find(initialised.begin(), initialised.end(), s) != initialised.end();
      if (up && gDDGControlInterface[s] == mInstalled[s]) {
        gDDGControlInterface[s] = mOwn[s];
      } else {
        delete mOwn[s];
      }
    }
    InitialisedSlotTest::TearDown();
  }

  // Puts control (the test's, or none) in place of the slot's
  // delay-generator control for the rest of the test.
  void UseControl(int slot, IDDGControlInterface* control) {
    if (!mReplaced[slot]) {
      mOwn[slot] = gDDGControlInterface[slot];
      mReplaced[slot] = true;
    }
    gDDGControlInterface[slot] = control;
    mInstalled[slot] = control;
  }

  // A USB gated camera brought up in each of the first count slots, the
  // first current; the mailbox answers every packet as done.
  void BringUpGatedSlots(int count) {
    for (int s = 0; s < count; ++s) {
      simcam::TSimulatedUsbCamera& camera = PlugUsb(kUsbGated);
      ASSERT_TRUE(camera.Ready());
      MailboxAnswersDone(camera);
    }
    for (int s = count - 1; s >= 0; --s) ASSERT_EQ(BringUp(s), STATUS_SUCCESS);
  }

  static AcqData& Acq(int slot = 0) { return *Acquisition[slot]; }

  // A kinetic series of frames frames, externally triggered with
  // integrate-on-chip on actual trigger 1, gate mode 5 and a constant delay
  // step of step ps over a gate of delay and width: the set-up whose gate
  // follows each frame.
  static void SteppedSeries(int slot, int frames, uint64_t delay, uint64_t width, double step) {
    AcqData& acq = Acq(slot);
    acq.mode = 3;
    acq.number_in_series = frames;
    acq.trigger_source = 1;
    acq.DumpMode = 0;
    TICCDConfiguration& config = acq.mICCDConfiguration;
    config.GetGater().SetMode(TGaterSetting::TGateMode(5));
    config.GetGater().GetTime().delay.SetU64TimePS(delay);
    config.GetGater().GetTime().width.SetU64TimePS(width);
    config.GetIOC().SetEnabled(true);
    config.GetIOC().SetActualTrigger(1);
    config.GetDelayStep().SetCoefficients(TDDGStepSetting::Constant, step, 0);
    config.GetDelayStep().SetMode(step != 0 ? TDDGStepSetting::Constant : TDDGStepSetting::NoStep);
    config.GetWidthStep().SetMode(TDDGStepSetting::NoStep);
  }

  // The packets written into the mailbox of camera (index of plugging),
  // each as its text with the closing carriage return.
  std::vector<std::string> MailboxPackets(std::size_t camera) {
    std::vector<std::string> packets;
    for (const usbsim_record& r : usb[camera]->Records(USBSIM_OP_CONTROL)) {
      if (r.device != usb[camera]->Device()) continue;
      for (const TI2CWrite& write : I2CWrites({r})) {
        if (write.device == kEngineFPGA && write.bytes.size() > 1 && write.bytes[0] == kMailboxTxData)
          packets.emplace_back(write.bytes.begin() + 1, write.bytes.end());
      }
    }
    return packets;
  }
  // The replies read from the mailbox of camera: each read selects the
  // reply's length register first.
  std::size_t ReplyReads(std::size_t camera) {
    std::size_t reads = 0;
    for (const usbsim_record& r : usb[camera]->Records(USBSIM_OP_CONTROL)) {
      if (r.device != usb[camera]->Device()) continue;
      for (const TI2CWrite& write : I2CWrites({r}))
        if (write.device == kEngineFPGA && write.bytes == std::vector<unsigned char>{kMailboxRxCount}) ++reads;
    }
    return reads;
  }
  void ForgetRecords() {
    usb.front()->Sim().clear_records();
    for (auto& camera : usb) MailboxAnswersDone(*camera);
  }
  // The plain register model of the simulated engine stores a packet burst
  // over the registers after the data register, the alarm among them: the
  // alarm's next reads answer done whatever a packet wrote there.
  static void MailboxAnswersDone(simcam::TSimulatedUsbCamera& camera) {
    const std::vector<unsigned char> done(64, 0x02);
    ASSERT_EQ(camera.Sim().queue_i2c_readings(camera.Device(), 0, kEngineFPGA, kMailboxAlarm, done.data(),
                                              static_cast<unsigned>(done.size())),
              0);
  }
 private:
  IDDGControlInterface* mOwn[kMaxCameraSlots] = {};
  IDDGControlInterface* mInstalled[kMaxCameraSlots] = {};
  bool mReplaced[kMaxCameraSlots] = {};
};

#endif
