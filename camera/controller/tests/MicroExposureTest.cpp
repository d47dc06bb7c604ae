// The exposure ring, delay, mode and trigger registers of the engine FPGA,
// against simulated USB cameras and the simulated PCI card's head.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AcqTimings.h"
#include "ControllerFixture.h"
#include "ControllerUnderTest.h"
#include "EngineRequests.h"
#include "FPGAExposureRegister.h"
#include "KelvoPaths.h"
#include "KelvoTestFiles.h"
#include "SimPciDriver.h"
#include "SlotState.h"
#include "UsbTestFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
// The same clock and shift values go to the controller and to the reference register the Mirela
// test builds, so the two can be compared byte for byte.
constexpr float kClock = 10.0f;
constexpr float kShift = 16e-6f;

// Fixture for rings sent to a simulated camera. A test adds its device, builds a controller on
// slot 0, clears the records so that traffic from construction is not counted, and then compares
// the recorded writes or the bytes the head holds.
class ExposureTest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    dir = KelvoTest::UniqueDir("exposure");
    ini = dir + "/detector.ini";
    ASSERT_TRUE(KelvoTest::WriteFile(ini, "[System]\n"));
  }
  // The slot status is a global that one test sets to acquiring. Left that way, it would make the
  // trigger enable fail in whichever test ran next.
  void TearDown() override {
    mMicroStatus[0] = kSlotNotInitialised;
    UsbTest::TearDown();
  }
  // The leading :: is needed because this member hides the free function of the same name.
  std::vector<Bytes> EngineWrites() { return ::EngineWrites(Records()); }
  // The engine registers written (first byte of each write) since the
  // records were cleared.
  std::vector<int> Registers() {
    // Order and repeats are kept, so an exact comparison also catches a register written twice or
    // out of turn.
    std::vector<int> out;
    for (const Bytes& w : EngineWrites()) out.push_back(w[0]);
    return out;
  }
  unsigned int Ring(ControllerUnderTest& micro, std::vector<float> ring, int mode = 1, bool overlapped = false,
                    int hardwareMode = 0, bool fast = true) {
    // One element more than the ring, filled with -1: an untouched last element shows that the
    // controller wrote no adjusted exposure past the ring. The vector must be refilled on each
    // call, or values from an earlier ring could pass for new ones.
    actual.assign(ring.size() + 1, -1.0f);
    return micro.DoExposureTimeRegWrite(mode, static_cast<int>(ring.size()), ring.data(), actual.data(), &lowest,
                                        &highest, kClock, kShift, overlapped, hardwareMode, fast);
  }

  std::string dir, ini;
  std::vector<float> actual;
  float lowest = -1, highest = -1;
};

// The first ring sends the arm latch (0x3C), the mode byte (0xF9), four images (0xF4 to 0xF7) and
// 0xF9 again to enable the trigger. The controller keeps backups of the images it sent, so an
// equal ring skips those four and leaves 0x3C, 0xF9, 0xF9.
TEST_F(ExposureTest, TheSameRingAgainWritesOnlyTheModeByteAndTheTriggerEnable) {
  sim.add_device(1, kVendor, 0x11, 0x0100);
  ControllerUnderTest micro(ini, 0);
  sim.clear_records();
  ASSERT_EQ(Ring(micro, {0.01f, 0.01f}), 20002u);
  EXPECT_EQ(Registers(), (std::vector<int>{0x3C, 0xF9, 0xF4, 0xF5, 0xF6, 0xF7, 0xF9}));
  // Both limits start at -1 in the fixture, so positive values show that the call filled them in.
  EXPECT_GT(highest, lowest);
  EXPECT_GT(lowest, 0.0f);
  sim.clear_records();
  ASSERT_EQ(Ring(micro, {0.01f, 0.01f}), 20002u);
  EXPECT_EQ(Registers(), (std::vector<int>{0x3C, 0xF9, 0xF9}));
  // A new exposure sends the exposure value image only.
  sim.clear_records();
  ASSERT_EQ(Ring(micro, {0.01f, 0.011f}), 20002u);
  const std::vector<int> registers = Registers();
  EXPECT_NE(std::find(registers.begin(), registers.end(), 0xF7), registers.end());
  EXPECT_EQ(std::find(registers.begin(), registers.end(), 0xF6), registers.end());
}

TEST_F(ExposureTest, AnExposureBelowTheMinimumIsRaisedToIt) {
  sim.add_device(1, kVendor, 0x11, 0x0100);
  ControllerUnderTest micro(ini, 0);
  // The minimum lies between the two exposures: 0.0001 s is raised to 0.005 s while 0.02 s passes
  // through, so the limit applies to each exposure and not to the ring as a whole.
  micro.SetMinimumExposure(0.005f);
  ASSERT_EQ(Ring(micro, {0.0001f, 0.02f}), 20002u);
  EXPECT_NEAR(actual[0], 0.005f, 0.0001f);
  EXPECT_NEAR(actual[1], 0.02f, 0.0001f);
  EXPECT_EQ(actual[2], -1.0f) << "nothing written past the ring";
}

TEST_F(ExposureTest, ModeByteAndTriggerEnableFollowModeOverlapAndTriggerMode) {
  struct Case {
    int mode;
    bool overlapped;
    unsigned char trigger;
    int modeByte, enabled;
  };
  // Enabling clears one bit of the mode byte: bit 2 for trigger mode 10 (0xCF to 0xCB), bit 3 for
  // the other trigger modes listed (0xCF to 0xC7). Mode 3 sends 0x83 with both bits already clear,
  // so its two writes are equal. Overlap clears bit 6 in mode 2: 0xCD becomes 0x8D.
  const Case cases[] = {
      {1, false, 0, 0xCF, 0xC7},  {1, false, 10, 0xCF, 0xCB}, {1, false, 7, 0xCF, 0xC7},
      {2, true, 0, 0x8D, 0x85},   {2, true, 10, 0x8D, 0x89},  {2, false, 1, 0xCD, 0xC5},
      {3, false, 0, 0x83, 0x83},  {3, true, 10, 0x83, 0x83},  {0, true, 11, 0x8C, 0x84},
  };
  const int camera = sim.add_device(1, kVendor, 0x11, 0x0100);
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " trigger " + std::to_string(c.trigger));
    // A new controller for each case, so no trigger mode or image backup carries over from the
    // case before.
    ControllerUnderTest micro(ini, 0);
    micro.SetTriggerMode(c.trigger);
    sim.clear_records();
    ASSERT_EQ(Ring(micro, {0.01f}, c.mode, c.overlapped), 20002u);
    std::vector<int> mode;
    for (const Bytes& w : EngineWrites())
      if (w[0] == 0xF9) mode.push_back(w.size() == 2 ? w[1] : -1);
    // A USB camera takes the mode byte as a plain register write.
    EXPECT_EQ(mode, (std::vector<int>{c.modeByte, c.enabled}));
    unsigned char held = 0;
    // The register must end up with the enabled value, not the mode byte: the order of the two
    // writes matters, as the second replaces the first.
    sim.get_i2c_register(camera, 0, kEngine, 0xF9, &held, 1);
    EXPECT_EQ(held, c.enabled);
  }
}

TEST_F(ExposureTest, AMirelaRingIsSentWithItsLastExposureFirst) {
  const int camera = sim.add_device(1, kVendor, 0x0E, 0x0100);
  ControllerUnderTest micro(ini, 0);
  std::vector<float> ring = {0.01f, 0.02f, 0.03f};
  ASSERT_EQ(Ring(micro, ring), 20002u);
  std::vector<float> adjusted(3);
  // Builds the expected bytes independently of the controller, from the same ring, clock and
  // shift.
  TFPGAExposureRegister reference(1, 3, ring.data(), adjusted.data(), kClock, kShift, 0.0f, false, true, 1e-6f, 0.0f);
  Bytes image(66, 0);
  reference.GetExposureValuesForReg(image.data());
  // Byte 0 of the image is skipped; after it each exposure takes four bytes, at offsets 1, 5 and
  // 9.
  const Bytes e0(image.begin() + 1, image.begin() + 5), e1(image.begin() + 5, image.begin() + 9),
      e2(image.begin() + 9, image.begin() + 13);
  // If two exposures encoded alike, a wrong order could go unnoticed.
  ASSERT_NE(e0, e1);
  // The ring 0.01, 0.02, 0.03 must therefore be held as 0.03, 0.01, 0.02: the last exposure moves
  // to the front and the others keep their order.
  Bytes expected = e2;
  expected.insert(expected.end(), e0.begin(), e0.end());
  expected.insert(expected.end(), e1.begin(), e1.end());
  Bytes held(12);
  sim.get_i2c_register(camera, 0, kEngine, 0xF7, held.data(), 12);
  EXPECT_EQ(held, expected);
}

TEST_F(ExposureTest, BadRingsAreRefusedBeforeAnyTraffic) {
  sim.add_device(1, kVendor, 0x11, 0x0100);
  ControllerUnderTest micro(ini, 0);
  // Seventeen is one more than the controller accepts. A bad count gives 20066, a missing ring
  // 20068 and a missing output array 20069. The two limit pointers are optional: the accepted call
  // at the end passes null for both.
  std::vector<float> ring(17, 0.01f), out(17);
  sim.clear_records();
  EXPECT_EQ(micro.DoExposureTimeRegWrite(1, 17, ring.data(), out.data(), nullptr, nullptr, kClock, kShift, false, 0,
                                         true),
            20066u);
  EXPECT_EQ(micro.DoExposureTimeRegWrite(1, 0, ring.data(), out.data(), nullptr, nullptr, kClock, kShift, false, 0,
                                         true),
            20066u);
  EXPECT_EQ(micro.DoExposureTimeRegWrite(1, 2, nullptr, out.data(), nullptr, nullptr, kClock, kShift, false, 0, true),
            20068u);
  EXPECT_EQ(micro.DoExposureTimeRegWrite(1, 2, ring.data(), nullptr, nullptr, nullptr, kClock, kShift, false, 0, true),
            20069u);
  // This check has to come before the sixteen-exposure call, which does write to the engine.
  EXPECT_TRUE(EngineWrites().empty());
  EXPECT_EQ(micro.DoExposureTimeRegWrite(1, 16, ring.data(), out.data(), nullptr, nullptr, kClock, kShift, false, 0,
                                         true),
            20002u)
      << "sixteen exposures fill the backups exactly";
}

TEST_F(ExposureTest, AFailedWriteStopsTheRestAndKeepsTheBackups) {
  const int camera = sim.add_device(1, kVendor, 0x11, 0x0100);
  ControllerUnderTest micro(ini, 0);
  // Refuses a single write, so the second ring meets a working engine without any reset. The
  // refused write is still recorded, which is why 0x3C appears alone after the failure.
  sim.set_i2c_nak(camera, 0, kEngine, 1);
  sim.clear_records();
  EXPECT_EQ(Ring(micro, {0.01f}), 20081u);
  EXPECT_EQ(Registers(), (std::vector<int>{0x3C}));
  sim.clear_records();
  EXPECT_EQ(Ring(micro, {0.01f}), 20002u);
  // The full sequence goes out although the ring is unchanged: a ring that failed must not count
  // as the one the engine holds, or its images would be skipped here.
  EXPECT_EQ(Registers(), (std::vector<int>{0x3C, 0xF9, 0xF4, 0xF5, 0xF6, 0xF7, 0xF9}));
}

TEST_F(ExposureTest, TheTriggerCannotBeEnabledDuringAnAcquisitionInMostTriggerModes) {
  sim.add_device(1, kVendor, 0x11, 0x0100);
  ControllerUnderTest micro(ini, 0);
  // Set only after the controller exists. The mode byte and images still go out during an
  // acquisition; it is the final enable that is refused, so the call returns 20001 and the second
  // 0xF9 is absent.
  mMicroStatus[0] = kSlotAcquiring;
  sim.clear_records();
  EXPECT_EQ(Ring(micro, {0.01f}), 20001u);
  EXPECT_EQ(Registers(), (std::vector<int>{0xF9, 0xF4, 0xF5, 0xF6, 0xF7})) << "no arm latch while acquiring";
  sim.clear_records();
  // Trigger mode 10 may be enabled while acquiring, so the same ring now completes and ends with
  // 0xF9.
  micro.SetTriggerMode(10);
  EXPECT_EQ(Ring(micro, {0.01f}), 20002u);
  EXPECT_EQ(Registers(), (std::vector<int>{0xF9, 0xF4, 0xF5, 0xF6, 0xF7, 0xF9})) << "the refused ring was not kept";
}

TEST_F(ExposureTest, TheMinimumExternalExposureGoesWithTheFastContinuousMode) {
  sim.add_device(1, kVendor, 0x11, 0x0100);
  ControllerUnderTest micro(ini, 0);
  micro.SetMinimumExternalExposure(0.001f);
  sim.clear_records();
  ASSERT_EQ(Ring(micro, {0.01f}, 2, false, 4), 20002u);
  const std::vector<Bytes> writes = EngineWrites();
  // Guards the index below. The write to 0xF3 comes second, ahead of the images, and carries two
  // value bytes after the register number.
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[1].size(), 3u);
  EXPECT_EQ(writes[1][0], 0xF3);
  sim.clear_records();
  // The minimum is still set on the controller; changing the hardware mode from 4 to 1 is enough
  // to keep 0xF3 from being written.
  ASSERT_EQ(Ring(micro, {0.01f}, 2, false, 1), 20002u);
  for (const Bytes& w : EngineWrites()) EXPECT_NE(w[0], 0xF3);
}

TEST_F(ExposureTest, TheDelaysStartFromTheControllersTimingRecord) {
  const int camera = sim.add_device(1, kVendor, 0x11, 0x0100);
  ControllerUnderTest micro(ini, 0);
  ASSERT_EQ(Ring(micro, {0.01f}), 20002u);
  // Reads the delay register after a ring sent without a timing record, as the baseline. The
  // second ring has the same exposure, so a difference can only come from the accumulate cycle of
  // 0.5 s.
  Bytes without(5);
  sim.get_i2c_register(camera, 0, kEngine, 0xF5, without.data(), 5);
  micro.mp_acqTimes.reset(new AcqTimes);
  (*micro.mp_acqTimes)[AcqTimes::AccumulateCycle] = 0.5f;
  ASSERT_EQ(Ring(micro, {0.01f}), 20002u);
  Bytes with(5);
  sim.get_i2c_register(camera, 0, kEngine, 0xF5, with.data(), 5);
  EXPECT_NE(with, without);
}

TEST_F(ExposureTest, AMirelaEngineFromVersionFourPointFourTakesTheShorterDelayBase) {
  const int camera = sim.add_device(1, kVendor, 0x0E, 0x0100);
  // Delay values of a one-exposure ring in mode 2 for an engine version.
  auto delays = [&](uint8_t major, uint8_t minor) {
    // The version goes into the engine, major in 0x00 and minor in 0xFF, before the controller is
    // built, so it is in place whenever the controller reads it.
    sim.set_i2c_register(camera, 0, kEngine, 0x00, &major, 1);
    sim.set_i2c_register(camera, 0, kEngine, 0xFF, &minor, 1);
    ControllerUnderTest micro(ini, 0);
    micro.mp_acqTimes.reset(new AcqTimes);
    (*micro.mp_acqTimes)[AcqTimes::AccumulateCycle] = 0.25f;
    EXPECT_EQ(Ring(micro, {0.01f}, 2, false), 20002u);
    Bytes held(4);
    sim.get_i2c_register(camera, 0, kEngine, 0xF5, held.data(), 4);
    return held;
  };
  const Bytes older = delays(4, 3), newer = delays(4, 4);
  EXPECT_NE(older, newer);
  // These two rule out a comparison of the minor number alone: 5.0 counts as newer although 0 is
  // below 4, and 3.9 as older although 9 is above it.
  EXPECT_EQ(delays(5, 0), newer);
  EXPECT_EQ(delays(3, 9), older);
}

TEST_F(ExposureTest, SoftTriggerAndObixStatusOverUSB) {
  const int camera = sim.add_device(1, kVendor, 0x08, 0x0100);  // Ostrel
  ControllerUnderTest micro(ini, 0);
  EXPECT_EQ(micro.SendSoftTrigger(), 20002u);
  unsigned char value = 0;
  sim.get_i2c_register(camera, 0, kEngine, 0x7F, &value, 1);
  EXPECT_EQ(value, 1);

  struct Case {
    unsigned char flags;
    unsigned int fire;
    int enable;
  };
  // Bit 0 of register 0xC8 selects the fire status, 3 when set and 4 when clear. The trigger reads
  // as disabled when bits 1 and 2 are both set: 0x06 gives 0, but 0x02 alone still gives 1.
  for (const Case& c : {Case{0x00, 4, 1}, Case{0x01, 3, 1}, Case{0x06, 4, 0}, Case{0x07, 3, 0}, Case{0x02, 4, 1}}) {
    sim.set_i2c_register(camera, 0, kEngine, 0xC8, &c.flags, 1);
    unsigned int fire = 99;
    int enable = 99;
    EXPECT_EQ(micro.GetObixFireStatus(&fire), 20002u);
    EXPECT_EQ(micro.GetObixTriggerEnableStatus(&enable), 20002u);
    EXPECT_EQ(fire, c.fire) << int(c.flags);
    EXPECT_EQ(enable, c.enable) << int(c.flags);
  }
  // Two failures, one for each status read that follows. The null pointer call after them gets a
  // different code, 20066.
  sim.inject_error(camera, USBSIM_OP_CONTROL, 0xB0, USBSIM_EIO, 2);
  unsigned int fire = 0;
  int enable = 0;
  EXPECT_EQ(micro.GetObixFireStatus(&fire), 20001u);
  EXPECT_EQ(micro.GetObixTriggerEnableStatus(&enable), 20001u);
  EXPECT_EQ(micro.GetObixFireStatus(nullptr), 20066u);
  EXPECT_EQ(micro.DeleteSoftTriggerClassIfExists(), 20002u);
}

TEST_F(ExposureTest, OtherHeadsReportNoFire) {
  sim.add_device(1, kVendor, 0x0D, 0x0100);
  ControllerUnderTest micro(ini, 0);
  sim.clear_records();
  // Starts at a value the call cannot leave by accident, so the 0 below was really written. The
  // answer comes without any control transfer to the head.
  unsigned int fire = 99;
  EXPECT_EQ(micro.GetObixFireStatus(&fire), 20002u);
  EXPECT_EQ(fire, 0u);
  EXPECT_TRUE(Records(USBSIM_OP_CONTROL).empty());
}

// ---- A PCI card: the fast instruction tells the card how many writes follow ----

class ExposurePciTest : public ExposureTest {
 protected:
  std::unique_ptr<ControllerUnderTest> Open(pcisim::SimCard*& card) {
    card = &StartPciCard(world);
    return OpenPciController(ini);
  }
  // A member, so the simulated card outlives the controller a test holds in a local variable.
  pcisim::SimPciWorld world;
};

TEST_F(ExposurePciTest, TheModeByteCountsTheRegisterWritesThatFollow) {
  pcisim::SimCard* card = nullptr;
  auto micro = Open(card);
  ASSERT_EQ(Ring(*micro, {0.01f, 0.02f}), 20002u);
  std::vector<uint32_t> modeCodes;
  // Keeps the instruction code of each write to 0xF9 on the engine. Code 45 goes with a mode byte
  // that has images behind it; 27 is used when none follow, as for the enable here and the mode
  // byte of the repeated ring below.
  for (const auto& in : card->Executed())
    if (in.p1 == kEngine && in.p2 == 0xF9) modeCodes.push_back(in.code);
  EXPECT_EQ(modeCodes, (std::vector<uint32_t>{45, 27})) << "four images follow, then the trigger enable";
  unsigned char held = 0;
  card->head.Device(kEngine).Load(0xF9, &held, 1);
  EXPECT_EQ(held, 0xC7);

  // The card's list keeps growing, so the repeated ring is judged from this position on.
  const size_t from = card->Executed().size();
  ASSERT_EQ(Ring(*micro, {0.01f, 0.02f}), 20002u);
  const auto executed = card->Executed();
  std::vector<uint32_t> codes;
  for (size_t i = from; i < executed.size(); ++i) codes.push_back(executed[i].code);
  EXPECT_EQ(codes, (std::vector<uint32_t>{27, 27, 27})) << "arm latch, mode byte, trigger enable";

  EXPECT_EQ(micro->SendSoftTrigger(), 20002u);
  const auto last = card->Executed().back();
  EXPECT_EQ(last.code, 41u);
  EXPECT_EQ(last.p1, kEngine);
  EXPECT_EQ(last.p2, 0x7Fu);
  EXPECT_EQ(last.p3, 1u);
}

TEST_F(ExposurePciTest, PhotonCountingIsHandedToTheTransportUnchanged) {
  pcisim::SimCard* card = nullptr;
  auto micro = Open(card);
  // Only the first two arguments are checked on the card.
  EXPECT_EQ(micro->SetPhotonCounting(1, 300, 9), 20002u);
  EXPECT_EQ(card->photon[0], 1u);
  EXPECT_EQ(card->photon[1], 300u);
  // Makes the card refuse this request, to show that the controller returns the transport's code
  // and does not replace it with one of its own.
  card->refused.insert(0x40086C2F);
  EXPECT_EQ(micro->SetPhotonCounting(0, 0, 0), 20017u) << "the transport's own answer";
}

}  // namespace
