// The QE curves of the sensors through libkelvo.so, read from the working
// directory with no camera brought up: the interpolation judged against
// numpy's, and the refusals of what cannot be read.
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <sstream>
#include <string>

#include "LoadedLibraryFixture.h"
#include "QECurveSample.h"
#include "kelvostatus.h"

namespace {

// The QE curve files are read from the working directory, with no camera
// brought up.
class QECurveEndToEndTest : public LoadedLibraryTest {
 protected:
  // The old directory is saved before the chdir, since TearDown needs it to go back. The curve
  // file is written first, so each test starts in a directory that already holds qe.txt.
  void SetUp() override {
    LoadedLibraryTest::SetUp();
    ASSERT_TRUE(kelvo.Load()) << dlerror();
    GetQE = KELVO_LOOK_UP_CALL(kelvo.handle, GetQE);
    ASSERT_NE(GetQE, nullptr);
    ASSERT_NE(getcwd(mOldDir, sizeof mOldDir), nullptr);
    mDir = KelvoTest::UniqueDir("qe_curve_files");
    ASSERT_TRUE(KelvoTest::WriteFile(mDir + "/qe.txt", kCurve));
    ASSERT_EQ(chdir(mDir.c_str()), 0);
  }
  // Leaves the temporary directory before deleting it, so the process never stands in a removed
  // one.
  void TearDown() override {
    EXPECT_EQ(chdir(mOldDir), 0);
    // With an error code, remove_all reports a failed clean-up here instead of throwing out of
    // TearDown.
    std::error_code error;
    std::filesystem::remove_all(mDir, error);
    LoadedLibraryTest::TearDown();
  }

  char mOldDir[4096] = {};
  std::string mDir;
  // The member hides the global GetQE inside the class, hence the :: in its type.
  decltype(&::GetQE) GetQE = nullptr;
};

TEST_F(QECurveEndToEndTest, InterpolatesAsNumpyDoes) {
  const float wavelengths[] = {300.0f, 301.5f, 400.0f, 499.9f, 500.0f, 612.25f, 700.0f, 899.0f, 900.0f};
  std::ostringstream list;
  for (float w : wavelengths) list << w << ",";
  // The table omits the sample's out-of-order 450 point. Were it used, 499.9 would give about
  // 0.6008 in the first column instead of 0.5998.
  const std::string program =
      "import numpy as np\n"
      "d = np.array([[300, .2, .3], [500, .6, .7], [700, .4, .45], [900, .1, .15]], dtype=np.float32)\n"
      "for w in [" + list.str() + "]:\n"
      "    print(repr(float(np.interp(np.float32(w), d[:,0], d[:,1]))), repr(float(np.interp(np.float32(w), d[:,0], d[:,2]))))\n";
  ASSERT_TRUE(KelvoTest::WriteFile(mDir + "/peer.py", program));
  int status = -1;
  std::istringstream peer(KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + mDir + "/peer.py", &status));
  ASSERT_EQ(status, 0);
  // The script prints one pair per wavelength, so this loop must read them in the same order. For
  // example, 301.5 gives 0.2 + 0.4 * 1.5 / 200 = 0.203 in the first column.
  for (float w : wavelengths) {
    double expected[2] = {0.0, 0.0};
    ASSERT_TRUE(peer >> expected[0] >> expected[1]);
    for (unsigned curve = 0; curve < 2; ++curve) {
      SCOPED_TRACE(testing::Message() << w << " column " << curve);
      float qe = -1.0f;
      EXPECT_EQ(GetQE("CCD_qe,rest", w, curve, &qe), STATUS_SUCCESS);
      EXPECT_NEAR(qe, expected[curve], 1e-6);
    }
  }
}

TEST_F(QECurveEndToEndTest, RefusesWhatItCannotRead) {
  const struct {
    const char* sensor;
    float wavelength;
    unsigned int curve;
    unsigned int code;
    // The output expected after the call: -1 means it was left untouched, 100 that the refusal
    // wrote it.
    float qe;
  } cases[] = {
      {"CCDqe", 500.0f, 0, STATUS_PARAM1_INVALID, -1.0f},
      {"CCD_missing", 500.0f, 0, STATUS_PARAM1_INVALID, -1.0f},
      {"x_../../etc/y", 500.0f, 0, STATUS_PARAM1_INVALID, -1.0f},
      {"x_sub/qe", 500.0f, 0, STATUS_PARAM1_INVALID, -1.0f},
      {"CCD_", 500.0f, 0, STATUS_PARAM1_INVALID, -1.0f},
      {"CCD_qe", 299.9f, 0, STATUS_PARAM2_INVALID, 100.0f},
      {"CCD_qe", 900.1f, 0, STATUS_PARAM2_INVALID, 100.0f},
      {"CCD_qe", 500.0f, 2, STATUS_PARAM3_INVALID, 100.0f},
      {"CCD_qe", 500.0f, UINT_MAX, STATUS_PARAM3_INVALID, 100.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sensor << " " << c.wavelength << " " << c.curve);
    // Set afresh for each case, so a value left by the previous one cannot pass for a write.
    float qe = -1.0f;
    EXPECT_EQ(GetQE(c.sensor, c.wavelength, c.curve, &qe), c.code);
    EXPECT_EQ(qe, c.qe);
  }
  float qe = -1.0f;
  EXPECT_EQ(GetQE(nullptr, 500.0f, 0, &qe), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetQE("CCD_qe", 500.0f, 0, nullptr), STATUS_SUCCESS) << "nothing is written through a null output";
  // The range check still answers when there is no output to fill.
  EXPECT_EQ(GetQE("CCD_qe", 950.0f, 0, nullptr), STATUS_PARAM2_INVALID);
}

}  // namespace
