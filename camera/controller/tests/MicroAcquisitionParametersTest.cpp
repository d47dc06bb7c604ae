// The parameter set-up of an acquisition, against the simulated PCI card (its
// program records the sensor format, the parameter block, the gater block and
// the readout pattern) and the simulated USB cameras (transport settings and
// engine-FPGA registers). The parameter block is also checked against a
// Python builder written from the block's layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AcqData.h"
#include "AcqTimings.h"
#include "ColumnCorrect.h"
#include "ControllerFixture.h"
#include "ControllerUnderTest.h"
#include "Device.h"
#include "EngineRequests.h"
#include "ICCDConfiguration.h"
#include "KelvoTestFiles.h"
#include "PhotonCounting.h"
#include "SimPciDriver.h"
#include "SlotState.h"
#include "UsbTestFixture.h"

namespace {

// Set as the card's answer to a chosen instruction. It differs from 20002, 20015 and 20027, the
// other statuses expected here, so a test that gets it back knows the card's own code came through
// unchanged.
constexpr uint32_t kRefusal = 20099;

// Adds no state and no behaviour: the using-declarations make inherited members public so that
// tests can read what a set-up left in the controller. The base's constructors are inherited too,
// so it is built just like the controller it stands in for.
class ParametersController : public ControllerUnderTest {
 public:
  using ControllerUnderTest::ControllerUnderTest;
  using Micro::m_accumulateAsSeries;
  using Micro::m_cosmicRayMode;
  using Micro::m_exposureTime;
  using Micro::m_fastKineticsRows;
  using Micro::m_imagesInCircularBuffer;
  using Micro::m_shape;
  using Micro::m_storeType;
  using Micro::m_systemOperation;
};

// The transport's counters, which no operation reads back: a view of the
// real transport's members, never made and overriding nothing.
struct TransportCounters : Device {
  // Naming the member through the derived class satisfies the access check for a protected member,
  // while the pointer formed still has the type of a member of Device. It can therefore be applied
  // to a Device that is not a TransportCounters, with no cast.
  static unsigned int Accumulation(Device& d) { return d.*(&TransportCounters::mAccumulation); }
  static unsigned int SeriesLength(Device& d) { return d.*(&TransportCounters::mSeriesLength); }
  static unsigned int Delay(Device& d) { return d.*(&TransportCounters::mDelay); }
};

// The settings own this array, so the old one is deleted before the new one is made and the count
// is set to match. An empty list gives a null pointer and a count of 0, the state the no-pattern
// test relies on; copying an empty range then writes nothing through the null pointer.
void SetSubImages(AcqData& acq, const std::vector<TSubImage>& subs) {
  delete[] acq.sub_images;
  acq.sub_images = subs.empty() ? nullptr : new TSubImage[subs.size()];
  std::copy(subs.begin(), subs.end(), acq.sub_images);
  acq.no_subimages = static_cast<int32_t>(subs.size());
}

// Replaces an owned text of the settings, as the exported setters do.
void SetText(char*& field, const char* text) {
  // The old text goes first and the field is nulled, so that passing a null text leaves a null
  // field rather than a pointer to freed memory.
  delete[] field;
  field = nullptr;
  if (text == nullptr) return;
  // The parentheses zero the whole buffer. Copying at most kTextLength - 1 characters then leaves
  // the last byte zero, so a text that is too long is cut but still terminated.
  field = new char[AcqData::kTextLength]();
  std::strncpy(field, text, AcqData::kTextLength - 1);
}

// A small classic camera: 64 × 32 pixels read as one image, one scan.
void ClassicSettings(AcqData& acq) {
  acq.no_horizontal_pixels = 64;
  acq.no_vertical_pixels = 32;
  acq.left_dummy_pixels = 8;
  acq.right_dummy_pixels = 8;
  acq.top_dummy_pixels = 2;
  acq.bottom_dummy_pixels = 1;
  // The six figures are first column, last row, last column, first row, vertical binning and
  // horizontal binning. This one covers all 64 columns and 32 rows unbinned.
  SetSubImages(acq, {TSubImage{1, 32, 64, 1, 1, 1}});
  acq.mode = 1;
  acq.readout_mode = 4;
  acq.trigger_source = 0;
  acq.SystemOperation = 4;
  acq.exposure_time = 0.1f;
  acq.accumulate_cycle_time = 0.2f;
  acq.kinetic_cycle_time = 1.0f;
  acq.no_of_accumulations = 1;
  acq.number_in_series = 1;
  acq.number_readout_speeds = 4;
  // Speeds in MHz. The selected speed has to agree with the data shift time below: index 2 is 1
  // MHz, which is one pixel per 1e-6 s. A test that changes the one without the other gets
  // pipeline setting 0.
  const float speeds[4] = {5.0f, 2.0f, 1.0f, 0.5f};
  std::copy(speeds, speeds + 4, acq.readout_speed);
  // Four unbinned settings followed by four for binned columns, both in the order of the speeds.
  // Index 2 gives 5 unbinned and 15 binned, and as all eight values differ, a wrong pick shows up
  // in the block.
  const int32_t pipeline[8] = {7, 6, 5, 4, 17, 16, 15, 14};
  std::copy(pipeline, pipeline + 8, acq.PipeLine);
  acq.readout_index = 2;
  // Shift times are in seconds and reach the block as whole microseconds. The five in a row here
  // are 1, 2, 16, 8 and 4, all different, so two words exchanged in the block cannot pass
  // unnoticed.
  acq.data_h_shift_speed = 1e-6f;
  acq.dummy_h_shift_speed = 2e-6f;
  acq.data_v_shift_speed = 16e-6f;
  acq.dummy_v_shift_speed = 8e-6f;
  acq.vertical_horizontal_time = 4e-6f;
  acq.FKVerticalShift = 12e-6f;
  acq.FKRows = 4;
  acq.FKTracks = 3;
}

// Holds the settings that a set-up may rewrite while it runs: mode, counts, cycle times and
// sub-images. Tests take one before the call and compare it after, to show that the caller's
// values were put back on success and on failure alike.
struct AcqSnapshot {
  int mode, accumulations, series;
  float accumulateCycle, kineticCycle;
  std::vector<TSubImage> subs;
  // The cycle times are compared exactly, without a tolerance, because a restored setting must be
  // the same value and not a recomputed one.
  bool operator==(const AcqSnapshot& o) const {
    return mode == o.mode && accumulations == o.accumulations && series == o.series &&
           accumulateCycle == o.accumulateCycle && kineticCycle == o.kineticCycle && subs == o.subs;
  }
};

AcqSnapshot Snapshot(const AcqData& acq) {
  AcqSnapshot s{acq.mode, acq.no_of_accumulations, acq.number_in_series, acq.accumulate_cycle_time,
                acq.kinetic_cycle_time, {}};
  // Copies the sub-images themselves and not the pointer, so a change made in place in the array
  // is seen as well. A null array gives an empty list.
  if (acq.sub_images != nullptr) s.subs.assign(acq.sub_images, acq.sub_images + acq.no_subimages);
  return s;
}

class AcquisitionParametersPciTest : public ControllerFolderTest {
 protected:
  AcquisitionParametersPciTest() : ControllerFolderTest("acqparams_pci") {}
  void SetUp() override {
    // The order matters: the base prepares the folder and ini first, and the simulated card must
    // exist before the controller is built and opens its driver.
    ControllerFolderTest::SetUp();
    // The instance is shared by the whole process, so a column correction left by an earlier test
    // would otherwise carry over into this one.
    ColumnCorrect::Instance().Reset();
    card = &StartPciCard(world);
    micro = std::make_unique<ParametersController>(ini, 0);
    micro->OpenPCIDriver();
    ASSERT_EQ(micro->VirtualiseInterrupt(false), 20002);
    // Generation 0 stands for a classic camera without an engine head. Cases that need the engine
    // head set 1, and loops over cases put it back to 0.
    micro->m_falcorGeneration = 0;
    // The length in pixels, 64 × 32 = 2048, is what the block carries as word 27 for a 32-bit
    // transfer. No buffer is needed because no image is read out.
    micro->SetAcquisitionPointer(nullptr, 64 * 32);
    Fresh();
  }
  void TearDown() override {
    // The controller is destroyed explicitly, while the simulated card and the folder are still
    // there. Left to the member's own destruction, it would go after the base class had already
    // torn down.
    micro.reset();
    // The version table is global and outlives the fixture. The 16-bit case writes 151 into it,
    // which would change the blocks of later tests.
    sVersion[0][0] = sVersion[0][1] = 0;
    ControllerFolderTest::TearDown();
  }

  // Returns every instruction of this code since the card started, oldest first, not just those of
  // the last call. Tests that need to know what one call sent compare the count before and after,
  // or take the last entry.
  std::vector<pcisim::SimCard::Instruction> Sent(uint32_t code) {
    std::vector<pcisim::SimCard::Instruction> out;
    for (const auto& in : card->Executed())
      if (in.code == code) out.push_back(in);
    return out;
  }
  // The parameter block of the last instruction 7.
  std::vector<uint32_t> Block() {
    // Empty if no block has gone out, so a test must see the set-up succeed, or check the size of
    // 30 words, before it indexes a word.
    const auto sent = Sent(7);
    return sent.empty() ? std::vector<uint32_t>() : sent.back().data;
  }

  // New settings of the classic camera.
  AcqData& Fresh() {
    // Destroys the previous settings, so a reference from an earlier call dangles afterwards.
    // Tests with several cases take a new reference in each round.
    data = std::make_unique<AcqData>();
    ClassicSettings(*data);
    return *data;
  }

  // Declared ahead of the controller so that it is destroyed after it. The card pointer below
  // refers to the simulated card and does not own it.
  pcisim::SimPciWorld world;
  pcisim::SimCard* card = nullptr;
  std::unique_ptr<ParametersController> micro;
  std::unique_ptr<AcqData> data;
};

// ---- The parameter block ----

// Each case starts from the classic camera's settings.
struct BlockCase {
  const char* name;
  // A plain function pointer, so the lambdas given here cannot capture. It receives the controller
  // as well as the settings because some inputs of the block, such as the camera generation and
  // the 16-bit transfer, belong to the controller.
  void (*settings)(AcqData&, ParametersController&);
  // The 30 words expected. Left empty for the cases that are checked by the Python builder alone.
  std::vector<uint32_t> block;
};

// With an engine head, the accumulations of a kinetic series are sent as further images: word 9 is
// 1 and word 10 is 2 prescans + 5 × 2 = 12.
void Kinetics(AcqData& acq, ParametersController& micro) {
  acq.mode = 3;
  acq.number_in_series = 5;
  acq.no_of_accumulations = 2;
  acq.trigger_source = 1;
  acq.mPreScan = 2;
  micro.m_falcorGeneration = 1;
}

// The exposure of 0.0025 s goes as 2500 in word 5 with time base 1 in word 18, where the other
// exposures go as 100 with 0.1 s set. A time-scan setting of -1 keeps this apart from the time
// scan, which shares mode 4 and uses 0.
void FastKinetics(AcqData& acq, ParametersController&) {
  acq.mode = 4;
  acq.FKReadMode = 4;
  acq.FKExposureTime = 0.0025f;
  acq.TimeScanAcqMode = -1;
}

// Mode 5 is sent as mode 3. With the restart mark the series is 65000 long instead of 2147483647.
// The mark stays on the controller, so the loop over the cases has to clear it.
void RestartedRunTillAbort(AcqData& acq, ParametersController& micro) {
  acq.mode = 5;
  acq.trigger_source = 1;
  micro.m_rtaRequiresRestart = true;
}

// Here the three accumulations stay in word 9 and the image count is 1, although the camera has an
// engine head; the kinetic case folds them into the images instead. This is the one golden case
// with non-zero words 20 and 21.
void FrameTransfer(AcqData& acq, ParametersController& micro) {
  acq.mode = 6;
  acq.readout_mode = 0;
  acq.FrameTransferAcqMode = 0;
  acq.no_of_accumulations = 3;
  acq.ChipType = 1;
  micro.m_falcorGeneration = 1;
}

// A shift of 0.5 µs is 2 MHz, which is speed index 1, and a horizontal binning of 2 takes the
// second half of the pipeline table, so word 22 is 16. The same shift is sent as 0 whole
// microseconds in word 15, and the length of 2048 is halved to 1024.
void SixteenBitTracks(AcqData& acq, ParametersController& micro) {
  acq.readout_mode = 2;
  acq.SystemOperation = 2;
  acq.trigger_source = 1;
  acq.DumpMode = 1;
  acq.store_type = 1;
  acq.data_h_shift_speed = 0.5e-6f;
  acq.readout_index = 1;
  SetSubImages(acq, {TSubImage{1, 32, 64, 1, 1, 2}});
  micro.m_sixteenBitTransfer = 1;
  sVersion[0][1] = 151;
}

// Words that later tests pick out by index: 0 mode, 5 exposure, 9 accumulations, 10 images, 22
// pipeline setting and 27 data length. Words 11 to 15 hold the shift times 8, 16, 4, 2 and 1 µs of
// the classic camera, and word 26 the fast-kinetics shift of 12 µs.
const BlockCase kBlockCases[] = {
    {"single scan",
     [](AcqData&, ParametersController&) {},
     {1, 4, 0, 0, 0, 100, 2, 248, 2540, 1, 1, 8, 16, 4, 2, 1, 4, 3, 1000, 0, 0, 0, 5, 1, 0, 0, 12, 2048, 1, 0}},
    // Prescans ahead of the images × accumulations of the series.
    {"kinetics on an engine head",
     Kinetics,
     {3, 4, 0, 1, 0, 100, 1, 1, 1, 1, 12, 8, 16, 4, 2, 1, 4, 3, 1000, 0, 0, 0, 5, 1, 0, 0, 12, 2048, 1, 0}},
    // The fast-kinetics exposure in microseconds, time base 1.
    {"fast kinetics",
     FastKinetics,
     {4, 4, 0, 0, 0, 2500, 0, 0, 0, 1, 1, 8, 16, 4, 2, 1, 4, 3, 1, 0, 0, 0, 5, 1, 0, 0, 12, 2048, 1, 0}},
    {"run till abort with restarts",
     RestartedRunTillAbort,
     {3, 4, 0, 1, 0, 100, 1, 1, 1, 1, 65000, 8, 16, 4, 2, 1, 4, 3, 1000, 0, 0, 0, 5, 1, 0, 0, 12, 2048, 1, 0}},
    // Full vertical binning goes as read mode 3; the frame-transfer exposure
    // and extra time.
    {"frame transfer accumulation",
     FrameTransfer,
     {6, 3, 0, 0, 0, 100, 0, 0, 0, 3, 1, 8, 16, 4, 2, 1, 4, 3, 1000, 0, 1, 96, 5, 1, 0, 0, 12, 2048, 1, 0}},
    // Read mode 2 goes as 1, time base 100, the binned column of the
    // pipeline table, the image length in 16-bit halves.
    {"16-bit tracks",
     SixteenBitTracks,
     {1, 1, 1, 1, 0, 100, 1, 1, 1, 1, 1, 8, 16, 4, 2, 0, 4, 3, 100, 1, 0, 0, 16, 1, 0, 0, 12, 1024, 1, 0}},
};

// Serves both the failure messages and the "captured" array of the JSON input, so the separator
// must stay a comma. An empty list gives an empty text, which is still a valid array between the
// brackets.
std::string Words(const std::vector<uint32_t>& words) {
  std::ostringstream out;
  for (size_t i = 0; i < words.size(); ++i) out << (i != 0 ? ", " : "") << words[i];
  return out.str();
}

TEST_F(AcquisitionParametersPciTest, ParameterBlockEqualsGoldenVectors) {
  for (const BlockCase& c : kBlockCases) {
    AcqData& acq = Fresh();
    // One controller runs through all the cases, so whatever a case may set on it, or in the
    // global version table, is put back before the next case applies its own changes.
    micro->m_falcorGeneration = 0;
    micro->m_rtaRequiresRestart = false;
    micro->m_sixteenBitTransfer = 0;
    sVersion[0][1] = 0;
    c.settings(acq, *micro);
    const size_t before = Sent(7).size();
    EXPECT_EQ(micro->SetAcquisitionParameters(acq, false), 20002u) << c.name;
    // One more than before shows that the call sent exactly one block. It also guards the access
    // to the last element below.
    ASSERT_EQ(Sent(7).size(), before + 1) << c.name;
    const auto sent = Sent(7).back();
    // The size in bytes: 30 words of 4 bytes.
    EXPECT_EQ(sent.p1, 120u) << c.name;
    EXPECT_EQ(sent.p2, 0u) << c.name;
    EXPECT_EQ(sent.p3, 0u) << c.name;
    EXPECT_TRUE(sent.checksumGood) << c.name;
    EXPECT_EQ(sent.data, c.block) << c.name << ": " << Words(sent.data);
  }
}

// The settings, the controller's figures and the timing results the block is
// built from, for the Python builder.
std::string BuilderInput(AcqData& acq, ParametersController& micro, const std::vector<uint32_t>& captured) {
  std::ostringstream j;
  // Nine significant digits are enough for a float to be read back as the same value, so the
  // Python side rounds from the same numbers as the controller.
  j.precision(9);
  // Both helpers end each entry with a comma. The last entry of every object is therefore written
  // by hand, as JSON allows no comma before the closing brace.
  auto f = [&](const char* name, double value) { j << "\"" << name << "\":" << value << ","; };
  auto i = [&](const char* name, long long value) { j << "\"" << name << "\":" << value << ","; };
  j << "{\"settings\":{";
  i("mode", acq.mode);
  i("readout_mode", acq.readout_mode);
  i("store_type", acq.store_type);
  i("trigger_source", acq.trigger_source);
  i("no_of_accumulations", acq.no_of_accumulations);
  i("number_in_series", acq.number_in_series);
  i("SystemOperation", acq.SystemOperation);
  j << "\"bCosmic\":" << (acq.bCosmic ? "true" : "false") << ",";
  j << "\"mbAccumulateAsSeries\":" << (acq.mbAccumulateAsSeries ? "true" : "false") << ",";
  i("mAveragingFilterMode", acq.mAveragingFilterMode);
  i("mAveragingFrameCount", acq.mAveragingFrameCount);
  i("FrameTransferAcqMode", acq.FrameTransferAcqMode);
  i("TimeScanAcqMode", acq.TimeScanAcqMode);
  i("mFKStorageMode", acq.mFKStorageMode);
  i("VirtualChip", acq.VirtualChip);
  i("FKReadMode", acq.FKReadMode);
  i("FKRows", acq.FKRows);
  i("FKTracks", acq.FKTracks);
  i("mPreScan", acq.mPreScan);
  i("DumpMode", acq.DumpMode);
  i("ChipType", acq.ChipType);
  f("dummy_v_shift_speed", acq.dummy_v_shift_speed);
  f("data_v_shift_speed", acq.data_v_shift_speed);
  f("vertical_horizontal_time", acq.vertical_horizontal_time);
  f("dummy_h_shift_speed", acq.dummy_h_shift_speed);
  f("data_h_shift_speed", acq.data_h_shift_speed);
  f("FKVerticalShift", acq.FKVerticalShift);
  i("readout_index", acq.readout_index);
  i("number_readout_speeds", acq.number_readout_speeds);
  // Settings without sub-images have no first element to read, so a binning of 1 stands in for it.
  i("hbin0", acq.sub_images != nullptr ? acq.sub_images[0].horizontal_bin : 1);
  j << "\"readout_speed\":[";
  for (int k = 0; k < 4; ++k) j << (k ? "," : "") << acq.readout_speed[k];
  j << "],\"PipeLine\":[";
  for (int k = 0; k < 8; ++k) j << (k ? "," : "") << acq.PipeLine[k];
  j << "]},\"controller\":{";
  // The addresses come from the controller, since they are inputs of the block that the settings
  // do not hold.
  unsigned int first = 0, second = 0;
  micro.GetPhysicalDMAAddress(first, second);
  j << "\"falcor\":" << (micro.m_falcorGeneration != 0 ? "true" : "false") << ",";
  j << "\"rta_restart\":" << (micro.IsRTARequiresRestart() ? "true" : "false") << ",";
  j << "\"sixteen_bit\":" << (micro.m_sixteenBitTransfer != 0 ? "true" : "false") << ",";
  i("program", sVersion[0][1]);
  i("images_per_dma", micro.m_imagesPerDMA);
  i("data_length", micro.GetDataLength());
  j << "\"dma\":[" << first << "," << second << "]},\"timings\":{";
  // The timing model over the settings as they stand (the cases whose series
  // rules rewrite the settings are externally triggered: no keep-cleans).
  AcqTimings timings(acq, 0);
  // These are the times the controller worked out in the set-up just made, so this function has to
  // be called after SetAcquisitionParameters and before the next one. The keep-cleans and
  // frame-transfer figures come from a separate timing object over the same settings.
  const AcqTimes& times = *micro.mp_acqTimes;
  f("exposure", times[AcqTimes::Exposure]);
  f("fk_exposure", times[AcqTimes::FastKineticsExposure]);
  i("ft_exposure", timings.FTExposureTime());
  i("ft_extra", timings.GetFTExtraTime());
  i("delay_keep_cleans", timings.GetDelayKeepCleans());
  i("accumulate_keep_cleans", timings.GetAccumulateKeepCleans());
  // Written without the helper because it closes the object. The captured words follow, for the
  // builder to compare with its own.
  j << "\"kinetic_keep_cleans\":" << timings.GetKineticKeepCleans() << "},\"captured\":[" << Words(captured) << "]}";
  return j.str();
}

TEST_F(AcquisitionParametersPciTest, ParameterBlockAgreesWithPythonBuilder) {
  // The golden cases run again here, which holds the Python builder to the same vectors before it
  // judges the added cases that have none.
  std::vector<BlockCase> cases(std::begin(kBlockCases), std::end(kBlockCases));
  // The count of 9 must not be used as the series length: an accumulation under the filter becomes
  // a series of its 6 accumulations.
  cases.push_back({"cosmic-ray filtered accumulation", [](AcqData& acq, ParametersController&) {
                     acq.mode = 2;
                     acq.no_of_accumulations = 6;
                     acq.number_in_series = 9;
                     acq.bCosmic = true;
                     acq.trigger_source = 1;
                   }, {}});
  // The same conversion by the other route: system operation 99 together with the
  // accumulate-as-series setting, and no filter.
  cases.push_back({"accumulations as a series", [](AcqData& acq, ParametersController&) {
                     acq.mode = 2;
                     acq.no_of_accumulations = 4;
                     acq.SystemOperation = 99;
                     acq.mbAccumulateAsSeries = true;
                     acq.store_type = 1;
                     acq.trigger_source = 1;
                   }, {}});
  cases.push_back({"averaged run till abort", [](AcqData& acq, ParametersController&) {
                     acq.mode = 7;
                     acq.mAveragingFilterMode = 6;
                     acq.mAveragingFrameCount = 8;
                     acq.trigger_source = 1;
                   }, {}});
  // Mode 4 again, but a time-scan setting of 0 turns it into a time scan instead of fast kinetics.
  cases.push_back({"time scan", [](AcqData& acq, ParametersController&) {
                     acq.mode = 4;
                     acq.TimeScanAcqMode = 0;
                     acq.FKTracks = 7;
                   }, {}});
  // A shift of 3 µs is a third of a MHz, which is none of the four speeds, so the builder too has
  // to arrive at pipeline setting 0.
  cases.push_back({"unmatched speed", [](AcqData& acq, ParametersController&) { acq.data_h_shift_speed = 3e-6f; }, {}});
  for (const BlockCase& c : cases) {
    AcqData& acq = Fresh();
    micro->m_falcorGeneration = 0;
    micro->m_rtaRequiresRestart = false;
    micro->m_sixteenBitTransfer = 0;
    sVersion[0][1] = 0;
    c.settings(acq, *micro);
    ASSERT_EQ(micro->SetAcquisitionParameters(acq, false), 20002u) << c.name;
    // Every case writes the same file, so after a stop the folder holds the input of the case that
    // was written last.
    const std::string path = dir + "/block.json";
    ASSERT_TRUE(KelvoTest::WriteFile(path, BuilderInput(acq, *micro, Block())));
    int status = -1;
    // The error stream is folded into the output, so a Python traceback appears in the failure
    // message instead of being lost.
    const std::string output =
        KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + PARAMETER_BLOCK_CHECK + " " + path + " 2>&1", &status);
    EXPECT_EQ(status, 0) << c.name << "\n" << output;
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // the prefix. A script that exits with 0 but gives no verdict still fails.
    EXPECT_EQ(output.rfind("ok:", 0), 0u) << c.name << "\n" << output;
  }
}

TEST_F(AcquisitionParametersPciTest, PipelineSettingFollowsTheSpeedInForce) {
  // The setting is looked up only if the selected index lies within the speeds and its speed
  // matches the shift time. 0.2 µs is 5 MHz, index 0, giving 7. A shift of 1 µs with index 0
  // selected compares 1 MHz with 5 MHz and gives 0. With 2 speeds, index 2 is out of range even
  // though the table has an entry there.
  struct Case {
    const char* name;
    float shift;
    int index, speeds, hbin;
    uint32_t pipeline;
  } cases[] = {
      {"5 MHz unbinned", 0.2e-6f, 0, 4, 1, 7},
      {"1 MHz unbinned", 1e-6f, 2, 4, 1, 5},
      {"1 MHz binned", 1e-6f, 2, 4, 2, 15},
      {"no speed of that rate", 3e-6f, 2, 4, 1, 0},
      {"selected speed differs", 1e-6f, 0, 4, 1, 0},
      {"no shift time", 0.0f, 2, 4, 1, 0},
      {"negative shift time", -1e-6f, 2, 4, 1, 0},
      {"index beyond the speeds", 1e-6f, 2, 2, 1, 0},
      {"negative index", 1e-6f, -1, 4, 1, 0},
  };
  for (const Case& c : cases) {
    AcqData& acq = Fresh();
    acq.data_h_shift_speed = c.shift;
    acq.readout_index = c.index;
    acq.number_readout_speeds = c.speeds;
    SetSubImages(acq, {TSubImage{1, 32, 64, 1, 1, c.hbin}});
    // A speed that cannot be matched is no failure: the set-up still succeeds and the block goes
    // out with 0 in its pipeline word.
    EXPECT_EQ(micro->SetAcquisitionParameters(acq, false), 20002u) << c.name;
    ASSERT_EQ(Block().size(), 30u) << c.name;
    EXPECT_EQ(Block()[22], c.pipeline) << c.name;
  }
}

// ---- The controller's record of the acquisition ----

TEST_F(AcquisitionParametersPciTest, RecordsTheAcquisitionTheMemorySetUpAndRetrievalRead) {
  // Values are chosen to differ from one another where possible, so that a record filled from the
  // wrong setting is noticed. The prescans are kept apart from the images: 5 images and 2
  // prescans, not 7.
  AcqData& acq = Fresh();
  acq.mode = 3;
  acq.number_in_series = 5;
  acq.no_of_accumulations = 1;
  acq.mPreScan = 2;
  acq.store_type = 0;
  acq.miSpoolType = 3;
  acq.VirtualChip = 1;
  SetSubImages(acq, {TSubImage{5, 30, 36, 3, 2, 4}});
  ASSERT_EQ(micro->SetAcquisitionParameters(acq, false), 20002u);
  const Micro::TAcquisitionShape& shape = micro->m_shape;
  EXPECT_EQ(shape.imageCount, 5u);
  EXPECT_EQ(shape.accumulations, 1u);
  EXPECT_EQ(shape.prescans, 2u);
  EXPECT_EQ(shape.acquisitionMode, 3);
  EXPECT_EQ(shape.readMode, 4);
  EXPECT_EQ(shape.imageWidth, 8u) << "(36 - 5 + 1) / 4";
  EXPECT_EQ(std::vector<int>(shape.firstSubImage, shape.firstSubImage + 6), (std::vector<int>{5, 30, 36, 3, 2, 4}));
  EXPECT_EQ(shape.circularBufferPointerMode, 0u);
  // The value is the spool type set above, recorded even though spooling is not switched on in
  // these settings.
  EXPECT_EQ(shape.fitsDataType, 3u);
  EXPECT_TRUE(shape.virtualChip);
  EXPECT_FALSE(shape.timeScan);
  EXPECT_EQ(shape.fastKineticsTracks, 3);
  // The same acquisition as seen by the retrieval side. Its figures must agree with the shape
  // above, since both are filled by one call.
  const Micro::TScanSettings& scan = micro->GetScanSettings();
  EXPECT_EQ(scan.kineticLength, 5);
  EXPECT_EQ(scan.accumulations, 1);
  EXPECT_EQ(scan.acquisitionMode, 3);
  EXPECT_EQ(scan.imagePixels, 2048u);
  EXPECT_EQ(scan.fastKineticsLength, 3);
  EXPECT_EQ(scan.fastKineticsSplit, 1);
  EXPECT_EQ(scan.imagesPerDriverBuffer, micro->m_imagesPerDMA);
  // A pixel takes 4 bytes here, so an image is 8192 bytes and 16 MiB hold 2048 images.
  EXPECT_EQ(micro->m_imagesInCircularBuffer, 16u * 1048576u / (2048u * 4u)) << "the card's 16 MiB ring";
  EXPECT_EQ(micro->m_storeType, 0);
  EXPECT_EQ(micro->m_systemOperation, 4);
  EXPECT_EQ(micro->m_fastKineticsRows, 4);
  EXPECT_FLOAT_EQ(micro->m_exposureTime, (*micro->mp_acqTimes)[AcqTimes::Exposure]);

  // The controller's own prepare takes the record as it stands.
  ASSERT_EQ(micro->PrepareAcquisition(), 20002u);
  EXPECT_EQ(card->scanParams[0], 1u) << "accumulations";
  EXPECT_EQ(card->scanParams[1], 5u) << "images";
  EXPECT_EQ(card->scanParams[2], 3u) << "acquisition mode";
  // Undoes the prepare while the controller and the card are both still in place, before the
  // fixture takes them down.
  micro->UnprepareAcquisition();
}

TEST_F(AcquisitionParametersPciTest, SixteenBitStoreOnlyWhereEveryImageFitsSixteenBits) {
  // All conditions must hold together: 16-bit transfers, a channel of at most 16 bits, and one
  // accumulation per image. Each later row breaks one of them. The filtered row is run as single
  // scans by the card, yet the store stays wide because the settings ask for 3 accumulations.
  struct Case {
    const char* name;
    int sixteenBitTransfer, accumulations, bits;
    bool cosmic;
    bool store;
  } cases[] = {
      {"16-bit transfers of single scans", 1, 1, 16, false, true},
      {"32-bit transfers: a mode the card lacks", 0, 1, 16, false, false},
      {"accumulated images", 1, 3, 16, false, false},
      {"an 18-bit channel", 1, 1, 18, false, false},
      {"accumulations filtered as a series", 1, 3, 16, true, false},
  };
  for (const Case& c : cases) {
    AcqData& acq = Fresh();
    acq.mode = 2;
    acq.no_of_accumulations = c.accumulations;
    acq.bCosmic = c.cosmic;
    // The bit depth is found in two steps: the readout index selects a channel number, and that
    // channel holds the bits. Channel 1 is used so that reading channel 0 by mistake would miss
    // the value set on the next line.
    acq.readout_channel[acq.readout_index] = 1;
    acq.mADChannels[1].mBits = c.bits;
    micro->m_sixteenBitTransfer = c.sixteenBitTransfer;
    ASSERT_EQ(micro->SetAcquisitionParameters(acq, false), 20002u) << c.name;
    EXPECT_EQ(micro->m_shape.sixteenBitStore, c.store) << c.name;
  }
}

TEST_F(AcquisitionParametersPciTest, SingleScansReuseTheirTimingsUntilTheSettingsChange) {
  // One settings object is kept through the whole test, since the point is what happens to stored
  // timings as its exposure changes: 0.1 s, then 0.3 s without and with the mark, then 0.2 s in
  // mode 3.
  AcqData& acq = Fresh();
  ASSERT_EQ(micro->SetAcquisitionParameters(acq, false), 20002u);
  EXPECT_EQ(Block()[5], 100u);
  acq.exposure_time = 0.3f;
  ASSERT_EQ(micro->SetAcquisitionParameters(acq, false), 20002u);
  EXPECT_EQ(Block()[5], 100u) << "no upload mark: the last timings stand";
  ASSERT_EQ(micro->SetAcquisitionParameters(acq, true), 20002u);
  EXPECT_EQ(Block()[5], 300u) << "the upload mark retimes";
  acq.exposure_time = 0.2f;
  acq.mode = 3;
  ASSERT_EQ(micro->SetAcquisitionParameters(acq, false), 20002u);
  EXPECT_EQ(Block()[5], 200u) << "other modes are always retimed";
}

// ---- Series built from accumulations ----

TEST_F(AcquisitionParametersPciTest, AccumulationsRunAsKineticSeriesOfSingleScansAndSettingsReadAsBefore) {
  // Both routes must give the same block: mode 3, one accumulation and 6 images, from 6
  // accumulations. The two records on the controller tell the routes apart: the filter sets the
  // cosmic-ray mode to 1, operation 99 sets the accumulate-as-series mark.
  struct Case {
    const char* name;
    void (*settings)(AcqData&);
    int cosmicRayMode;
    bool asSeries;
  } cases[] = {
      {"cosmic-ray filter",
       [](AcqData& acq) {
         acq.bCosmic = true;
       },
       1, false},
      {"system operation 99",
       [](AcqData& acq) {
         acq.SystemOperation = 99;
         acq.mbAccumulateAsSeries = true;
       },
       0, true},
  };
  for (const Case& c : cases) {
    AcqData& acq = Fresh();
    acq.mode = 2;
    acq.no_of_accumulations = 6;
    // Deliberately not 6. If the series length were taken from this setting and not from the
    // accumulations, the block, the shape and the transport would all show 9.
    acq.number_in_series = 9;
    acq.accumulate_cycle_time = 0.25f;
    acq.kinetic_cycle_time = 2.0f;
    c.settings(acq);
    const AcqSnapshot before = Snapshot(acq);
    ASSERT_EQ(micro->SetAcquisitionParameters(acq, false), 20002u) << c.name;
    const std::vector<uint32_t> block = Block();
    ASSERT_EQ(block.size(), 30u) << c.name;
    EXPECT_EQ(block[0], 3u) << c.name << ": a kinetic series";
    EXPECT_EQ(block[9], 1u) << c.name << ": single scans";
    EXPECT_EQ(block[10], 6u) << c.name << ": one image per accumulation";
    EXPECT_EQ(micro->m_cosmicRayMode, c.cosmicRayMode) << c.name;
    EXPECT_EQ(micro->m_accumulateAsSeries, c.asSeries) << c.name;
    EXPECT_EQ(micro->m_shape.imageCount, 6u) << c.name;
    EXPECT_EQ(micro->m_shape.accumulations, 1u) << c.name;
    EXPECT_EQ(micro->m_shape.acquisitionMode, 3) << c.name;
    // The transport must be given the converted counts, 1 and 6, and not the 6 and 9 that the
    // settings show again once the call has returned.
    Device& transport = *micro->GetTransport();
    EXPECT_EQ(TransportCounters::Accumulation(transport), 1u) << c.name;
    EXPECT_EQ(TransportCounters::SeriesLength(transport), 6u) << c.name;
    EXPECT_TRUE(Snapshot(acq) == before) << c.name << ": the settings read as before";
  }
  // The series of the cosmic-ray filter is timed at the accumulate cycle.
  AcqData& acq = Fresh();
  // The kinetic cycle of 2.0 s is meaningless for an accumulation, so the two cycle times are set
  // apart to show which one the series uses.
  acq.mode = 2;
  acq.no_of_accumulations = 6;
  acq.accumulate_cycle_time = 0.25f;
  acq.kinetic_cycle_time = 2.0f;
  acq.bCosmic = true;
  ASSERT_EQ(micro->SetAcquisitionParameters(acq, false), 20002u);
  EXPECT_FLOAT_EQ((*micro->mp_acqTimes)[AcqTimes::KineticCycle], 0.25f);
}

TEST_F(AcquisitionParametersPciTest, SettingsThatNeedNoSeriesAreLeftAsTheyAre) {
  // The near misses of the conversion. With the filter, a kinetic series of single scans keeps its
  // mode and records cosmic-ray mode 2, while 2 accumulations record 0. Operation 99 converts
  // nothing with a single accumulation, or in mode 0 even with 5.
  struct Case {
    const char* name;
    int mode, accumulations;
    bool cosmic, asSeries;
    int operation;
    int cosmicRayMode;
  } cases[] = {
      {"kinetics with the cosmic-ray filter", 3, 1, true, false, 4, 2},
      {"kinetic accumulations with the filter", 3, 2, true, false, 4, 0},
      {"operation 99 with one accumulation", 2, 1, false, true, 99, 0},
      {"operation 99 in single scan", 0, 5, false, true, 99, 0},
  };
  for (const Case& c : cases) {
    AcqData& acq = Fresh();
    acq.mode = static_cast<uint8_t>(c.mode);
    acq.no_of_accumulations = c.accumulations;
    acq.number_in_series = 4;
    acq.bCosmic = c.cosmic;
    acq.mbAccumulateAsSeries = c.asSeries;
    acq.SystemOperation = c.operation;
    ASSERT_EQ(micro->SetAcquisitionParameters(acq, false), 20002u) << c.name;
    EXPECT_EQ(Block()[0], static_cast<uint32_t>(c.mode)) << c.name;
    EXPECT_EQ(micro->m_cosmicRayMode, c.cosmicRayMode) << c.name;
    EXPECT_FALSE(micro->m_accumulateAsSeries) << c.name;
  }
}

TEST_F(AcquisitionParametersPciTest, RunTillAbortSendsKineticsWithTheLargestSeries) {
  // Both modes are sent as 3. The restart mark changes the length given to the card, 65000 against
  // 2147483647, which is the largest 32-bit signed value, but not the image count in the
  // controller's record.
  for (int mode : {5, 7}) {
    for (bool restart : {false, true}) {
      AcqData& acq = Fresh();
      acq.mode = static_cast<uint8_t>(mode);
      micro->m_rtaRequiresRestart = restart;
      ASSERT_EQ(micro->SetAcquisitionParameters(acq, false), 20002u);
      EXPECT_EQ(Block()[0], 3u) << mode;
      EXPECT_EQ(Block()[10], restart ? 65000u : 2147483647u) << mode << " " << restart;
      EXPECT_EQ(micro->m_shape.imageCount, 2147483647u) << "the store still runs until aborted";
      EXPECT_EQ(micro->m_shape.circularBufferPointerMode, 1u);
    }
  }
}

// ---- Failures ----

TEST_F(AcquisitionParametersPciTest, RefusedInstructionReturnsItsCodeAndSettingsReadAsBefore) {
  // Shows the order of the set-up: sensor format 19, parameter block 7, then 22 and 25. The
  // pattern, instruction 9, does not appear in the last list although the settings have a
  // sub-image, so it comes after 25. Nothing more may be sent once an instruction is refused.
  struct Case {
    uint32_t refused;
    std::vector<uint32_t> sent;  // instructions that reached the card
  } cases[] = {
      {19, {19}},
      {7, {19, 7}},
      {25, {19, 7, 22, 25}},
  };
  for (const Case& c : cases) {
    // The card outlives each round, so the previous refusal is removed first; otherwise
    // instruction 19 would stop the later cases too.
    card->refuseCodes.clear();
    card->refuseCodes[c.refused] = kRefusal;
    const size_t from = card->Executed().size();
    AcqData& acq = Fresh();
    acq.mode = 2;
    acq.no_of_accumulations = 5;
    acq.number_in_series = 3;
    acq.kinetic_cycle_time = 3.0f;
    // The filter makes the set-up rewrite the settings before the first instruction goes out, so
    // an early return has something to put back. Without it the comparison at the end would prove
    // little.
    acq.bCosmic = true;
    const AcqSnapshot before = Snapshot(acq);
    EXPECT_EQ(micro->SetAcquisitionParameters(acq, false), kRefusal) << c.refused;
    std::vector<uint32_t> sent;
    const auto executed = card->Executed();
    for (size_t k = from; k < executed.size(); ++k) sent.push_back(executed[k].code);
    EXPECT_EQ(sent, c.sent) << c.refused;
    EXPECT_TRUE(Snapshot(acq) == before) << c.refused << ": the settings read as before";
  }
}

TEST_F(AcquisitionParametersPciTest, NoPatternWordsGivesPatternErrorWhileTheRestRuns) {
  AcqData& acq = Fresh();
  acq.mode = 2;
  acq.no_of_accumulations = 4;
  acq.bCosmic = true;
  // Leaves a null array and a count of 0, from which no pattern words can be made. Unlike a
  // refusal by the card, this does not stop the remaining instructions; the error is returned at
  // the end.
  SetSubImages(acq, {});
  const AcqSnapshot before = Snapshot(acq);
  const size_t from = card->Executed().size();
  EXPECT_EQ(micro->SetAcquisitionParameters(acq, false), 20015u);
  std::vector<uint32_t> sent;
  const auto executed = card->Executed();
  // The engine FPGA's I2C writes (the description's image size and filters)
  // travel as instructions too; they are not what this test counts.
  for (size_t k = from; k < executed.size(); ++k)
    if (executed[k].code != KelvoInstruction::kI2CWrite) sent.push_back(executed[k].code);
  EXPECT_EQ(sent, (std::vector<uint32_t>{19, 7, 22, 25})) << "everything but the pattern";
  EXPECT_TRUE(Snapshot(acq) == before);
}

// ---- Readout pattern and sensor format ----

TEST_F(AcquisitionParametersPciTest, SlowVerticalFactorStretchesTheFastKineticsPatternAndLeavesTheSubImages) {
  for (int factor : {1, 2}) {
    AcqData& acq = Fresh();
    acq.mode = 4;
    acq.FKReadMode = 4;
    acq.FKRows = 4;
    acq.FKTracks = 3;
    acq.FakeSlowVerticalSpeedFactor = factor;
    // Two sub-images with different rows and vertical binnings, of which fast kinetics takes just
    // the columns and the horizontal binning. The rows 10 and 30 must leave no trace in the
    // pattern.
    SetSubImages(acq, {TSubImage{3, 10, 40, 1, 1, 2}, TSubImage{3, 30, 40, 21, 2, 2}});
    const AcqSnapshot before = Snapshot(acq);
    const size_t from = card->Executed().size();
    ASSERT_EQ(micro->SetAcquisitionParameters(acq, false), 20002u) << factor;

    // One band of tracks × rows below the top rows, columns of the first
    // sub-image, every vertical figure stretched.
    const DetectorInfo detector{64, 32 * factor, 2 * factor, 1 * factor, 8, 8};
    // For factor 1 the band runs from row 17 to row 28: 12 rows, which are 3 tracks of 4, under
    // the 4 top rows. For factor 2 it runs from 33 to 56 with a vertical binning of 2, so 24
    // stretched rows. The first row is stretched as an offset from 0 and then counted from 1.
    const TSubImage band{3, (32 - 4) * factor, 40, (32 - 4 * 4 + 1 - 1) * factor + 1, factor, 2};
    // Sized for the largest pattern and cut to the returned count afterwards, so that the
    // comparison covers exactly the words generated.
    std::vector<unsigned> expected(kReadPatternCapacity);
    const int count = GenerateReadoutPattern(detector, 1, &band, 1, expected.data(), kReadPatternCapacity, 4);
    ASSERT_GT(count, 0);
    expected.resize(static_cast<size_t>(count));

    std::vector<pcisim::SimCard::Instruction> patterns, formats;
    const auto executed = card->Executed();
    for (size_t k = from; k < executed.size(); ++k) {
      if (executed[k].code == 9) patterns.push_back(executed[k]);
      if (executed[k].code == 19) formats.push_back(executed[k]);
    }
    ASSERT_EQ(patterns.size(), 1u) << factor;
    // The length goes in bytes, four for each pattern word.
    EXPECT_EQ(patterns[0].p1, 4u * static_cast<uint32_t>(count)) << factor;
    EXPECT_EQ(patterns[0].p2, 4u) << "the settings' read mode";
    EXPECT_EQ(patterns[0].data, std::vector<uint32_t>(expected.begin(), expected.end())) << factor;
    ASSERT_EQ(formats.size(), 1u);
    const int32_t f = factor;
    // The order is bottom dummy rows, rows, top dummy rows, then the three column figures. The
    // factor applies to the first three and leaves 8, 64, 8 alone.
    EXPECT_EQ(formats[0].data, (std::vector<uint32_t>{uint32_t(1 * f), uint32_t(32 * f), uint32_t(2 * f), 8, 64, 8}));
    EXPECT_TRUE(Snapshot(acq) == before) << factor << ": the sub-images read as before";
  }
}

TEST_F(AcquisitionParametersPciTest, SlowVerticalFactorBelowOneCountsAsOne) {
  AcqData& acq = Fresh();
  // Multiplied in as it stands, 0 would leave a sensor without rows. The format must read 1, 32, 2
  // as for a factor of 1, and the pattern must have words.
  acq.FakeSlowVerticalSpeedFactor = 0;
  ASSERT_EQ(micro->SetAcquisitionParameters(acq, false), 20002u);
  const auto formats = Sent(19);
  ASSERT_EQ(formats.size(), 1u);
  EXPECT_EQ(formats[0].data, (std::vector<uint32_t>{1, 32, 2, 8, 64, 8}));
  const auto patterns = Sent(9);
  ASSERT_EQ(patterns.size(), 1u);
  EXPECT_FALSE(patterns[0].data.empty());
}

// Full resolution adds one row, 32 + 1 = 33. Otherwise the extra row is binned by 2 on the sensor,
// 32 + 2 = 34, but still yields one row of 64 pixels, so both lengths are 2048 + 64 = 2112. Other
// read modes and engine heads add no row.
TEST_F(AcquisitionParametersPciTest, PhotonCountingCCDReadsItsExtraRow) {
  struct Case {
    const char* name;
    int readMode, fullResolution, falcor;
    std::vector<uint32_t> format;
    unsigned int dataLength;
  } cases[] = {
      // 1 µs shift: the EM corrections of a binning of 1 are -5 and -1.
      {"image, full resolution", 4, 1, 0, {1, 33, 2, 3, 64, 7}, 64 * 32 + 64},
      {"image, binned rows above", 4, 0, 0, {1, 34, 2, 3, 64, 7}, 64 * 32 + 64},
      {"tracks: EM register", 1, 1, 0, {1, 32, 2, 8 + 16, 64, 8}, 64 * 32},
      {"engine head", 4, 1, 1, {1, 32, 2, 8, 64, 8}, 64 * 32},
  };
  for (const Case& c : cases) {
    AcqData& acq = Fresh();
    acq.PhotonCountingCCD = 1;
    acq.readout_mode = static_cast<uint8_t>(c.readMode);
    acq.FullResolution = c.fullResolution;
    acq.FullImageVEnd = 32;
    acq.FullImageVBin = 2;
    acq.FullImageHBin = 1;
    acq.mEMCCDRegisterSize = 16;
    micro->m_falcorGeneration = c.falcor;
    const size_t before = Sent(19).size();
    ASSERT_EQ(micro->SetAcquisitionParameters(acq, false), 20002u) << c.name;
    ASSERT_EQ(Sent(19).size(), before + 1) << c.name;
    EXPECT_EQ(Sent(19).back().data, c.format) << c.name;
    // The length returns to 2048 in the third case after two of 2112, so the extra row is worked
    // out anew in each call and does not pile up on the controller.
    EXPECT_EQ(micro->GetDataLength(), c.dataLength) << c.name;
    EXPECT_EQ(Block()[27], c.dataLength) << c.name;
  }
}

TEST_F(AcquisitionParametersPciTest, PhotonCountingIsOfferedToCountingSensorsAndGatedCameras) {
  struct Case {
    const char* name;
    int photonCountingCCD, operation, mode;
    bool available;
  } cases[] = {
      {"counting sensor in kinetics", 1, 4, 3, true},
      {"counting sensor in accumulate", 1, 4, 2, true},
      {"counting sensor in frame transfer", 1, 4, 6, true},
      {"counting sensor in single scan", 1, 4, 1, false},
      {"gated camera in kinetics", 0, 5, 3, true},
      {"plain camera in kinetics", 0, 4, 3, false},
  };
  // Owned by the test; the settings are merely lent the pointer in each round.
  std::unique_ptr<TPhotonCounting> counting(TPhotonCounting::CreateInstance(-1, dir.c_str()));
  ASSERT_NE(counting, nullptr);
  for (const Case& c : cases) {
    AcqData& acq = Fresh();
    acq.PhotonCountingCCD = c.photonCountingCCD;
    acq.SystemOperation = c.operation;
    acq.mode = static_cast<uint8_t>(c.mode);
    acq.SetPhotonCountingInstance(counting.get());
    // Starts from the opposite of the expected answer, so a set-up that does not touch the
    // availability fails in every case, including those that expect false.
    counting->SetAvailability(!c.available);
    EXPECT_EQ(micro->SetAcquisitionParameters(acq, false), 20002u) << c.name;
    EXPECT_EQ(counting->GetAvailability(), c.available) << c.name;
    // Takes the pointer back before the instance goes. The fixture's settings outlive this test
    // body, and with it the local owner.
    acq.SetPhotonCountingInstance(nullptr);
  }
}

// ---- Spooling ----

TEST_F(AcquisitionParametersPciTest, SpoolPathAndStemAreJoinedWithASlashAndNeverCut) {
  // 231 characters. With the joining slash that makes 232, so a stem of 7 gives the longest text
  // accepted, 239, and a stem of 8 gives 240 and is refused.
  const std::string longPath = "/" + std::string(230, 'p');
  struct Case {
    const char* name;
    const char* path;
    std::string stem;
    unsigned int status;
    std::string text;
  } cases[] = {
      {"path and stem", "/data/run", "img", 20002, "/data/run/img"},
      {"path ending in a slash", "/data/run/", "img", 20002, "/data/run/img"},
      {"stem only", nullptr, "img", 20002, "img"},
      {"239 characters fit", longPath.c_str(), std::string(239 - 232, 's'), 20002,
       longPath + "/" + std::string(7, 's')},
      {"240 characters are refused", longPath.c_str(), std::string(240 - 232, 's'), 20027, ""},
  };
  for (const Case& c : cases) {
    AcqData& acq = Fresh();
    acq.bSpool = true;
    acq.miSpoolMode = 3;
    acq.miSpoolType = 0;
    SetText(acq.mSpoolPath, c.path);
    SetText(acq.filePrefix, c.stem.c_str());
    const size_t sent = Sent(7).size();
    EXPECT_EQ(micro->SetAcquisitionParameters(acq, false), c.status) << c.name;
    // The refused case follows one that succeeded, so the empty path and the cleared active mark
    // also show that the earlier spool settings do not survive a refusal.
    const Micro::TSpoolSettings& spool = micro->GetSpoolSettings();
    EXPECT_EQ(std::string(spool.path), c.text) << c.name;
    EXPECT_EQ(spool.active, c.status == 20002 ? 1 : 0) << c.name;
    if (c.status != 20002) EXPECT_EQ(Sent(7).size(), sent) << c.name << ": nothing after the refusal";
  }
}

TEST_F(AcquisitionParametersPciTest, AppendedSpoolFilesTakeTheSuffixAndRaiseTheIncrement) {
  // Modes 5 and 6 append and mode 3 does not, so the same settings must leave its stem and its
  // increment of 41 alone.
  for (int mode : {3, 5, 6}) {
    AcqData& acq = Fresh();
    acq.bSpool = true;
    acq.miSpoolMode = mode;
    acq.miSpoolType = 2;
    acq.mbAppendSpoolFile = true;
    acq.bAutoIncrement = true;
    acq.increment = 41;
    SetText(acq.filePrefix, "run");
    char suffix[AcqData::kTextLength] = {};
    // Taken before the set-up, which raises the increment from 41 to 42. The suffix is asked from
    // the settings instead of being spelt out, so this test does not fix its form.
    acq.GetAppendString(suffix);
    ASSERT_EQ(micro->SetAcquisitionParameters(acq, false), 20002u) << mode;
    const bool appends = mode == 5 || mode == 6;
    EXPECT_EQ(std::string(micro->GetSpoolSettings().path), appends ? "run" + std::string(suffix) : "run") << mode;
    EXPECT_EQ(acq.increment, appends ? 42 : 41) << mode;
    EXPECT_EQ(micro->GetSpoolSettings().method, mode);
    EXPECT_EQ(micro->GetSpoolSettings().value, 2);
    EXPECT_EQ(micro->GetAcquisitionShape().fitsDataType, 2u) << "the FITS spool's pixel type";
  }
  // Settings without spooling, given to a controller that has just spooled: the record must fall
  // back to inactive and method 1 instead of keeping the last method, 6.
  AcqData& acq = Fresh();
  ASSERT_EQ(micro->SetAcquisitionParameters(acq, false), 20002u);
  EXPECT_EQ(micro->GetSpoolSettings().active, 0);
  EXPECT_EQ(micro->GetSpoolSettings().method, 1);
}

// ---- USB cameras ----

class AcquisitionParametersUsbTest : public ControllerFolderTest {
 protected:
  AcquisitionParametersUsbTest() : ControllerFolderTest("acqparams_usb") {}
  void SetUp() override {
    ControllerFolderTest::SetUp();
    ColumnCorrect::Instance().Reset();
  }
  void TearDown() override {
    // The gater's board and address are static members, so they outlive each controller. A board
    // of -1 means no gater, which the first USB test depends on whatever order the tests run in.
    Micro::microGaterBoard[0] = -1;
    Micro::microGaterAddress[0] = 0;
    ControllerFolderTest::TearDown();
  }
  // Looks into the simulated camera's engine register directly and not through the controller, so
  // a check does not rest on the code being tested.
  unsigned char Engine(int camera, unsigned char reg) {
    unsigned char value = 0;
    sim.get_i2c_register(camera, 0, kEngine, reg, &value, 1);
    return value;
  }
};

TEST_F(AcquisitionParametersUsbTest, SendsNoInstructionButSetsTheTransportAndTheEngineRegisters) {
  // A PCI card is present as well: nothing of the USB camera's set-up may
  // reach it.
  pcisim::SimPciWorld world;
  // Started before the controller is built, so that the controller has the choice; the check that
  // it found the USB device shows which one it took.
  pcisim::SimCard& card = StartPciCard(world);
  const int camera = sim.add_device(1, kVendor, 0x11, 0x0100);
  ParametersController micro(ini, 0);
  ASSERT_TRUE(micro.GetUSBDevicePresent());
  micro.m_falcorGeneration = 1;
  micro.m_fpgaVersion = 5;
  micro.SetADCMuxStatus(2);
  micro.SetAcquisitionPointer(nullptr, 64 * 32);
  AcqData acq;
  ClassicSettings(acq);
  acq.mode = 3;
  acq.number_in_series = 4;
  acq.no_of_accumulations = 2;
  acq.trigger_source = 1;
  acq.delay = 0.5f;
  // Averaging over 3 frames takes the place of the 2 accumulations set above: the transport is
  // given 3, and the total is 4 × 3 = 12 frames, not 8.
  acq.mAveragingFilterMode = 6;
  acq.mAveragingFrameCount = 3;
  acq.mNumAmplifiers = 2;
  acq.mAmplifier = 1;
  acq.mTopoutValueConventional = 0x1234;
  acq.mColumnCorrectionEnabled = 1;
  // Taken after the controller's construction, which talks to the camera too, so that the later
  // comparison counts the traffic of the set-up alone.
  const size_t records = sim.record_count();

  ASSERT_EQ(micro.SetAcquisitionParameters(acq, false), 20002u);
  EXPECT_TRUE(card.Executed().empty()) << "no mailbox instruction";
  for (const usbsim_record& r : Records()) EXPECT_NE(r.op, USBSIM_OP_BULK_WRITE);
  EXPECT_GT(sim.record_count(), records);

  Device& transport = *micro.GetTransport();
  EXPECT_EQ(TransportCounters::Accumulation(transport), 3u) << "the averaged frame count";
  EXPECT_EQ(TransportCounters::SeriesLength(transport), 4u);
  // Compared with the delay the timing model settled on and not with the 0.5 s asked for. The
  // conversion cuts the fraction of a millisecond and does not round it.
  const double delayMs = (*micro.mp_acqTimes)[AcqTimes::DelayCycle] * 1000.0;
  EXPECT_EQ(TransportCounters::Delay(transport), static_cast<unsigned int>(delayMs)) << "the delay in whole ms";
  EXPECT_EQ(gblThreadDetails[0].trigger.load(), 1);
  EXPECT_EQ(gblThreadDetails[0].averagingFilterMode.load(), 1);
  EXPECT_EQ(gblThreadDetails[0].kineticWait.load(), 0);
  EXPECT_EQ(gblThreadDetails[0].gateTimesInPs.load(), 0) << "no gater: zeros in nanoseconds";
  EXPECT_EQ(micro.GetTotalFramesInUSBAcquisition(), 12u) << "kinetic length × accumulations";
  EXPECT_EQ(Engine(camera, 0x2E), 1) << "conventional output amplifier";
  // The 16-bit value 0x1234 is split over two registers, low byte first.
  EXPECT_EQ(Engine(camera, 0x96), 0x34) << "its top-out value";
  EXPECT_EQ(Engine(camera, 0x97), 0x12);
  EXPECT_EQ(Engine(camera, 0xEF), 1) << "defect correction on";
  EXPECT_EQ(Engine(camera, 0x78), 2) << "second ADC selection";
  EXPECT_EQ(Engine(camera, 0x36), Micro::getShutterByte(0, 1, 1)) << "the engine head's shutter latch";
}

TEST_F(AcquisitionParametersUsbTest, GatedCameraHandsTheTransportItsGateAndStep) {
  // The gate reaches the transport when operation 5 and a gater are both there; the step also
  // needs a step mode. In the other rows the same delay, width and coefficients are still set, so
  // the zeros show that they are held back.
  struct Case {
    const char* name;
    int operation;
    bool gater;
    TDDGStepSetting::TStepMode step;
    double delay, width;
    int stepMode;
    int kineticWait;
  } cases[] = {
      {"gated with a linear step", 5, true, TDDGStepSetting::Linear, 1.5e6, 3e6, 3, 1},
      {"gated without a step", 5, true, TDDGStepSetting::NoStep, 1.5e6, 3e6, 0, 0},
      {"gated without a gater", 5, false, TDDGStepSetting::Linear, 0, 0, 0, 0},
      {"not gated", 4, true, TDDGStepSetting::Linear, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Each case needs a camera and a controller of its own, because the camera type is found when
    // the controller is built. The simulator is emptied first so that one camera is attached at a
    // time.
    sim.reset();
    sim.add_device(1, kVendor, 0x0F, 0x0100);
    ParametersController micro(ini, 0);
    ASSERT_TRUE(micro.IsUSBGatrixPresent());
    micro.SetAcquisitionPointer(nullptr, 64 * 32);
    Micro::microGaterBoard[0] = c.gater ? 0 : -1;
    Micro::microGaterAddress[0] = c.gater ? 7 : 0;
    AcqData acq;
    ClassicSettings(acq);
    acq.SystemOperation = c.operation;
    TICCDConfiguration& iccd = acq.mICCDConfiguration;
    // Times are in picoseconds: 1500000 ps is 1.5 µs, and the transport must receive the same
    // number without conversion.
    iccd.GetGater().GetTime().delay.SetU64TimePS(1500000);
    iccd.GetGater().GetTime().width.SetU64TimePS(3000000);
    iccd.GetDelayStep().SetCoefficients(TDDGStepSetting::Linear, 250.0, 0.5);
    // Set after the coefficients so that the mode of the case is the one that stands. In the row
    // without a step the coefficients 250 and 0.5 stay in the settings, and the transport must
    // still get zeros.
    iccd.GetDelayStep().SetMode(c.step);
    ASSERT_EQ(micro.SetAcquisitionParameters(acq, false), 20002u) << c.name;
    const THREADINFO& t = gblThreadDetails[0];
    // The unit mark is 1 in all four cases, even with no gate to hand over, so here it follows the
    // camera and not the settings. The plain USB camera above has 0.
    EXPECT_EQ(t.gateTimesInPs.load(), 1) << c.name;
    EXPECT_EQ(t.gateDelayPs.load(), c.delay) << c.name;
    EXPECT_EQ(t.gateWidthPs.load(), c.width) << c.name;
    EXPECT_EQ(t.variableStepMode.load(), c.stepMode) << c.name;
    EXPECT_EQ(t.variableStepCoefficients[0].load(), c.stepMode != 0 ? 250.0 : 0.0) << c.name;
    EXPECT_EQ(t.kineticWait.load(), c.kineticWait) << c.name;
  }
}

}  // namespace
