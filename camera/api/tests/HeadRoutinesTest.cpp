// The sensor compensation routines on a simulated Carrow XL camera and the
// head geometry and EM gain model routines on simulated USB cameras.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "HeadGeometryRoutines.h"
#include "HeadSetupFixture.h"
#include "KelvoTestFiles.h"
#include "SensorCompensationRoutines.h"

namespace {

// Each test brings a camera up through the HeadSetupTest helpers, calls the routines directly and
// checks the status, the returned values and, where a routine changes it, the slot's AcqData or
// its upload mark. Every file that CoefficientFile or a test makes goes into the files list, which
// TearDown empties from disk before the base class takes the slots down.
class HeadRoutinesTest : public HeadSetupTest {
 protected:
  void TearDown() override {
    for (const std::string& path : files) std::remove(path.c_str());
    HeadSetupTest::TearDown();
  }
  // A coefficient file of ports ports at the default temperature: for every
  // set, coefficient k of port q is 1000 * q + k.
  std::string CoefficientFile(int ports) {
    // The path is recorded before the file is opened, so it is removed even if a later step of the
    // test fails.
    const std::string path = KelvoTest::UniquePath("compensation.csv");
    files.push_back(path);
    std::ofstream out(path);
    out << "// temperature,amplifier,bits,speed,pre-amp,port,c0..c7\n";
    // There are 2 * 3 * 4 * 3 = 72 sets, each with one line per port, so 16 ports give 1152 lines.
    // Speed comes before pre-amp gain here, while the Get and Set calls take the gain before the
    // speed.
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 3; ++b)
        for (int s = 0; s < 4; ++s)
          for (int g = 0; g < 3; ++g)
            for (int q = 1; q <= ports; ++q) {
              out << -75 << ',' << a << ',' << b << ',' << s << ',' << g << ',' << q;
              for (int k = 0; k < 8; ++k) out << ',' << 1000 * q + k;
              out << '\n';
            }
    return path;
  }
  std::vector<std::string> files;
};

TEST_F(HeadRoutinesTest, CompensationNeedsTheFeature) {
  float values[kSensorCompensationArrayFloats] = {};
  // Without a camera the answer is "not initialised"; once a Brevan is up, the same call answers
  // "unsupported".
  EXPECT_EQ(SensorCompensation_WriteToEEPROM(), STATUS_NOT_INITIALISED);
  ASSERT_NE(UsbHead(kBrevan), nullptr);
  // The braced list makes all six calls, from left to right, before the loop checks the first
  // code. No x.csv is created, so the missing feature has to be reported ahead of the missing
  // file.
  for (unsigned int code :
       {SensorCompensation_GetCoefficients(20, 0, 0, 0, 0, values), SensorCompensation_SetCoefficients(20, 0, 0, 0, 0, values),
        SensorCompensation_WriteToEEPROM(), SensorCompensation_ReadFromEEPROM(),
        SensorCompensation_ReadFromFile("x.csv"), SensorCompensation_SaveToFile("x.csv")})
    EXPECT_EQ(code, STATUS_UNSUPPORTED);
}

TEST_F(HeadRoutinesTest, CoefficientsOfASetReadAndReplaced) {
  ASSERT_NE(UsbHead(kCarrowXL), nullptr);
  // The one extra float stands guard: it is set to -1 and must still be -1 after a full table has
  // been read.
  float values[kSensorCompensationArrayFloats + 1];
  std::fill(std::begin(values), std::end(values), -1.0f);
  EXPECT_EQ(SensorCompensation_GetCoefficients(20, 0, 0, 0, 0, values), STATUS_REQUEST_FAILED) << "no table yet";
  EXPECT_EQ(SensorCompensation_ReadFromFile("/nonexistent/compensation.csv"), STATUS_FILE_LOAD_ERROR);
  EXPECT_EQ(SensorCompensation_ReadFromFile(nullptr), STATUS_PARAM1_INVALID);

  ASSERT_EQ(SensorCompensation_ReadFromFile(CoefficientFile(16).c_str()), STATUS_SUCCESS);
  // The arguments are temperature, amplifier, bits, pre-amp gain and speed. The file holds rows
  // for -75 only, yet asking at 20 finds them.
  ASSERT_EQ(SensorCompensation_GetCoefficients(20, 1, 2, 2, 3, values), STATUS_SUCCESS);
  // Ports follow one another in blocks of 8 floats: element 0 is port 1, coefficient 0, or 1000 *
  // 1 + 0, and element 127 = 15 * 8 + 7 is port 16, coefficient 7, or 1000 * 16 + 7.
  EXPECT_EQ(values[0], 1000.0f);
  EXPECT_EQ(values[127], 16007.0f) << "a 16-port table fills 128 floats";
  EXPECT_EQ(values[128], -1.0f) << "and no more";

  // Each row puts a single index one past its last value, 2 amplifiers, 3 bit depths, 3 gains and
  // 4 speeds, so that the code names the parameter at fault.
  const struct {
    kelvou32 amplifier, bits, pag, speed;
    unsigned int code;
  } refused[] = {{2, 0, 0, 0, STATUS_PARAM2_INVALID},
                 {0, 3, 0, 0, STATUS_PARAM3_INVALID},
                 {0, 0, 3, 0, STATUS_PARAM4_INVALID},
                 {0, 0, 0, 4, STATUS_PARAM5_INVALID}};
  for (const auto& r : refused) {
    // The array is filled again for each case, because the successful read above left coefficients
    // in it.
    std::fill(std::begin(values), std::end(values), -1.0f);
    EXPECT_EQ(SensorCompensation_GetCoefficients(20, r.amplifier, r.bits, r.pag, r.speed, values), r.code);
    EXPECT_EQ(values[0], -1.0f) << "the array is untouched";
  }
  EXPECT_EQ(SensorCompensation_GetCoefficients(20, 0, 0, 0, 0, nullptr), STATUS_PARAM6_INVALID);

  float mine[kSensorCompensationArrayFloats];
  // Multiples of 0.5 are exact in a float, so the copy read back can be compared for equality.
  for (int i = 0; i < kSensorCompensationArrayFloats; ++i) mine[i] = 0.5f * static_cast<float>(i);
  ASSERT_EQ(SensorCompensation_SetCoefficients(20, 0, 1, 2, 3, mine), STATUS_SUCCESS);
  ASSERT_EQ(SensorCompensation_GetCoefficients(20, 0, 1, 2, 3, values), STATUS_SUCCESS);
  EXPECT_TRUE(std::equal(mine, mine + kSensorCompensationArrayFloats, values));
  // Only the speed differs from the set just replaced, so an index mixed up with its neighbour
  // would show 0 here instead of the file's 1000.
  ASSERT_EQ(SensorCompensation_GetCoefficients(20, 0, 1, 2, 2, values), STATUS_SUCCESS);
  EXPECT_EQ(values[0], 1000.0f) << "other sets keep theirs";

  EXPECT_EQ(SensorCompensation_SaveToFile("/nonexistent/folder/out.csv"), STATUS_FILE_SAVE_ERROR);
  const std::string saved = KelvoTest::UniquePath("saved.csv");
  files.push_back(saved);
  ASSERT_EQ(SensorCompensation_SaveToFile(saved.c_str()), STATUS_SUCCESS);
  std::ifstream in(saved);
  std::stringstream text;
  text << in.rdbuf();
  // The set written as gain 2, speed 3 is saved as "3,2", speed first, under temperature -75
  // although it was set at 20. The 1 after them is the port, followed by its first coefficients 0,
  // 0.5 and 1.
  EXPECT_NE(text.str().find("-75,0,1,3,2,1,0.000000,0.500000,1.000000"), std::string::npos)
      << "the replaced set is saved";
}

TEST_F(HeadRoutinesTest, EMModelCoefficientsOfTheSelectedSpeed) {
  float coefficients[10] = {};
  unsigned int count = 10;
  EXPECT_EQ(ktsys_GetEMCoefficients(coefficients, &count), STATUS_NOT_INITIALISED);
  EXPECT_EQ(ktsys_SetSoftwareBin(1), STATUS_UNSUPPORTED) << "even uninitialised";
  AcqData* acq = UsbHead(kBrevan);
  ASSERT_NE(acq, nullptr);
  // The model's coefficients are kept per readout speed, so this index decides which row of
  // mEMCoefficients the calls below use.
  acq->readout_index = 3;
  const float five[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(ktsys_SetEMCoefficients(five, 5), STATUS_PARAM2_INVALID) << "mode 0 takes 4";
  ASSERT_EQ(ktsys_SetEMCoefficients(five, 4), STATUS_SUCCESS);
  // Four values were given: the last lands in element 3, and the unused fifth element holds -1.
  EXPECT_EQ(acq->mEMCoefficients[3][3], 4.0f);
  EXPECT_EQ(acq->mEMCoefficients[3][4], -1.0f);
  // The count goes in as the room in the array, 10, and comes back as the number of coefficients
  // written, 4.
  ASSERT_EQ(ktsys_GetEMCoefficients(coefficients, &count), STATUS_SUCCESS);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(coefficients[3], 4.0f);
  EXPECT_EQ(coefficients[4], 0.0f) << "no more than the model takes";
  // Room for 3 is too little for the 4 coefficients of mode 0, so the call is refused rather than
  // cut short.
  count = 3;
  EXPECT_EQ(ktsys_GetEMCoefficients(coefficients, &count), STATUS_PARAM2_INVALID);
  EXPECT_EQ(ktsys_GetEMCoefficients(coefficients, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(ktsys_SetEMCoefficients(nullptr, 4), STATUS_PARAM1_INVALID);

  EXPECT_EQ(ktsys_SetEMCalculationMode(2), STATUS_PARAM1_INVALID);
  ASSERT_EQ(ktsys_SetEMCalculationMode(1), STATUS_SUCCESS);
  // The same five values that mode 0 refused are accepted in mode 1.
  EXPECT_EQ(ktsys_SetEMCoefficients(five, 5), STATUS_SUCCESS);

  acq->readout_index = 16;
  count = 10;
  EXPECT_EQ(ktsys_SetEMCoefficients(five, 5), STATUS_UNAVAILABLE) << "past the model's entries";
  EXPECT_EQ(ktsys_GetEMCoefficients(coefficients, &count), STATUS_UNAVAILABLE);
  EXPECT_EQ(count, 10u);
}

TEST_F(HeadRoutinesTest, GeometryOverridesAndTheirLimits) {
  // The override can be recorded only before the camera is brought up. Afterwards a different
  // width is refused and the recorded 1024 stays.
  EXPECT_EQ(ktsys_AdjustHorizontalPixels(1, 1024), STATUS_SUCCESS) << "before initialisation";
  EXPECT_EQ(gbliAdjustHorizontalPixels[0], 1);
  EXPECT_EQ(gbliUserHorizontalPixels[0], 1024);
  AcqData* acq = UsbHead(kBrevan);
  ASSERT_NE(acq, nullptr);
  EXPECT_EQ(ktsys_AdjustHorizontalPixels(1, 2048), STATUS_GENERAL_ERROR);
  EXPECT_EQ(ktsys_AdjustEMCCDRegisterSize(1, 600), STATUS_GENERAL_ERROR);
  EXPECT_EQ(gbliUserHorizontalPixels[0], 1024);

  // The mark is cleared first, so the 1 found below comes from SetDummyPixels.
  gNeedsUpload[0] = 0;
  ASSERT_EQ(ktsys_SetDummyPixels(1, 2, 3, 4), STATUS_SUCCESS);
  int r = 0, l = 0, t = 0, b = 0;
  ASSERT_EQ(ktsys_GetDummyPixels(&r, &l, &t, &b), STATUS_SUCCESS);
  EXPECT_EQ((std::vector<int>{r, l, t, b}), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(gNeedsUpload[0], 1);
  EXPECT_EQ(ktsys_GetDummyPixels(&r, &l, nullptr, &b), STATUS_PARAM3_INVALID);

  // Channel names: only the channels the head has, never more than the field.
  std::memset(acq->mADChannels[0].mSpeedPrefix, 'A', sizeof acq->mADChannels[0].mSpeedPrefix);
  // The buffer is one byte longer than the field and filled with 'z'. The prefix has no
  // terminator, so the name must be cut to kChannelNameLength - 1 letters plus the terminator,
  // leaving the last 'z' alone.
  char name[kChannelNameLength + 1];
  std::memset(name, 'z', sizeof name);
  ASSERT_EQ(ktsys_GetChannelName(0, name), STATUS_SUCCESS);
  EXPECT_EQ(std::string(name), std::string(kChannelNameLength - 1, 'A'));
  EXPECT_EQ(name[kChannelNameLength], 'z');
  // Channels count from 0, so mNumChannels is the first index past the end.
  EXPECT_EQ(ktsys_GetChannelName(acq->mNumChannels, name), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_GetChannelName(-1, name), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_GetChannelName(0, nullptr), STATUS_PARAM2_INVALID);

  // The largest gain changes only with the advanced range.
  const uint16_t maxGain = acq->maxGain;
  EXPECT_EQ(ktsys_SetMaxGain(5000), STATUS_UNAVAILABLE) << "SetEMAdvanced's refusal";
  EXPECT_EQ(acq->maxGain, maxGain);
  // The register has to be in the settings before the capability object is rebuilt, as the object
  // is constructed over them. With both in place SetMaxGain gets past the refusal above.
  GiveEMRegister(*acq, 12, 1000, true);
  RebuildCapabilities();
  // 0x12345 is 74565, and dropping 65536 leaves 0x2345, or 9029, in the 16-bit maxGain.
  ASSERT_EQ(ktsys_SetMaxGain(0x12345), STATUS_SUCCESS);
  EXPECT_EQ(acq->maxGain, 0x2345) << "the low 16 bits";
  EXPECT_EQ(acq->mEMAdvanced, 1);
}

}  // namespace
