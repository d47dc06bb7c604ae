// EM gain: conversions against an independent Python model of the
// calibration curves, the gain modes and range, the DAC writes of each
// family, the saturation threshold and the Brevan-type calibration, over a
// simulated USB camera.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "ControllerFixture.h"
#include "EngineRequests.h"
#include "GainFixture.h"
#include "KelvoClock.h"

namespace {


// A double-exponential curve: 1 at register 0, about 1000 near the top of a
// 12-bit DAC, fitted at -50 degrees.
void DoubleExponential(AcqData& acq) {
  for (auto& row : acq.mEMCoefficients) {
    row[0] = 11.0f;
    row[1] = -2000.0f;
    row[2] = 100.0f;
    row[3] = 2.0f;
    row[4] = 0.0f;
  }
  acq.mEMCalculationMode = 0;
  acq.mEMFitTemp = static_cast<uint8_t>(static_cast<signed char>(-50));
  acq.set_temperature = -50;
}

// A cubic in the register value: ln(real) = c0 + c1 g + c2 g^2 + c3 g^3.
void Cubic(AcqData& acq) {
  for (auto& row : acq.mEMCoefficients) {
    row[0] = 0.0f;
    row[1] = 1.0e-4f;
    row[2] = 1.0e-7f;
    row[3] = 5.0e-11f;
    row[4] = 0.5f;
  }
  acq.mEMCalculationMode = 1;
  acq.mEMFitTemp = static_cast<uint8_t>(static_cast<signed char>(-60));
  acq.set_temperature = -50;
}

TEST_F(GainTest, ConversionsMatchAnIndependentModelOfTheCurves) {
  const std::string cases = KelvoTest::UniquePath("em_cases.txt");
  const std::string answers = cases + ".out";
  std::ofstream out(cases);
  struct Row {
    int mode, T, Tfit;
    float c[5];
    char kind;  // 'R' real to register, 'E' register to real
    int x;
    int result, value;
  };
  std::vector<Row> rows;
  for (int mode : {0, 1}) {
    mode == 0 ? DoubleExponential(*acq) : Cubic(*acq);
    for (int T : {-999, -80, -50, 10}) {
      acq->set_temperature = T;
      for (int G : {1, 2, 5, 50, 300, 1000, 5000}) {
        Row r{mode, T, static_cast<signed char>(acq->mEMFitTemp), {}, 'R', G, 0, 0};
        std::copy_n(acq->mEMCoefficients[0], 5, r.c);
        r.result = micro->RealToEM(*acq, G, &r.value);
        rows.push_back(r);
      }
      for (int g : {0, 1, 100, 1000, 2500, 4095}) {
        Row r{mode, T, static_cast<signed char>(acq->mEMFitTemp), {}, 'E', g, 0, 0};
        std::copy_n(acq->mEMCoefficients[0], 5, r.c);
        r.result = micro->EMToReal(*acq, g, &r.value);
        rows.push_back(r);
      }
    }
  }
  for (const Row& r : rows) {
    char line[256];
    std::snprintf(line, sizeof line, "%d %d %d %.9g %.9g %.9g %.9g %.9g %c %d\n", r.mode, r.T, r.Tfit, r.c[0], r.c[1],
                  r.c[2], r.c[3], r.c[4], r.kind, r.x);
    out << line;
  }
  out.close();
  const std::string command =
      std::string(KELVO_PYTHON) + " " + EM_GAIN_MODEL + " " + cases + " > " + answers;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(answers);
  for (const Row& r : rows) {
    int result = 0, value = 0;
    ASSERT_TRUE(in >> result >> value);
    const std::string where = std::string(1, r.kind) + " mode " + std::to_string(r.mode) + " T " +
                              std::to_string(r.T) + " x " + std::to_string(r.x);
    EXPECT_EQ(r.result, result) << where;
    // Float and double evaluations may round a half differently.
    EXPECT_NEAR(r.value, value, std::max(1.0, std::fabs(value) * 1e-4)) << where;
  }
}

TEST_F(GainTest, ConversionsRefuseWhatTheCalibrationCannotAnswer) {
  for (int mode : {0, 1}) {
    mode == 0 ? DoubleExponential(*acq) : Cubic(*acq);
    int value = 99;
    EXPECT_EQ(micro->RealToEM(*acq, 1, &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(micro->RealToEM(*acq, 0, &value), -2);
    // Rows past the coefficient table or the readout count.
    for (int index : {16, 40, 63, 64, -1}) {
      acq->readout_index = index;
      EXPECT_EQ(micro->EMToReal(*acq, 100, &value), -1) << index;
      EXPECT_EQ(micro->RealToEM(*acq, 100, &value), -1) << index;
    }
    acq->readout_index = 2;
    acq->number_readout_speeds = 2;
    EXPECT_EQ(micro->EMToReal(*acq, 100, &value), -1);
    acq->number_readout_speeds = 64;
    for (int fit : {0, 5}) {
      acq->mEMFitTemp = static_cast<uint8_t>(fit);
      EXPECT_EQ(micro->EMToReal(*acq, 100, &value), -3);
      EXPECT_EQ(micro->RealToEM(*acq, 100, &value), -3);
    }
    acq->mEPROMVersion = 20;
    EXPECT_EQ(micro->SetEMGainMode(*acq, 2), 20066u);
    acq->readout_index = 0;
  }
  // The cubic has rows for the first five readouts only.
  Cubic(*acq);
  acq->readout_index = 5;
  int value = 0;
  EXPECT_EQ(micro->EMToReal(*acq, 100, &value), -1);
  // The cooler switched off converts as if the sensor were at 20 degrees.
  DoubleExponential(*acq);
  acq->set_temperature = -999;
  int off = 0, warm = 0;
  micro->RealToEM(*acq, 100, &off);
  acq->set_temperature = 20;
  micro->RealToEM(*acq, 100, &warm);
  EXPECT_EQ(off, warm);
}

TEST_F(GainTest, ModeChangesConvertTheGainAndTheDacTakesItsRegister) {
  micro->m_falcorGeneration = 1;
  DoubleExponential(*acq);
  acq->mGainDAC = 12;
  acq->mEMGainMode = 0;
  acq->Gain = 100;
  acq->bEMClockCompensation = false;
  EXPECT_EQ(micro->SetEMCCDGain(*acq), 20002u);
  // Register 1600: code 4095 - 1600 = 2495 on the gain channel.
  EXPECT_EQ(Writes(0x0C), (std::vector<Bytes>{{0x0C, 0x2F, 0xFF}, {0x04, 0x29, 0xBF}}));
  EXPECT_EQ(micro->SetEMGainMode(*acq, 1), 20002u);
  EXPECT_EQ(acq->Gain, 1600);
  EXPECT_EQ(micro->SetEMGainMode(*acq, 0), 20002u);
  EXPECT_EQ(acq->Gain, 100);
  // Real modes from a register value and back.
  acq->mEPROMVersion = 9;
  acq->maxGain = 1000;
  EXPECT_EQ(micro->SetEMGainMode(*acq, 2), 20002u);
  int real = 0;
  micro->EMToReal(*acq, 1600, &real);
  EXPECT_EQ(acq->Gain, real);
  EXPECT_EQ(micro->SetEMGainMode(*acq, 0), 20002u);
  EXPECT_NEAR(acq->Gain, 100, 1);
  // Refusals change nothing.
  const int gain = acq->Gain;
  acq->mEPROMVersion = 8;
  EXPECT_EQ(micro->SetEMGainMode(*acq, 3), 20066u);
  EXPECT_EQ(micro->SetEMGainMode(*acq, 4), 20066u);
  acq->mGainDAC = 8;
  EXPECT_EQ(micro->SetEMGainMode(*acq, 1), 20066u);
  EXPECT_EQ(acq->mEMGainMode, 0);
  EXPECT_EQ(acq->Gain, gain);
}

TEST_F(GainTest, FalcorGainSelectsFullScaleOnceAndRepeatsAFailedWrite) {
  micro->m_falcorGeneration = 1;
  EXPECT_EQ(micro->setFalcorGain(0, 12), 20002u);
  EXPECT_EQ(micro->setFalcorGain(1000, 12), 20002u);
  EXPECT_EQ(micro->setFalcorGain(1000, 12), 20002u);
  const std::vector<Bytes> expected = {{0x0C, 0x20, 0x00}, {0x0C, 0x2F, 0xFF}, {0x04, 0x2C, 0x17}, {0x04, 0x2C, 0x17}};
  EXPECT_EQ(Writes(0x0C), expected);
  EXPECT_EQ(sim.get_dac_code(camera, 0x0C, 0x04), 3095);
  // An eight-bit DAC takes the code in bits 4 to 11.
  sim.clear_records();
  sim.set_i2c_nak(camera, 0, 0x0C, 1);
  EXPECT_EQ(micro->setFalcorGain(55, 8), 20002u);
  EXPECT_EQ(Writes(0x0C), (std::vector<Bytes>{{0x04, 0x2C, 0x80}, {0x04, 0x2C, 0x80}}));
  sim.clear_records();
  sim.set_i2c_nak(camera, 0, 0x0C, 2);
  EXPECT_NE(micro->setFalcorGain(55, 8), 20002u);
  EXPECT_EQ(Writes(0x0C).size(), 2u);
  // Before the engine-FPGA generation the DAC's channels are 3 and 1.
  micro->m_falcorGeneration = 0;
  sim.clear_records();
  micro->setFalcorGain(0, 8);
  EXPECT_EQ(Writes(0x0C), (std::vector<Bytes>{{0x03, 0x20, 0x00}}));
}

// The front-end register writes ({address, value}) the engine's serial
// register 0xC8 carried: each a 16-bit word, value << 5 | address << 1, sent
// most significant bit last.
std::vector<std::pair<int, int>> FrontEndWrites(const std::vector<Bytes>& engineWrites) {
  std::vector<std::pair<int, int>> out;
  for (const Bytes& w : engineWrites) {
    if (w.size() != 3 || w[0] != 0xC8) continue;
    const unsigned sent = w[1] << 8 | w[2];
    unsigned word = 0;
    for (int bit = 0; bit < 16; ++bit) word |= ((sent >> bit) & 1u) << (15 - bit);
    out.emplace_back((word >> 1) & 7, word >> 5);
  }
  return out;
}

TEST_F(GainTest, OstrelGainStopsAtARefusedSelectAndThenTunesItsFrontEnd) {
  using FrontEnd = std::vector<std::pair<int, int>>;
  // A Tovi R head whose USB control is already on: its preparation makes the
  // front end and sends nothing.
  UseProduct(7);
  micro->m_firmwareLoaded = true;
  micro->PrepareOstrel(true, 0x08);
  sim.set_i2c_nak(camera, 0, 0x0C, 1);
  EXPECT_NE(micro->setOstrelGain(10, 8), 20002u);
  EXPECT_EQ(Writes(0x0C), (std::vector<Bytes>{{0x0C, 0x2F, 0xF0}, {0x0C, 0x2F, 0xF0}}));
  EXPECT_TRUE(FrontEndWrites(Writes(kEngine)).empty());
  sim.clear_records();
  EXPECT_EQ(micro->setOstrelGain(10, 8), 20002u);
  EXPECT_EQ(Writes(0x0C), (std::vector<Bytes>{{0x0C, 0x2F, 0xF0}, {0x04, 0x2F, 0x50}}));
  // The gain (register 1) and the four pixel gains (4 to 7) advised for EM gain.
  EXPECT_EQ(FrontEndWrites(Writes(kEngine)), (FrontEnd{{1, 77}, {4, 58}, {5, 58}, {6, 58}, {7, 58}}));
  sim.clear_records();
  EXPECT_EQ(micro->setOstrelGain(0, 8), 20002u);
  EXPECT_EQ(FrontEndWrites(Writes(kEngine)), (FrontEnd{{1, 124}, {4, 31}, {5, 31}, {6, 31}, {7, 31}}));

  // Another head of the family has no front end to tune.
  UseProduct(7);
  micro->m_firmwareLoaded = true;
  micro->PrepareOstrel(false, 0x08);
  sim.clear_records();
  EXPECT_EQ(micro->setOstrelGain(10, 8), 20002u);
  EXPECT_TRUE(FrontEndWrites(Writes(kEngine)).empty());
}

TEST_F(GainTest, BrevanGainInterpolatesBetweenTheChannelEnds) {
  UseProduct(5);
  acq->mADChannels[0].mMin[0][0] = 1000;
  acq->mADChannels[0].mMax[0][0] = 3540;
  acq->Gain = 128;
  acq->mEMGainActive = 1;
  EXPECT_EQ(micro->SetEMCCDGain(*acq), 20002u);
  // 1000 + (int)(127 / 254 x 2540) = 2270.
  EXPECT_EQ(Writes(0x0C), (std::vector<Bytes>{{0x01, 0x28, 0xDE}}));
  sim.clear_records();
  acq->Gain = 999;  // clamped to 255: the high end
  micro->SetEMCCDGain(*acq);
  EXPECT_EQ(sim.get_dac_code(camera, 0x0C, 0x01), 3540);
  sim.clear_records();
  acq->mbUseEMGainSetting = false;
  EXPECT_EQ(micro->SetEMCCDGain(*acq), 20002u);
  EXPECT_TRUE(Writes(0x0C).empty());
}

TEST_F(GainTest, RealModeRangeStartsAtTheFirstUsableGain) {
  DoubleExponential(*acq);
  acq->mGainDAC = 12;
  acq->maxGain = 1000;
  acq->mEMGainMode = 2;
  int low = 0, high = 0;
  EXPECT_EQ(micro->GetEMGainRange(*acq, &low, &high), 20002u);
  EXPECT_EQ(high, 300);
  int reg = 0;
  EXPECT_EQ(micro->RealToEM(*acq, low, &reg), 1);
  EXPECT_GE(low, 2);
  EXPECT_NE(micro->RealToEM(*acq, low - 1, &reg), 1);
  micro->m_toviR = true;
  micro->GetEMGainRange(*acq, &low, &high);
  EXPECT_EQ(high, 200);
  micro->m_toviR = false;
  // Register modes are limited by the calibration unless the full range is on.
  acq->mEMGainMode = 1;
  acq->mEMAdvanced = 1;
  micro->GetEMGainRange(*acq, &low, &high);
  micro->RealToEM(*acq, 1000, &reg);
  EXPECT_EQ(high, std::min(reg, 4095));
  EXPECT_EQ(low, 1);
  acq->mbFullEMRange = true;
  micro->GetEMGainRange(*acq, &low, &high);
  EXPECT_EQ(high, 4095);
  // Without a calibration the register range stands, in real modes too.
  acq->mEMFitTemp = 0;
  acq->mEMGainMode = 2;
  micro->GetEMGainRange(*acq, &low, &high);
  EXPECT_EQ(low, 1);
  EXPECT_EQ(high, 4095);
}

TEST_F(GainTest, SaturationThresholdFollowsTheSensitivityAndPreAmpGain) {
  // A head of the simulated PCI card takes the threshold by instruction 39.
  micro.reset();
  sim.reset();
  pcisim::SimPciWorld world;
  pcisim::SimCard& card = StartPciCard(world, 1);
  auto pci = OpenPciController(ini);
  auto thresholds = [&card] {
    std::vector<unsigned int> out;
    for (const auto& in : card.Executed())
      if (in.code == 39) out.push_back(in.p1);
    return out;
  };
  acq->mbDamageWarningsAvailable = true;
  acq->mEMGainMode = 2;
  acq->mEMGainActive = 1;
  acq->mADChannels[0].mSensitivity = 10.0f;
  acq->mADChannels[0].mBits = 16;
  acq->mNumberPreAmpGains = 3;
  acq->mPreAmpGain[0] = 1.0f;
  acq->mPreAmpGain[1] = 2.0f;
  acq->mPreAmpGain[2] = 4.0f;
  acq->mPreAmpGainIndex = 1;
  pci->SetSaturationWarning(*acq);
  EXPECT_TRUE(pci->GetSaturationWarning());
  // 200000 x 2 / (10 x 4) = 10000.
  EXPECT_EQ(thresholds(), (std::vector<unsigned int>{10000}));
  acq->mADChannels[0].mSensitivity = 0.1f;
  acq->mPreAmpGainIndex = 2;
  pci->SetSaturationWarning(*acq);
  EXPECT_EQ(thresholds(), (std::vector<unsigned int>{10000, 65436}));
  pci.reset();
  // Falcor Ultra at low gain keeps the warning off the head; its engine FPGA
  // holds the threshold (register 0xC7).
  camera = sim.add_device(1, 0x136E, 18, 0x0100);
  micro = std::make_unique<GainController>(ini, 0);
  acq->mEMGainMode = 0;
  micro->SetSaturationWarning(*acq);
  EXPECT_FALSE(micro->GetSaturationWarning());
  uint8_t threshold[2] = {};
  sim.get_i2c_register(camera, 0, 0x70, 0xC7, threshold, 2);
  EXPECT_EQ(threshold[0] | threshold[1] << 8, 65535);
}

TEST_F(GainTest, ColumnCorrectionByPixelTime) {
  struct Case {
    float seconds;
    int bin, first, second;
  } cases[] = {{1e-6f, 1, -5, -1}, {1e-6f, 2, -6, 0}, {2e-6f, 3, -3, 0},
               {16e-6f, 2, 0, -2}, {32e-6f, 1, 0, -1}, {8e-6f, 1, 0, 0}};
  for (const Case& c : cases) {
    acq->data_h_shift_speed = c.seconds;
    acq->FullImageHBin = c.bin;
    int first = 9, second = 9;
    micro->GetEMCCDCorrection(*acq, &first, &second);
    EXPECT_EQ(first, c.first) << c.seconds;
    EXPECT_EQ(second, c.second) << c.seconds;
  }
}

std::vector<uint32_t> gPauses;
void NotePause(uint32_t ms) { gPauses.push_back(ms); }

TEST_F(GainTest, CalibrationPollsForItsDoneBitAndRunsOnlyWhenSettingsChange) {
  UseProduct(12);
  // A head of the engine-FPGA generation takes pattern uploads: each stops the
  // engine's clock and restarts it (a pause of 1 ms) once uploaded.
  micro->m_falcorGeneration = 1;
  auto uploads = [this] {
    const std::vector<Bytes> writes = Writes(kEngine);
    return std::count(writes.begin(), writes.end(), Bytes{0x23, 0});
  };
  acq->readout_channel[0] = 1;
  acq->mEPROMVersion = 11;
  gPauses.clear();
  KelvoUtility::SetSleepObserver(NotePause);
  sim.set_calibration_delay(camera, 3);
  micro->CalibrateBrevanType(*acq, false);
  EXPECT_EQ(micro->m_calibrationError, 0);
  EXPECT_EQ(uploads(), 2);
  EXPECT_EQ(gPauses, (std::vector<uint32_t>{1, 200, 100, 100, 1}));
  micro->CalibrateBrevanType(*acq, false);
  EXPECT_EQ(uploads(), 2);
  micro->CalibrateBrevanType(*acq, true);
  EXPECT_EQ(uploads(), 4);

  // A head that never reports the calibration done.
  gPauses.clear();
  sim.set_calibration_delay(camera, -1);
  acq->mEPROMVersion = 10;
  micro->CalibrateBrevanType(*acq, true);
  EXPECT_EQ(micro->m_calibrationError, 2);
  EXPECT_EQ(gPauses.size(), 101u + 2u) << "the settling pause, 100 polls and the two uploads' restarts";
  KelvoUtility::SetSleepObserver(nullptr);
  // Structure version 10 calibrates but reports 1.
  sim.set_calibration_delay(camera, 1);
  micro->CalibrateBrevanType(*acq, true);
  EXPECT_EQ(micro->m_calibrationError, 1);
  // A changed binning calibrates again; the other channel takes the ADC steps.
  sim.clear_records();
  acq->FullImageHBin = 2;
  acq->readout_channel[0] = 0;
  micro->CalibrateBrevanType(*acq, false);
  // Between the two uploads.
  const std::vector<Bytes> expected = {{0x23, 0},    {0x23, 1},    {0x8A, 0x08}, {0x8A, 0x00},
                                       {0x87, 0x49}, {0x87, 0x59}, {0x23, 0},    {0x23, 1}};
  EXPECT_EQ(Writes(kEngine), expected);
}

TEST_F(GainTest, TestPatternCalibrationResetsTheFifoOnRequest) {
  UseProduct(5);
  acq->mTestPattern.TestPattern = 1;
  acq->mTestPattern.ResetTestPattern = 1;
  const uint8_t fifo = 0x31;
  sim.set_i2c_register(camera, 0, kEngine, 0x80, &fifo, 1);
  micro->CalibrateBrevanType(*acq, false);
  const std::vector<Bytes> expected = {{0x8A, 0x08}, {0x80, 0x39}, {0x80, 0x31}, {0x8A, 0x18}};
  EXPECT_EQ(Writes(kEngine), expected);
  EXPECT_EQ(acq->mTestPattern.ResetTestPattern, 0u);
  // Other families are not calibrated.
  sim.clear_records();
  UseProduct(13);
  micro->CalibrateBrevanType(*acq, true);
  EXPECT_TRUE(Writes(kEngine).empty());
}

TEST_F(GainTest, BrevanTypeFirstSetUpWritesItsDacs) {
  UseProduct(12);
  acq->mEPROMVersion = 5;
  acq->mPreAmpGainIndex = 1;
  acq->mADChannels[0].mNormal[1][0] = 0x345;
  acq->mR2HVDrVoltage = 0x1234;
  acq->mTempCal = 0x0567;
  micro->InitializeBrevanType(*acq);
  EXPECT_EQ(Writes(0x0D), (std::vector<Bytes>{{0x01, 0x23, 0x45}, {0x02, 0x20, 0x00}, {0x04, 0x2F, 0xFF},
                                              {0x08, 0x05, 0x67}}));
  EXPECT_EQ(Writes(0x0C), (std::vector<Bytes>{{0x04, 0x12, 0x34}}));
  sim.clear_records();
  UseProduct(13);
  micro->InitializeBrevanType(*acq);
  EXPECT_TRUE(Writes(0x0D).empty());
}

}  // namespace
