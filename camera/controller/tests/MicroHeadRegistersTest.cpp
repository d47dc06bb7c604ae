// Single engine-FPGA settings kept by the controller: sent once while they
// stay the same, read back where the register answers, against a simulated
// USB camera.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AcqData.h"
#include "ControllerUnderTest.h"
#include "EngineRequests.h"
#include "KelvoLog.h"
#include "KelvoPaths.h"
#include "KelvoTestFiles.h"
#include "UsbTestFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Every test starts with one simulated camera of product 0x11 and a settings file holding only a
// bare [System] section. The controller is left to each test because it brings its own caches: a
// second ControllerUnderTest on the same camera sends its first setting again.
class HeadRegistersTest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    dir = KelvoTest::UniqueDir("head_registers");
    ini = dir + "/detector.ini";
    ASSERT_TRUE(KelvoTest::WriteFile(ini, "[System]\n"));
    camera = sim.add_device(1, kVendor, 0x11, 0x0100);
  }
  // Engine transfers since the records were cleared: 'W' writes with their
  // bytes, 'R' burst reads with their length.
  std::vector<std::pair<char, Bytes>> Transfers() {
    std::vector<std::pair<char, Bytes>> out;
    for (const usbsim_record& r : Records(USBSIM_OP_CONTROL)) {
      if (r.request != 0xB1 || r.index != kEngine) continue;
      // Bit 7 of a USB request type gives the direction; clear means host to device, so the data
      // is what was written. A record keeps at most USBSIM_RECORD_DATA bytes, hence the min.
      if ((r.request_type & 0x80) == 0)
        out.emplace_back('W', Bytes(r.data, r.data + std::min(r.length, USBSIM_RECORD_DATA)));
      else
        out.emplace_back('R', Bytes{static_cast<uint8_t>(r.length)});
    }
    return out;
  }
  Bytes Register(uint8_t reg, unsigned length) {
    Bytes out(length);
    sim.get_i2c_register(camera, 0, kEngine, reg, out.data(), length);
    return out;
  }

  std::string dir, ini;
  int camera = 0;
};

TEST_F(HeadRegistersTest, AnUnchangedImageSizeIsWrittenAndReadBackOnce) {
  ControllerUnderTest micro(ini, 0);
  // Whatever the constructor sent is dropped, leaving only the setter's transfers to compare.
  sim.clear_records();
  EXPECT_EQ(micro.writeImageSizeToFPGA(512, 512), 20002u);
  EXPECT_EQ(micro.writeImageSizeToFPGA(512, 512), 20002u);
  // Two calls leave one write and one read of 4 bytes. The write starts with the register number,
  // and 512 is 0x0200, sent low byte first as 00 02 for both sizes.
  const std::vector<std::pair<char, Bytes>> expected = {{'W', {0xF2, 0x00, 0x02, 0x00, 0x02}}, {'R', {4}}};
  EXPECT_EQ(Transfers(), expected);
  EXPECT_EQ(Register(0xF2, 4), (Bytes{0x00, 0x02, 0x00, 0x02}));
  // A first write of 0 x 0 is sent too: the cache starts where no size is.
  ControllerUnderTest fresh(ini, 0);
  sim.clear_records();
  EXPECT_EQ(fresh.writeImageSizeToFPGA(0, 0), 20002u);
  EXPECT_EQ(Transfers().size(), 2u);
  EXPECT_EQ(Register(0xF2, 4), (Bytes{0, 0, 0, 0}));
}

TEST_F(HeadRegistersTest, AnImageSizeReadBackThatDiffersIsWrittenAgain) {
  ControllerUnderTest micro(ini, 0);
  // The simulator now answers register 0xF2 with something other than what was written, which the
  // controller reports as 20080.
  sim.set_readback_mismatch(camera, 0, kEngine, 0xF2, 1);
  EXPECT_EQ(micro.writeImageSizeToFPGA(1024, 256), 20080u);
  sim.set_readback_mismatch(camera, 0, kEngine, 0xF2, 0);
  sim.clear_records();
  // A size that failed its check must not count as sent, so the same values cause a second write
  // and read.
  EXPECT_EQ(micro.writeImageSizeToFPGA(1024, 256), 20002u);
  EXPECT_EQ(Transfers().size(), 2u);
  sim.inject_error(camera, USBSIM_OP_CONTROL, 0xB1, USBSIM_EIO, 1);
  // 8 x 8 is a new size on purpose: 1024 x 256 is remembered by now and would be answered without
  // meeting the injected error.
  EXPECT_NE(micro.writeImageSizeToFPGA(8, 8), 20002u) << "a failed write";
}

TEST_F(HeadRegistersTest, ADamageThresholdIsConfirmedByItsReadBack) {
  ControllerUnderTest micro(ini, 0);
  sim.set_readback_mismatch(camera, 0, kEngine, 0xC7, 1);
  sim.clear_records();
  EXPECT_EQ(micro.writeDamageWarningThresholdToFPGA(0x1234), 20080u);
  // 0x1234 goes low byte first as 34 12. Unlike the image size, the read needs a write of the bare
  // register number before it, which selects what the 2-byte read returns.
  const std::vector<std::pair<char, Bytes>> once = {{'W', {0xC7, 0x34, 0x12}}, {'W', {0xC7}}, {'R', {2}}};
  EXPECT_EQ(Transfers(), once);
  sim.set_readback_mismatch(camera, 0, kEngine, 0xC7, 0);
  sim.clear_records();
  EXPECT_EQ(micro.writeDamageWarningThresholdToFPGA(0x1234), 20002u) << "written again after the mismatch";
  EXPECT_EQ(Transfers(), once);
  sim.clear_records();
  EXPECT_EQ(micro.writeDamageWarningThresholdToFPGA(0x1234), 20002u);
  EXPECT_TRUE(Transfers().empty());
  EXPECT_EQ(Register(0xC7, 2), (Bytes{0x34, 0x12}));
  EXPECT_EQ(micro.writeDamageWarningThresholdToFPGA(0), 20002u) << "threshold 0 is a change";
  EXPECT_EQ(Register(0xC7, 2), (Bytes{0, 0}));
  sim.set_i2c_nak(camera, 0, kEngine, 1);
  // The refusal gives 20081, so a caller can tell it from the 20080 of a read back that differs.
  EXPECT_EQ(micro.writeDamageWarningThresholdToFPGA(7), 20081u) << "a refused write answers its own status";
}

TEST_F(HeadRegistersTest, AmplifierTypeAndADCSelectionAreSentOncePerValue) {
  ControllerUnderTest micro(ini, 0);
  sim.clear_records();
  EXPECT_EQ(micro.writeAmplifierTypeToFPGA(0), 20002u);
  EXPECT_EQ(micro.writeAmplifierTypeToFPGA(0), 20002u);
  EXPECT_EQ(micro.writeAmplifierTypeToFPGA(1), 20002u);
  // Three calls give two writes and no read: the repeated 0 is skipped, and the change to 1 is
  // sent without a read back.
  const std::vector<std::pair<char, Bytes>> amplifier = {{'W', {0x2E, 0}}, {'W', {0x2E, 1}}};
  EXPECT_EQ(Transfers(), amplifier);

  sim.clear_records();
  unsigned int status = 99;
  micro.GetADCMuxStatus(status);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(micro.WriteADCMuxSelectToFPGA(), 20002u) << "selection 0 goes the first time";
  micro.SetADCMuxStatus(3);
  // Selection 3 is refused with 20066 before any transfer, so the list below holds 0 and 2 only.
  EXPECT_EQ(micro.WriteADCMuxSelectToFPGA(), 20066u);
  micro.SetADCMuxStatus(2);
  EXPECT_EQ(micro.WriteADCMuxSelectToFPGA(), 20002u);
  EXPECT_EQ(micro.WriteADCMuxSelectToFPGA(), 20002u);
  const std::vector<std::pair<char, Bytes>> mux = {{'W', {0x78, 0}}, {'W', {0x78, 2}}};
  EXPECT_EQ(Transfers(), mux);
}

TEST_F(HeadRegistersTest, TheSettingsTraceTheirResults) {
  const std::string log = dir + "/library.log";
  KelvoLog::Initialise(log, KelvoLog::debug);
  ControllerUnderTest micro(ini, 0);
  micro.writeImageSizeToFPGA(4, 4);
  micro.writeAmplifierTypeToFPGA(1);
  micro.SetADCMuxStatus(5);
  micro.WriteADCMuxSelectToFPGA();
  // The text is read while the log is still open, so buffered lines have to reach the file first.
  KelvoLog::Flush();
  const std::string text = KelvoTest::ReadFile(log);
  KelvoLog::Close();
  EXPECT_NE(text.find("Image Size I2C Write ReturnCode[ 20002 ]"), std::string::npos) << text;
  EXPECT_NE(text.find("Output Amplifier Selection I2C Write ReturnCode[ 20002 ]"), std::string::npos);
  EXPECT_NE(text.find("ADC Mux Select I2C Write ReturnCode[ 20066 ]"), std::string::npos);
}

TEST_F(HeadRegistersTest, ApplicationVersionFallsBackOnTheLibrarysOwn) {
  ControllerUnderTest micro(ini, 0);
  unsigned int v[4] = {};
  micro.GetAppVersion(v[0], v[1], v[2], v[3]);
  EXPECT_EQ((std::vector<unsigned int>(v, v + 4)), (std::vector<unsigned int>{2, 102, 30034, 0}));
  micro.SetAppVersion(1, 2, 3, 4);
  micro.GetAppVersion(v[0], v[1], v[2], v[3]);
  EXPECT_EQ((std::vector<unsigned int>(v, v + 4)), (std::vector<unsigned int>{1, 2, 3, 4}));
  EXPECT_EQ(micro.GetEnableAutoHighCapacityGain(), 1);
  micro.SetEnableAutoHighCapacityGain(0);
  EXPECT_EQ(micro.GetEnableAutoHighCapacityGain(), 0);
}

TEST_F(HeadRegistersTest, DDGLiteSettingsAreWrittenOnlyToAHeadThatCarriesIt) {
  // Removes the 0x11 camera of SetUp so that slot 0 finds the ICCD. The handle in camera is not
  // renewed, so the test looks at transfers and leaves Register alone.
  sim.reset();
  sim.add_device(1, kVendor, 0x09, 0x0100);  // USB ICCD
  ControllerUnderTest micro(ini, 0);
  AcqData acq;
  acq.mDDGLiteSettings.SetGlobalControlByte(0x81);
  acq.mDDGLiteSettings.SetControlByte(1, 0x03);
  acq.mDDGLiteSettings.SetPulsesPerExposure(2, 260);
  // The letter in the second text decides: with C1 nothing is sent, with D1 everything is, and
  // both calls answer 0.
  micro.SetHeadTexts("USB ICCD", "C1");
  sim.clear_records();
  EXPECT_EQ(micro.WriteDDGLiteSettings(acq), 0);
  EXPECT_TRUE(Transfers().empty()) << "revision C has no DDG Lite";

  micro.SetHeadTexts("USB ICCD", "D1");
  EXPECT_EQ(micro.WriteDDGLiteSettings(acq), 0);
  std::vector<uint8_t> order;
  for (const auto& t : Transfers()) order.push_back(t.second[0]);
  // Each channel's control register follows its four values, and the global control 0xA9 comes
  // last, so nothing is enabled while its values are still changing.
  const std::vector<uint8_t> expected = {0xA9, 0xAA, 0xAF, 0xB4,                    // all off first
                                         0xAB, 0xAC, 0xAD, 0xAE, 0xAA,              // channel A
                                         0xB0, 0xB1, 0xB2, 0xB3, 0xAF,              // channel B
                                         0xB5, 0xB6, 0xB7, 0xB8, 0xB4,              // channel C
                                         0xA9};
  EXPECT_EQ(order, expected);
  const auto transfers = Transfers();
  // After 4 clearing writes and 5 for channel A, channel B takes places 9 to 13 with its control
  // byte last. Place 17 is then 0xB8 of channel C.
  EXPECT_EQ(transfers[13].second, (Bytes{0xAF, 0x03}));
  // Channels count from 0, so 2 is channel C; 260 is 0x0104, sent as four bytes low first: 04 01
  // 00 00.
  EXPECT_EQ(transfers[17].second, (Bytes{0xB8, 0x04, 0x01, 0x00, 0x00}));
  EXPECT_EQ(transfers.back().second, (Bytes{0xA9, 0x81}));
}

}  // namespace
