// The head data store and the sensor compensation store of the real
// controller, over the real USB transport and a simulated camera whose head
// carries the chips: formatting a blank bank, copying the channels' pattern
// files and reading them back as streams and exported files (Python's zlib
// expands the records straight from the simulated chips), and the
// compensation coefficients and switches written to the engine FPGA.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AcqData.h"
#include "AdditionalDataPatternFile.h"
#include "EngineRequests.h"
#include "SlotWithSpeeds.h"
#include "ControllerUnderTest.h"
#include "KelvoTestFiles.h"
#include "SensorCompensation.h"
#include "SlotState.h"
#include "UsbTestFixture.h"

namespace {

constexpr unsigned kFalcorUltra = 0x11, kCarrowXL = 0x16;
// BankImage joins the chips in this order, and the Python script expands the records from that one
// image, so the order is part of the layout.
const uint8_t kChips[4] = {0x52, 0x53, 0x56, 0x57};

// Makes the base class's record writer reachable, so a test can store names as they are, without
// CopyPatternFilesToCamera and its channel files in between.
class StoreController : public ControllerUnderTest {
 public:
  using ControllerUnderTest::ControllerUnderTest;
  using Micro::mp_patternFileCompress;
};

// Takes over the stream and deletes it. A null stream turns into a marker text, so a missing file
// fails the comparison instead of being dereferenced.
std::string StreamText(std::istream* stream) {
  std::unique_ptr<std::istream> owned(stream);
  if (!owned) return "<null>";
  std::ostringstream out;
  out << owned->rdbuf();
  return out.str();
}

// Points global slot 0 at the fixture's own AcqData, with the store enabled, before a test builds
// its controller. The camera is added by each test, because its product and the state of its bank
// differ.
class MicroHeadStoreTest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    dir = KelvoTest::UniqueDir("micro_head_store");
    ini = dir + "/detector.ini";
    ASSERT_TRUE(KelvoTest::WriteFile(ini, "[System]\n"));
    PCICardNum = 0;
    Acquisition[0] = &acq;
    acq.mAdditionalDataEnabled = 1;
  }
  void TearDown() override {
    Acquisition[0] = nullptr;
    UsbTest::TearDown();
  }
  void SetChannel(int channel, const std::string& path) {
    std::strncpy(acq.mADChannels[channel].mCodeFile, path.c_str(), ADChannel::kCodeFileLength - 1);
  }
  std::string BankImage(int camera) {
    std::string image;
    // Each chip gives 64 KiB, so the image is 262144 bytes and the chip at place n of kChips
    // begins at n * 65536.
    std::vector<unsigned char> chip(65536);
    for (uint8_t address : kChips) {
      sim.get_eeprom(camera, address, 0, chip.data(), static_cast<unsigned>(chip.size()));
      image.append(chip.begin(), chip.end());
    }
    return image;
  }

  std::string dir, ini;
  AcqData acq;
};

TEST_F(MicroHeadStoreTest, ABlankBankIsFormattedFilledReadBackAndExported) {
  const int camera = sim.add_device(1, kVendor, kFalcorUltra, 0x0100);
  // Mode 0 leaves the bank blank; the tests that pass 1 find a store ready for use.
  sim.set_head_store(camera, 0);
  StoreController micro(ini, 0);
  // The blank bank keeps the chip list and the device, nothing above.
  EXPECT_FALSE(micro.IsAdditionalDataAvailable());
  // The count starts at 9, so the 0 below shows that the call clears it even when it answers
  // 20991.
  unsigned short major = 0, minor = 0, count = 9;
  // The version read succeeds on a blank bank and hands back 0xFFFF, so its status alone does not
  // tell whether the bank is formatted; IsAdditionalDataAvailable does.
  EXPECT_EQ(micro.GetAdditionalDataVersionInfo(major, minor), 20002u);
  EXPECT_EQ(major, 0xFFFF);
  EXPECT_EQ(micro.GetAdditionalDataPatternFileCount(count), 20991u);
  EXPECT_EQ(count, 0u);

  EXPECT_EQ(micro.InitialiseAdditionalDataHardware(), 20002u);
  EXPECT_TRUE(micro.IsAdditionalDataAvailable());
  EXPECT_EQ(micro.GetAdditionalDataVersionInfo(major, minor), 20002u);
  EXPECT_EQ(major * 256 + minor, 0x0101);
  EXPECT_EQ(sim.head_store_protected(camera), 1) << "the bank is protected again after the writes";

  std::string big;
  // 3000 lines of 14 to 16 characters make at least 42000 bytes. The number stays between 0 and
  // 112 and its sequence repeats after 113 lines, so the text compresses well.
  for (int i = 0; i < 3000; ++i) big += "CLK " + std::to_string(i * 7 % 113) + " H1 H2 R\n";
  ASSERT_TRUE(KelvoTest::WriteFile(dir + "/readout_a.pat", big));
  ASSERT_TRUE(KelvoTest::WriteFile(dir + "/b.txt", "B\n"));
  acq.mNumChannels = 2;
  SetChannel(0, dir + "/readout_a.pat");
  SetChannel(1, dir + "/b.txt");
  EXPECT_EQ(micro.CopyPatternFilesToCamera(acq), 20002u);
  EXPECT_EQ(micro.GetAdditionalDataPatternFileCount(count), 20002u);
  EXPECT_EQ(count, 2u);
  char name[40];
  EXPECT_EQ(micro.GetAdditionalDataPatternFileName(1, name, sizeof name), 20002u);
  EXPECT_STREQ(name, "b.txt");
  // Indexes count from 0, so 2 is one past the last of two files.
  EXPECT_EQ(micro.GetAdditionalDataPatternFileName(2, name, sizeof name), 20089u);
  // The name itself would fit, but a buffer of 32 bytes is refused, while the 40 bytes above are
  // accepted.
  EXPECT_EQ(micro.GetAdditionalDataPatternFileName(0, name, 32), 20089u);

  // Any folder: the key is the name and extension.
  char path[] = "/not/here/readout_a.pat";
  EXPECT_EQ(StreamText(micro.GetPatternFileStreamFromCamera(path)), big);
  // The name after the folder has 33 characters, counting the extension; the answer is a null
  // stream.
  char longName[] = "/x/abcdefghijklmnopqrstuvwxyz012.pat";
  EXPECT_EQ(micro.GetPatternFileStreamFromCamera(longName), nullptr);

  // Python expands the records straight from the simulated chips.
  const std::string image = dir + "/bank.bin", expected = dir + "/expected";
  ASSERT_TRUE(KelvoTest::WriteFile(image, BankImage(camera)));
  ASSERT_TRUE(KelvoTest::WriteFile(expected, big));
  int status = -1;
  // Error output is joined to the normal output, so a Python failure both breaks the comparison
  // and appears in the message.
  const std::string out = KelvoTest::RunCommand(
      std::string(KELVO_PYTHON) + " " + HEAD_STORE_RECORDS + " expand " + image + " " + expected + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  // The file that equals the expected one is reported as same with its size. The other is printed
  // in hex, 42 0a being B and a newline.
  EXPECT_EQ(out, "readout_a.pat " + std::to_string(big.size()) + " same\nb.txt 2 420a\n");

  const std::string exported = KelvoTest::UniqueDir("micro_head_store_export");
  // The caller supplies the closing slash, and exported files get the prefix OCP_ before their
  // stored name.
  EXPECT_EQ(micro.ExportOnCameraPatternFiles((exported + "/").c_str()), 20002u);
  EXPECT_EQ(KelvoTest::ReadFile(exported + "/OCP_readout_a.pat"), big);
  EXPECT_EQ(KelvoTest::ReadFile(exported + "/OCP_b.txt"), "B\n");

  // A second controller builds its chain from the chips alone.
  StoreController again(ini, 0);
  EXPECT_EQ(StreamText(again.GetPatternFileStreamFromCamera(path)), big);

  // A missing channel file stops the copy.
  SetChannel(1, dir + "/gone.txt");
  // The status is the same 20089 that an index past the last file gets, so it does not say by
  // itself which input was wrong.
  EXPECT_EQ(micro.CopyPatternFilesToCamera(acq), 20089u);
}

TEST_F(MicroHeadStoreTest, ExportWritesOnlyPlainNamesInsideTheFolderAndFollowsNoLink) {
  const int camera = sim.add_device(1, kVendor, kFalcorUltra, 0x0100);
  sim.set_head_store(camera, 1);
  StoreController micro(ini, 0);
  ASSERT_TRUE(micro.IsAdditionalDataAvailable());
  const std::string exported = KelvoTest::UniqueDir("micro_head_store_names");
  // With the prefix in front, the stored name sub/x.pat would become OCP_sub/x.pat. The folder is
  // made in advance, so a missing folder cannot be the reason why the file does not appear.
  ASSERT_EQ(::mkdir((exported + "/OCP_sub").c_str(), 0755), 0);
  ASSERT_TRUE(KelvoTest::WriteFile(exported + "/target", "untouched"));
  // The link sits exactly where link.pat would be exported and points at a file whose content is
  // compared afterwards.
  ASSERT_EQ(::symlink((exported + "/target").c_str(), (exported + "/OCP_link.pat").c_str()), 0);
  auto store = [&](const std::string& name, const std::string& content) {
    // The length is passed apart from the characters, so a name holding a zero byte is handed over
    // whole.
    TAdditionalDataArray n(name.data(), static_cast<uint32_t>(name.size()));
    TAdditionalDataArray c(content.data(), static_cast<uint32_t>(content.size()));
    return micro.mp_patternFileCompress->WritePatternFile(n, c);
  };
  ASSERT_EQ(store("link.pat", "through the link"), 0u);
  ASSERT_EQ(store("plain.pat", "plain"), 0u);
  // A link in the way does not fail the export: it answers 20002, and plain.pat is still written.
  EXPECT_EQ(micro.ExportOnCameraPatternFiles((exported + "/").c_str()), 20002u);
  EXPECT_EQ(KelvoTest::ReadFile(exported + "/target"), "untouched");
  EXPECT_EQ(KelvoTest::ReadFile(exported + "/OCP_plain.pat"), "plain");

  // The count of 6 keeps the zero byte; without it the string would end after its first two
  // letters.
  for (const std::string& bad : {std::string("sub/x.pat"), std::string("a..b"), std::string("in\0ner", 6)}) {
    // Every round starts from a fresh bank, so the bad name is the only record and the 20089 can
    // be put down to it.
    ASSERT_EQ(sim.set_head_store(camera, 1), 0);
    ASSERT_EQ(micro.InitialiseAdditionalDataHardware(), 20002u);
    ASSERT_EQ(store(bad, "bad"), 0u);
    // Unlike the link, a name that is not plain fails the whole call.
    EXPECT_EQ(micro.ExportOnCameraPatternFiles((exported + "/").c_str()), 20089u);
    EXPECT_FALSE(KelvoTest::FileExists(exported + "/OCP_sub/x.pat"));
  }
}

TEST_F(MicroHeadStoreTest, AStoreThatIsNotEnabledAnswersUnsupported) {
  const int camera = sim.add_device(1, kVendor, kFalcorUltra, 0x0100);
  sim.set_head_store(camera, 1);
  // Cleared before the controller is built. The bank itself is ready for use, so the setting alone
  // causes the refusals.
  acq.mAdditionalDataEnabled = 0;
  StoreController micro(ini, 0);
  unsigned short major = 0, minor = 0, count = 0;
  char name[40];
  char path[] = "/a/b.pat";
  EXPECT_FALSE(micro.IsAdditionalDataAvailable());
  EXPECT_EQ(micro.GetAdditionalDataVersionInfo(major, minor), 20991u);
  EXPECT_EQ(micro.InitialiseAdditionalDataHardware(), 20991u);
  EXPECT_EQ(micro.CopyPatternFilesToCamera(acq), 20991u);
  EXPECT_EQ(micro.ExportOnCameraPatternFiles("/tmp/"), 20991u);
  EXPECT_EQ(micro.GetAdditionalDataPatternFileCount(count), 20991u);
  EXPECT_EQ(micro.GetAdditionalDataPatternFileName(0, name, sizeof name), 20991u);
  EXPECT_EQ(micro.GetPatternFileStreamFromCamera(path), nullptr);
}

TEST_F(MicroHeadStoreTest, CompensationCoefficientsAndSwitchesReachTheEngineFPGA) {
  const int camera = sim.add_device(1, kVendor, kCarrowXL, 0x0100);
  // Two ports at one temperature: 16 floats a table entry.
  std::vector<unsigned char> store = {2, 0, 1, 0, 2, 0xB5, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F};
  const size_t floats = TSensorCompensation::kFloatsPerPort * 2;
  for (size_t i = 0; i < floats; ++i) {
    // Eighths are exact in a float and each place gets its own value, so coefficients taken from
    // the wrong place would differ.
    const float v = static_cast<float>(i) / 8.0f;
    unsigned char b[4];
    std::memcpy(b, &v, 4);
    store.insert(store.end(), b, b + 4);
  }
  // The chip is filled before the controller exists, so LoadCoeffs below finds the table.
  ASSERT_EQ(sim.set_eeprom(camera, Micro::kSensorCompensationAddress, 0, store.data(),
                           static_cast<unsigned>(store.size())),
            0);
  StoreController micro(ini, 0);
  ASSERT_NE(micro.GetSensorCompensation(), nullptr);
  ASSERT_EQ(micro.GetSensorCompensation()->LoadCoeffs(), 0);

  acq.mAmplifier = 1;
  acq.mBitsPerPixel = 18;
  acq.readout_index = 0;
  acq.number_readout_speeds = 1;
  acq.readout_speed[0] = 9.0f;  // not one of the amplifier's speeds
  acq.readout_channel[0] = 0;
  acq.mAnaloguePreAmpGainIndex = 2;
  SlotWithSpeeds slot(micro, acq, {1.0f, 3.0f, 5.0f});
  // Gives the lengths of the engine writes since the last call. It empties the records, so a
  // second call does not see the first one's writes.
  auto engineWrites = [&] {
    std::vector<int> lengths;
    for (const usbsim_record& r : Records(USBSIM_OP_CONTROL))
      if (r.request == 0xB1 && r.index == kEngine && (r.request_type & 0x80) == 0) lengths.push_back(r.length);
    sim.clear_records();
    return lengths;
  };
  sim.clear_records();
  micro.writeSensorCompensationCoeffsToFPGA(acq);
  EXPECT_TRUE(engineWrites().empty()) << "no speed index, nothing written";

  acq.readout_speed[0] = 5.0f;  // the amplifier's third speed
  std::vector<float> expected;
  ASSERT_EQ(micro.GetPreAmpGainIndex(acq, 0), 2);
  // Speed 5.0 has index 2 in the amplifier's list and the gain index is 2 as well; these are the
  // last two numbers passed.
  ASSERT_EQ(micro.GetSensorCompensation()->GetCoeffs(0, 1, 1, 2, 2, expected), 0);
  ASSERT_EQ(expected.size(), 16u);
  micro.writeSensorCompensationCoeffsToFPGA(acq);
  // The 16 floats go in two halves: a register byte and 8 floats of 4 bytes make 33.
  EXPECT_EQ(engineWrites(), (std::vector<int>{33, 33}));
  for (unsigned part = 0; part < 2; ++part) {
    unsigned char bytes[32];
    // Part 0 is at register 0xEA and part 1 at 0xEB, each compared bit for bit with its half of
    // the table entry.
    sim.get_i2c_register(camera, 0, kEngine, 0xEA + part, bytes, sizeof bytes);
    EXPECT_EQ(std::memcmp(bytes, expected.data() + 8 * part, 32), 0) << part;
  }

  const unsigned char on = 0xFF;
  // Both switches are set to 0xFF first, so the zeros read afterwards must have been written.
  for (unsigned reg : {0xECu, 0xEDu}) sim.set_i2c_register(camera, 0, kEngine, reg, &on, 1);
  EXPECT_EQ(micro.EnableSensorCompensation(false), 20002u);
  for (unsigned reg : {0xECu, 0xEDu}) {
    unsigned char value = 1;
    sim.get_i2c_register(camera, 0, kEngine, reg, &value, 1);
    EXPECT_EQ(value, 0x00) << std::hex << reg;
  }
  // The top half is switched only after the bottom half took the change.
  sim.set_i2c_nak(camera, 0, kEngine, 1);
  // One refusal stops the change at the bottom half, and 0xED keeps the 0 it got from the
  // switching off above.
  EXPECT_NE(micro.EnableSensorCompensation(true), 20002u);
  unsigned char top = 1;
  sim.get_i2c_register(camera, 0, kEngine, 0xED, &top, 1);
  EXPECT_EQ(top, 0x00);
}

}  // namespace
