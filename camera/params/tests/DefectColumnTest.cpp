#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "AcqData.h"
#include "ColumnCorrect.h"
#include "DudColumnCorrector.h"
#include "SimulatedCameras.h"
#include "SimulatedI2CWrites.h"
#include "SlotControllerForTest.h"

namespace {

constexpr unsigned kEngine = 0x70;
constexpr int kControlRead = 0xB0;

// An image-mode set-up of a 1000-column sensor over columns 51..400 with
// horizontal binning 2 and one defect at zero-based column 100 from row 0,
// sent by the real controller to the engine FPGA of a simulated camera whose
// FPGA corrects defects.
struct DefectSetup : testing::Test {
  AcqData acq;
  simcam::TSimulatedUsbCamera camera{17};
  simcam::TSlotController micro;
  std::size_t before = 0;
  ColumnCorrect& writer = ColumnCorrect::Instance();

  void SetUp() override {
    ASSERT_TRUE(camera.Ready());
    micro = simcam::NewSlotController(0);
    before = I2CWrites(camera.Records()).size();
    writer.Reset();
    acq.readout_mode = 4;
    acq.crop.SetOriginalCCDXSize(1000);
    acq.FullImageHStart = 51;
    acq.FullImageHEnd = 400;
    acq.FullImageVStart = 1;
    acq.FullImageVEnd = 300;
    acq.FullImageHBin = 2;
    acq.FullImageVBin = 1;
    acq.mNumAmplifiers = 2;  // amplifier 0 is the EM output: type 0
    acq.mAmplifier = 0;
    std::fill(std::begin(acq.mDefectColumns), std::end(acq.mDefectColumns), std::uint16_t{0xFFFF});
    acq.mDefectColumns[0] = 100;
    acq.mDefectColumns[1] = 0;
  }

  // The writes the camera's engine FPGA received, failed ones included.
  std::vector<TI2CWrite> Writes() {
    std::vector<TI2CWrite> all = I2CWrites(camera.Records());
    std::vector<TI2CWrite> out;
    for (std::size_t i = before; i < all.size(); ++i)
      if (all[i].device == kEngine) out.push_back(all[i]);
    return out;
  }
  // A read request that fails once, and a write the engine FPGA does not
  // acknowledge.
  void FailNextRead() { camera.Sim().inject_error(camera.Device(), USBSIM_OP_CONTROL, kControlRead, USBSIM_EIO, 1); }
  void RefuseNextWrite() { camera.Sim().set_i2c_nak(camera.Device(), 0, kEngine, 1); }

  std::uint16_t Sent(std::size_t write, int value) {
    const std::vector<uint8_t> b = Writes().at(write).bytes;
    return static_cast<std::uint16_t>(b.at(1 + 2 * value) | (b.at(2 + 2 * value) << 8));
  }
};

}  // namespace

TEST_F(DefectSetup, DefectIsSentInReadoutCoordinatesAsOneExactBurst) {
  EXPECT_EQ(writer.WriteDefectCorrectionToFPGA(acq, micro.get()), 20002u);
  ASSERT_EQ(Writes().size(), 1u);
  const auto burst = Writes()[0];
  EXPECT_EQ(burst.device, kEngine);
  ASSERT_EQ(burst.bytes.size(), 33u);
  std::vector<unsigned char> expected(33, 0xFF);
  expected[0] = 0x63;
  expected[1] = 25;  // (100 - 50) / 2, low byte first
  expected[2] = 0;
  expected[3] = 0;  // row 0
  expected[4] = 0;
  EXPECT_EQ(burst.bytes, expected);
}

TEST_F(DefectSetup, UnchangedSettingsSendOneBurstAndAFailedWriteIsRetried) {
  RefuseNextWrite();
  EXPECT_EQ(writer.WriteDefectCorrectionToFPGA(acq, micro.get()), STATUS_I2C_TRANSFER_FAILED);
  writer.WriteDefectCorrectionToFPGA(acq, micro.get());
  writer.WriteDefectCorrectionToFPGA(acq, micro.get());
  EXPECT_EQ(Writes().size(), 2u);
  acq.FullImageHBin = 1;
  writer.WriteDefectCorrectionToFPGA(acq, micro.get());
  ASSERT_EQ(Writes().size(), 3u);
  EXPECT_EQ(Sent(2, 0), 50);
}

TEST_F(DefectSetup, AmplifierChangeMirrorsTheColumns) {
  writer.WriteDefectCorrectionToFPGA(acq, micro.get());
  acq.mAmplifier = 1;  // conventional output: the readout is mirrored
  writer.WriteDefectCorrectionToFPGA(acq, micro.get());
  ASSERT_EQ(Writes().size(), 2u);
  // Column 100 becomes 899; the range 50..399 becomes 600..949.
  EXPECT_EQ(Sent(1, 0), (899 - 600) / 2);
  EXPECT_EQ(Sent(1, 1), 0);
  EXPECT_EQ(Sent(1, 2), 0xFFFF);
}

TEST_F(DefectSetup, DefectsOutsideTheReadoutAreSentAsAbsent) {
  acq.mDefectColumns[2] = 200;  // starts above the image top
  acq.mDefectColumns[3] = 300;
  acq.mDefectColumns[4] = 20;  // left of the range
  acq.mDefectColumns[5] = 0;
  acq.mDefectColumns[6] = 120;  // starts below the image bottom: raised to it
  acq.mDefectColumns[7] = 0;
  acq.FullImageVStart = 11;
  writer.WriteDefectCorrectionToFPGA(acq, micro.get());
  EXPECT_EQ(Sent(0, 2), 0xFFFF);
  EXPECT_EQ(Sent(0, 3), 0xFFFF);
  EXPECT_EQ(Sent(0, 4), 0xFFFF);
  EXPECT_EQ(Sent(0, 6), 35);
  EXPECT_EQ(Sent(0, 7), 0);
}

TEST_F(DefectSetup, BinningLimitAndEnableRegister) {
  EXPECT_TRUE(writer.IsBinningValid(acq));
  acq.FullImageHBin = 26;
  EXPECT_FALSE(writer.IsBinningValid(acq));
  acq.FullImageHBin = 1;
  acq.mode = 4;
  acq.FKHBin = 26;
  EXPECT_FALSE(writer.IsBinningValid(acq));
  acq.mode = 1;
  acq.crop.SetCropModeEnabled(true);
  acq.crop.SetCropXBin(26);
  EXPECT_FALSE(writer.IsBinningValid(acq));

  EXPECT_EQ(writer.SetDefectCorrectionEnabled(0x101, micro.get()), 20002u);
  ASSERT_EQ(Writes().size(), 1u);
  EXPECT_EQ(Writes()[0].bytes, (std::vector<unsigned char>{0xEF, 0x01}));
  unsigned short enabled = 9;
  const unsigned char on = 1;
  camera.Sim().set_i2c_register(camera.Device(), 0, kEngine, 0xEF, &on, 1);
  FailNextRead();
  EXPECT_EQ(writer.GetDefectCorrectionEnabled(&enabled, micro.get()), STATUS_I2C_ERROR);
  EXPECT_EQ(enabled, 9);
  EXPECT_EQ(writer.GetDefectCorrectionEnabled(&enabled, micro.get()), 20002u);
  EXPECT_EQ(enabled, 1);
}

TEST_F(DefectSetup, ZeroBinningDoesNotDivideByZero) {
  acq.FullImageHBin = 0;
  acq.FullImageVBin = 0;
  EXPECT_EQ(writer.WriteDefectCorrectionToFPGA(acq, micro.get()), 20002u);
  EXPECT_EQ(Sent(0, 0), 50);
}

namespace {

struct Interpolation {
  TSubImage area{1, 2, 6, 1, 1, 1};  // six columns, two rows
  std::vector<std::uint16_t> image{10, 20, 30, 40, 50, 60, 1, 2, 3, 4, 5, 6};
  DudColumnCorrector corrector;

  std::vector<std::uint16_t> Run(std::vector<int> columns) {
    corrector.SetNoOfDefectEntries(static_cast<int>(columns.size()));
    corrector.InterpolateSensorDefects(image.data(), columns.data(), static_cast<int>(image.size()), area);
    return image;
  }
};

}  // namespace

TEST(DudColumnCorrector, EdgesTakeTheirOneNeighbourAndPairsTheMeanAround) {
  EXPECT_EQ(Interpolation().Run({1}), (std::vector<std::uint16_t>{20, 20, 30, 40, 50, 60, 2, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Interpolation().Run({6}), (std::vector<std::uint16_t>{10, 20, 30, 40, 50, 50, 1, 2, 3, 4, 5, 5}));
  EXPECT_EQ(Interpolation().Run({3, 4}), (std::vector<std::uint16_t>{10, 20, 35, 35, 50, 60, 1, 2, 3, 3, 5, 6}));
  EXPECT_EQ(Interpolation().Run({9}), (std::vector<std::uint16_t>{10, 20, 30, 40, 50, 60, 1, 2, 3, 4, 5, 6}));
}

TEST(DudColumnCorrector, BinnedColumnsMirroringAndDummyRamp) {
  // Binning 2 over sensor columns 1..8: binned column 1 holds column 4.
  DudColumnCorrector c;
  const TSubImage binned{1, 1, 8, 1, 1, 2};
  std::vector<std::uint32_t> row{100, 7, 300, 400};
  const int columns[] = {4};
  c.SetNoOfDefectEntries(1);
  c.InterpolateSensorDefects(row.data(), columns, 4, binned);
  EXPECT_EQ(row, (std::vector<std::uint32_t>{100, 200, 300, 400}));

  // Mirrored by the amplifier on an 8-column sensor: column 4 becomes 5.
  row = {100, 200, 7, 400};
  c.SetFlippedByAmplifier(true);
  c.InterpolateSensorDefectsWithAmplifier(row.data(), columns, 4, binned, 8);
  EXPECT_EQ(row, (std::vector<std::uint32_t>{100, 200, 300, 400}));

  c.SetFlippedByAmplifier(false);
  c.SetDummyDefectData(true);
  const TSubImage column{1, 60, 1, 1, 1, 1};
  std::vector<std::uint16_t> ramp(60, 1);
  const int first[] = {1};
  c.InterpolateSensorDefects(ramp.data(), first, 60, column);
  EXPECT_EQ(ramp[0], 0);
  EXPECT_EQ(ramp[1], 644);
  EXPECT_EQ(ramp[57], 57 * 644);  // 36708, not above 36863
  EXPECT_EQ(ramp[58], 0);         // 37352 exceeded the top
  EXPECT_EQ(ramp[59], 644);
}

TEST(DudColumnCorrector, RowsRepairedTogetherMatchTheColumnOrderAndStayInTheData) {
  // Both orders on the same picture: an all-defective run reaching the row
  // end forces the column order; the answers must be those of the rule.
  DudColumnCorrector c;
  const TSubImage area{1, 3, 4, 1, 1, 1};
  std::vector<std::uint16_t> image{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};  // last row cut short
  const int columns[] = {2, 4};
  c.SetNoOfDefectEntries(2);
  c.InterpolateSensorDefects(image.data(), columns, 10, area);
  EXPECT_EQ(image, (std::vector<std::uint16_t>{1, 2, 3, 3, 5, 6, 7, 7, 9, 10}));  // no right neighbour: kept
  std::vector<std::uint16_t> run{1, 2, 3, 4, 5, 6, 7, 8};
  const int all[] = {1, 2, 3, 4};
  c.SetNoOfDefectEntries(4);
  c.InterpolateSensorDefects(run.data(), all, 8, area);  // reaches into the next row, then beyond the data
  EXPECT_EQ(run, (std::vector<std::uint16_t>{5, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(DudColumnCorrector, TheLastRepairListedForAColumnWinsAndLeftoverColumnsStayOut) {
  // Six binned columns of three (sensor columns 2..19; 20 and 21 are left
  // over), four rows. Columns 16 and 14 both fall in binned column 4: 16 asks
  // for its left neighbour, 14, listed later, for the mean. The means of
  // binned columns 3 to 5 reach the next row's first pixel; in the last row
  // they have none and the pixels are kept.
  DudColumnCorrector c;
  const TSubImage area{2, 4, 21, 1, 1, 3};
  std::vector<std::uint16_t> image(24);
  for (int i = 0; i < 24; ++i) image[i] = static_cast<std::uint16_t>(10 * i + 1);
  const int columns[] = {16, 18, 11, 14};
  c.SetNoOfDefectEntries(4);
  c.InterpolateSensorDefects(image.data(), columns, 24, area);
  EXPECT_EQ(image, (std::vector<std::uint16_t>{1,   11,  21,  41,  41,  41,  61,  71,  81,  101, 101, 101,
                                               121, 131, 141, 161, 161, 161, 181, 191, 201, 211, 201, 231}));

  // Column 5 of a binning of two over five columns belongs to no binned
  // column: nothing is repaired.
  std::vector<std::uint16_t> pairs{1, 2, 3, 4, 5, 6};
  const int leftover[] = {5};
  c.SetNoOfDefectEntries(1);
  c.InterpolateSensorDefects(pairs.data(), leftover, 6, TSubImage{1, 3, 5, 1, 1, 2});
  EXPECT_EQ(pairs, (std::vector<std::uint16_t>{1, 2, 3, 4, 5, 6}));

  // Nor when another defect sends the repair column by column, or with the
  // dummy ramp: the leftover column never lands in the next row's pixels.
  const int withRun[] = {1, 3, 5};  // every binned column defective: repaired from the right
  c.SetNoOfDefectEntries(3);
  pairs = {1, 2, 3, 4, 5, 6};
  c.InterpolateSensorDefects(pairs.data(), withRun, 6, TSubImage{1, 3, 5, 1, 1, 2});
  EXPECT_EQ(pairs, (std::vector<std::uint16_t>{3, 5, 5, 0, 0, 0}));
  c.SetNoOfDefectEntries(1);
  c.SetDummyDefectData(true);
  pairs = {1, 2, 3, 4, 5, 6};
  c.InterpolateSensorDefects(pairs.data(), leftover, 6, TSubImage{1, 3, 5, 1, 1, 2});
  EXPECT_EQ(pairs, (std::vector<std::uint16_t>{1, 2, 3, 4, 5, 6}));
}
