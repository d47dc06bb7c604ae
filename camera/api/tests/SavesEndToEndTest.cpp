// The save calls end to end through libkelvo.so: a series acquired on a
// camera brought up with Initialize is saved in every format and each file is
// read back by a reader that is not the library's (astropy, fabio, tifffile,
// numpy, Python's struct, the KMF reader library), its pixels compared with
// the simulator's frames.
#include <functional>

#include "LoadedAcquisitionFixture.h"
#include "ktkmfio.h"

namespace {

constexpr unsigned kSavedSeries = 3;

class SavesEndToEndTest : public LoadedAcquisitionTest {
 protected:
  // Every save before any acquisition, with the code each answers.
  struct TSave {
    const char* name;
    std::function<unsigned int(char*)> save;
  };
  std::vector<TSave> Saves() {
    return {
        {"fits4.fits", [&](char* p) { return call.SaveAsFITS(p, 4); }},
        {"fits0.fits", [&](char* p) { return call.SaveAsFITS(p, 0); }},
        {"series.edf", [&](char* p) { return call.SaveAsEDF(p, 0); }},
        {"each.edf", [&](char* p) { return call.SaveAsEDF(p, 1); }},
        {"pages.tif", [&](char* p) { return call.SaveAsTiffEx(p, nullptr, 0, 1, 1); }},
        {"series.kmf", [&](char* p) { return call.SaveAsKmf(p); }},
        {"i2.raw", [&](char* p) { return call.SaveAsRaw(p, 1); }},
        {"i4.raw", [&](char* p) { return call.SaveAsRaw(p, 2); }},
        {"f4.raw", [&](char* p) { return call.SaveAsRaw(p, 3); }},
        {"run.bmp", [&](char* p) { return call.SaveAsBmp(p, "", 0, 0); }},
    };
  }
  static std::string Shape(unsigned images) {
    return (images > 1 ? std::to_string(images) + "," : std::string()) + std::to_string(kRows) + "," +
           std::to_string(kColumns);
  }
};

TEST_F(SavesEndToEndTest, ASeriesSavedInEveryFormatReadsBackAsTheCamerasFrames) {
  BringUp();
  SetSeries(kSavedSeries);

  // Before any acquisition the reads fail: each save answers the read's
  // code (TIFF its own 20010) and leaves no file, but for the KMF file,
  // which keeps its layout with the unread images as zeros.
  std::vector<int32_t> unread(kSavedSeries * kPixels);
  const unsigned int read = call.GetAcquiredData(unread.data(), kSavedSeries * kPixels);
  ASSERT_NE(read, STATUS_SUCCESS);
  for (TSave& s : Saves()) {
    std::string path = File(std::string("none_") + s.name);
    const bool tiff = std::string(s.name) == "pages.tif";
    EXPECT_EQ(s.save(&path[0]), tiff ? STATUS_MEMORY_OR_FILE_ERROR : read) << s.name;
    if (std::string(s.name) != "series.kmf") EXPECT_FALSE(KelvoTest::FileExists(path)) << s.name;
  }
  EXPECT_FALSE(KelvoTest::FileExists(File("none_each_0001.edf")));
  EXPECT_FALSE(KelvoTest::FileExists(File("none_run000.bmp")));

  Acquire(kSavedSeries);
  std::vector<int32_t> counts(kSavedSeries * kPixels);
  ASSERT_EQ(call.GetAcquiredData(counts.data(), kSavedSeries * kPixels), STATUS_SUCCESS);
  ASSERT_EQ(counts, Frames(layout, kSavedSeries));
  const std::string countsFile = CountsFile(counts);
  for (TSave& s : Saves()) {
    std::string path = File(s.name);
    ASSERT_EQ(s.save(&path[0]), STATUS_SUCCESS) << s.name << Log();
  }

  const std::string numkin = "NUMKIN=" + std::to_string(kSavedSeries);
  EXPECT_EQ(Peer(FORMAT_SAVES_CHECK, "fits " + File("fits4.fits") + " " + countsFile + " " + Shape(kSavedSeries) + " 4 " +
                                         numkin + " NAXIS=3"),
            0);
  EXPECT_EQ(Peer(FORMAT_SAVES_CHECK, "fits " + File("fits0.fits") + " " + countsFile + " " + Shape(kSavedSeries) + " 0 " +
                                         numkin),
            0);
  EXPECT_EQ(Peer(FORMAT_SAVES_CHECK, "edf " + File("series.edf") + " " + countsFile + " " + Shape(kSavedSeries)), 0);
  // One EDF file and one BMP file an image.
  for (unsigned f = 0; f < kSavedSeries; ++f) {
    const std::string one =
        CountsFile(std::vector<int32_t>(counts.begin() + f * kPixels, counts.begin() + (f + 1) * kPixels),
                   "image" + std::to_string(f) + ".i32");
    char edf[32], bmp[32];
    std::snprintf(edf, sizeof edf, "each_%04u.edf", f + 1);
    std::snprintf(bmp, sizeof bmp, "run%03u.bmp", f);
    EXPECT_EQ(Peer(FORMAT_SAVES_CHECK, "edf " + File(edf) + " " + one + " " + Shape(1)), 0) << edf;
    EXPECT_EQ(Peer(SAVED_FILES_CHECK, "bmp " + File(bmp) + " " + std::to_string(kColumns) + " " +
                                          std::to_string(kRows)),
              0)
        << bmp;
  }
  EXPECT_FALSE(KelvoTest::FileExists(File(std::string("run") + std::to_string(kSavedSeries) + ".bmp")));
  EXPECT_EQ(Peer(FORMAT_SAVES_CHECK, "tiff " + File("pages.tif") + " " + countsFile + " " + Shape(kSavedSeries) + " 16"),
            0);
  EXPECT_EQ(Peer(SAVED_FILES_CHECK, "kmf " + File("series.kmf") + " " + countsFile + " " + std::to_string(kSavedSeries) +
                                        " " + std::to_string(kPixels)),
            0);
  for (const char* type : {"i2", "i4", "f4"})
    EXPECT_EQ(Peer(SAVED_FILES_CHECK, "raw " + File(std::string(type) + ".raw") + " " + countsFile + " " + type), 0)
        << type;

  // Refused saves of the acquired series leave no file: a pixel type or
  // mode out of range, an image position past the series, a name that is
  // empty or a folder.
  struct TRefused {
    const char* name;
    std::function<unsigned int(char*)> save;
    unsigned int code;
  };
  const TRefused refused[] = {
      {"type5.fits", [&](char* p) { return call.SaveAsFITS(p, 5); }, STATUS_PARAM1_INVALID},
      {"", [&](char* p) { return call.SaveAsFITS(p, 4); }, STATUS_PARAM1_INVALID},
      {"mode2.edf", [&](char* p) { return call.SaveAsEDF(p, 2); }, STATUS_PARAM2_INVALID},
      {"position4.tif", [&](char* p) { return call.SaveAsTiffEx(p, nullptr, kSavedSeries + 1, 1, 1); },
       STATUS_PARAM3_INVALID},
      {"nopalette.tif", [&](char* p) { return call.SaveAsTiff(p, nullptr, 0, 0); }, STATUS_PARAM2_INVALID},
      {"clipboard", [&](char*) { return call.SaveToClipBoard(nullptr); }, STATUS_UNSUPPORTED},
  };
  for (const TRefused& r : refused) {
    std::string path = *r.name != '\0' ? File(r.name) : std::string();
    EXPECT_EQ(r.save(&path[0]), r.code) << r.name;
    if (!path.empty()) EXPECT_FALSE(KelvoTest::FileExists(path)) << r.name;
  }
  std::string folder = files;
  EXPECT_EQ(call.SaveAsFITS(&folder[0], 4), STATUS_PARAM1_INVALID);
  EXPECT_EQ(call.SaveAsKmf(&folder[0]), STATUS_PARAM1_INVALID);
  EXPECT_EQ(call.SaveAsRaw(&folder[0], 1), STATUS_PARAM1_INVALID);

  ASSERT_EQ(KTKMF_ReadFromFile(File("series.kmf").c_str()), KTKMF_SUCCESS);
  std::vector<float> kmf(counts.size());
  ASSERT_EQ(KTKMF_GetAllFrames(KTKMF_Signal, kmf.data(), static_cast<unsigned int>(kmf.size())), KTKMF_SUCCESS);
  KTKMF_CloseFile();
  for (std::size_t i = 0; i < counts.size(); ++i) ASSERT_EQ(kmf[i], static_cast<float>(counts[i])) << i;
}

}  // namespace
