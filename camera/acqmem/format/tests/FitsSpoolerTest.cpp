// The FITS control and spooler: type codes and images per file, the key
// record, the handle pool, files of a split series, pixel conversions, missed
// images at a file boundary, and the spooler after Finalise and Reset.
#include <gtest/gtest.h>

#include <fitsio.h>

#include <map>
#include <string>
#include <vector>

#include "FitsSpooler.h"
#include "FitsStagedHandle.h"
#include "FormatSpoolTestSupport.h"
#include "KelvoTestFiles.h"
#include "SpoolerControl.h"

namespace {

// Tests that spool small images through TFitsSpoolerControl or a bare TFitsSpooler, then compare
// the files on disk with numbers worked out by hand. Handles come from one shared pool:
// SeriesHandle takes one and fills its keys, a spooler writes through it, and Finalise gives it
// back, so a test that kept one would starve those after it. Read goes through cfitsio alone and
// returns pixels as 64-bit integers, which hold both the signed and the unsigned 32-bit types. The
// staged reader is used where the header keys themselves are under test. Files are read only after
// Finalise.
struct FitsCube {
  int status = 0;
  int bitpix = 0;
  std::vector<long> axes;
  long long numkin = -1;
  std::vector<long long> pixels;
};

FitsCube Read(const std::string& path) {
  FitsCube cube;
  fitsfile* file = nullptr;
  // A file that does not open leaves a non-zero status and no axes or pixels, which is why callers
  // check status before they index into either.
  if (fits_open_file(&file, path.c_str(), READONLY, &cube.status) != 0) return cube;
  int naxis = 0;
  long axes[4] = {0, 0, 0, 0};
  fits_get_img_param(file, 4, &cube.bitpix, &naxis, axes, &cube.status);
  // The type the values read back as, BZERO applied.
  fits_get_img_equivtype(file, &cube.bitpix, &cube.status);
  cube.axes.assign(axes, axes + naxis);
  // The key has its own status, so a file without NUMKIN still gets its pixels read: cfitsio calls
  // do nothing once the status passed to them is an error.
  int keyStatus = 0;
  fits_read_key(file, TLONGLONG, "NUMKIN", &cube.numkin, nullptr, &keyStatus);
  long long total = 1;
  for (long a : cube.axes) total *= a;
  cube.pixels.assign(static_cast<std::size_t>(total), 0);
  int anynul = 0;
  // cfitsio counts pixels from 1, hence the first element. The planes follow one another in the
  // result, so pixel p of plane k is at k * width * height + p.
  if (total > 0) fits_read_img(file, TLONGLONG, 1, total, nullptr, cube.pixels.data(), &anynul, &cube.status);
  // Closing with a separate status keeps the first reading error in cube.status.
  int closeStatus = 0;
  fits_close_file(file, &closeStatus);
  return cube;
}

// A handle with the keys of a kinetic series of width x height images.
FitsStagedHandle* SeriesHandle(int width, int height, long long images) {
  FitsStagedHandle* handle = stagedgetnextavailablehandle();
  if (handle == nullptr) return nullptr;
  // The handle may have served an earlier test, as the pool hands out the same ones again, so its
  // keys are cleared before new ones are sent.
  handle->ResetKeyValuesToDefault();
  const TKelvoRect rect(1, height, width, 1);
  sendrect(handle, &rect, &rect);
  sendreadmode(handle, 4);
  sendacqmode(handle, 3);
  sendnkin(handle, images);
  return handle;
}

// The expected codes are cfitsio's own: 20 TUSHORT, 21 TSHORT, 40 TULONG, 41 TLONG, 42 TFLOAT. The
// byte count is the width of a pixel in the file, so it is 4 for TULONG even where an unsigned
// long has 8 bytes in memory. Type 7 ends up as float, like type 4.
TEST(FitsSpoolerControl, DataTypesChooseTheWriterCodeAndPixelWidth) {
  struct Case {
    unsigned int dataType;
    int code;
    unsigned int bytes;
  };
  const Case cases[] = {{0, 20, 2}, {1, 40, 4}, {2, 21, 2}, {3, 41, 4}, {4, 42, 4}, {7, 42, 4}};
  for (const Case& c : cases) {
    const TFitsDataType type = FitsDataTypeOf(c.dataType);
    EXPECT_EQ(type.typeCode, c.code) << c.dataType;
    EXPECT_EQ(type.bytesPerPixel, c.bytes) << c.dataType;
  }
}

TEST(FitsSpoolerControl, RealisticImageNeverSplitsAndKeysReachTheFile) {
  const std::string stem = KelvoTest::UniqueDir("fitscontrol") + "/ctl";
  TKelvoSpoolKeys keys = FormatSpoolTest::Keys(1024, 1024, 3, 2);
  keys.mTriggerMode = 1;  // external: no accumulate cycle time
  keys.mNumberAccumulations = 6;
  // A value other than zero, so that the zero read back below shows that the trigger mode
  // suppressed it and not that it was zero from the start.
  keys.mAccumulateCycleTime = 9.5f;
  TFitsSpoolerControl<unsigned short> control(stem.c_str(), 0, 1024 * 1024, keys);
  ASSERT_EQ(control.Initialize(), 0u);
  EXPECT_EQ(control.GetTypeCode(), 20);
  // The largest unsigned int: with a megapixel image no series can reach a second file.
  EXPECT_EQ(control.GetImagesPerFile(), 4294967295u);
  EXPECT_STREQ(control.GetFileName(), (stem + ".fits").c_str());
  TLegacySpooler<unsigned short>* spooler = control.GetSpooler();
  ASSERT_NE(spooler, nullptr);
  auto image = FormatSpoolTest::Image<unsigned short>(0, 1024 * 1024);
  ASSERT_TRUE(spooler->Spool(0, image.data(), 1024 * 1024));
  spooler->Finalise();

  FitsStagedHandle reader;
  // The staged reader checks the header keys through the library's own key record, and Read then
  // checks the pixels independently of it.
  ASSERT_EQ(stagedreadstart(&reader, (stem + ".fits").c_str()), 0);
  ASSERT_EQ(stagedreadkeys(&reader), 0);
  EXPECT_EQ(reader.keys.nacc, 6);
  EXPECT_EQ(reader.keys.act, 0.0f);
  EXPECT_EQ(reader.keys.acqmode, 2);
  EXPECT_FLOAT_EQ(reader.keys.exposure, 0.25f);
  EXPECT_STREQ(reader.keys.headmodel, "KH-TEST");
  stagedreadend(&reader);
  const FitsCube cube = Read(stem + ".fits");
  ASSERT_EQ(cube.status, 0);
  EXPECT_EQ(cube.bitpix, USHORT_IMG);
  // Image 0 holds 0 * 1000 + p, so pixel 7 is 7.
  EXPECT_EQ(cube.pixels[7], 7);
}

TEST(FitsSpoolerControl, RefusesWithoutAFreeHandleOrAUsableDescription) {
  const std::string dir = KelvoTest::UniqueDir("fitsrefuse");
  // Empties the pool until it returns null. The count matches kFitsHandleCount only if the tests
  // that ran before gave their handles back.
  std::vector<FitsStagedHandle*> taken;
  while (FitsStagedHandle* handle = stagedgetnextavailablehandle()) taken.push_back(handle);
  EXPECT_EQ(taken.size(), static_cast<std::size_t>(kFitsHandleCount));
  {
    TFitsSpoolerControl<unsigned int> control((dir + "/busy").c_str(), 1, 64, FormatSpoolTest::Keys(8, 8, 2));
    EXPECT_EQ(control.Initialize(), 2u);
    EXPECT_EQ(control.GetSpooler(), nullptr);
  }
  // The handles must be back before the cases below, or each of them would be refused for want of
  // a handle and its own reason would go untested.
  for (FitsStagedHandle* handle : taken) stagedwritefree(handle);

  TKelvoSpoolKeys noPixels = FormatSpoolTest::Keys(8, 8, 2);
  // A horizontal binning of 0 makes the pixel count of the description 0.
  noPixels.mNHBin[0] = 0;
  struct Case {
    const char* name;
    std::string stem;
    TKelvoSpoolKeys keys;
  };
  // Each case spoils one thing only and leaves the rest valid. The missing folder shows that
  // Initialize itself creates the first file, since nothing is spooled here.
  const Case cases[] = {
      {"stem too long for its file names", dir + "/" + std::string(235, 'f'), FormatSpoolTest::Keys(8, 8, 2)},
      {"no pixels", dir + "/n", noPixels},
      {"folder missing", dir + "/none/x", FormatSpoolTest::Keys(8, 8, 2)},
  };
  for (const Case& c : cases) {
    TFitsSpoolerControl<unsigned int> control(c.stem.c_str(), 1, 64, c.keys);
    EXPECT_EQ(control.Initialize(), 2u) << c.name;
    EXPECT_EQ(control.GetSpooler(), nullptr) << c.name;
  }
  // Every refusal gave its handle back.
  std::vector<FitsStagedHandle*> again;
  while (FitsStagedHandle* handle = stagedgetnextavailablehandle()) again.push_back(handle);
  EXPECT_EQ(again.size(), static_cast<std::size_t>(kFitsHandleCount));
  for (FitsStagedHandle* handle : again) stagedwritefree(handle);
}

// 25 images at 10 a file give files of 10, 10 and 5 planes. The handle announces 10 images, so the
// last file passes only if its plane axis and NUMKIN are brought down to the 5 it really holds.
TEST(FitsSpooler, SeriesSplitsIntoFilesOfTenPlanes) {
  const std::string stem = KelvoTest::UniqueDir("fitssplit") + "/cube";
  FitsStagedHandle* handle = SeriesHandle(3, 2, 10);
  ASSERT_NE(handle, nullptr);
  TFitsSpooler<unsigned int> spooler(handle, 6, (stem + ".fits").c_str(), 1, 10, kFitsCodeULong);
  ASSERT_TRUE(spooler.Initialize());
  for (unsigned int i = 0; i < 25; ++i) {
    auto image = FormatSpoolTest::Image<unsigned int>(i, 6);
    ASSERT_TRUE(spooler.Spool(i, image.data(), 6));
  }
  spooler.Finalise();
  struct File {
    const char* suffix;
    long planes;
    unsigned int first;
  };
  for (const File& f : {File{".fits", 10, 0}, File{"_X2.fits", 10, 10}, File{"_X3.fits", 5, 20}}) {
    const FitsCube cube = Read(stem + f.suffix);
    ASSERT_EQ(cube.status, 0) << f.suffix;
    ASSERT_EQ(cube.axes.size(), 3u) << f.suffix;
    EXPECT_EQ(cube.axes[2], f.planes) << f.suffix;
    EXPECT_EQ(cube.numkin, f.planes) << f.suffix;
    // Looks at pixel 4 of the last plane. For _X2 that is element 6 * 9 + 4 = 58, from image 19,
    // so 19004; for _X3 it is element 28, from image 24, so 24004.
    EXPECT_EQ(cube.pixels[6 * (f.planes - 1) + 4], (f.first + f.planes - 1) * 1000 + 4) << f.suffix;
  }
  EXPECT_FALSE(KelvoTest::FileExists(stem + "_X4.fits"));
}

// Each pixel lies outside what the file type can hold exactly. 70000 keeps its low 16 bits, 70000
// - 65536 = 4464; 65535 and 4294967295 turn into -1 in the signed types; as a float 4294967295
// rounds up to 4294967296.
TEST(FitsSpooler, PixelsBecomeTheFileType) {
  struct Case {
    unsigned int dataType;
    int code;
    unsigned int pixel;
    long long read;
  };
  const Case cases[] = {
      {0, kFitsCodeUShort, 70000u, 4464},
      {1, kFitsCodeULong, 4294967295u, 4294967295ll},
      {2, kFitsCodeShort, 65535u, -1},
      {3, kFitsCodeLong, 4294967295u, -1},
      {4, kFitsCodeFloat, 4294967295u, 4294967296ll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataType);
    const std::string stem = KelvoTest::UniqueDir("fitstype") + "/t";
    FitsStagedHandle* handle = SeriesHandle(2, 1, 1);
    ASSERT_NE(handle, nullptr);
    TFitsSpooler<unsigned int> spooler(handle, 2, (stem + ".fits").c_str(), c.dataType, 10, c.code);
    ASSERT_TRUE(spooler.Initialize());
    // The second pixel fits every type, so it shows that converting the first does not disturb its
    // neighbour.
    unsigned int image[2] = {c.pixel, 3};
    ASSERT_TRUE(spooler.Spool(0, image, 2));
    spooler.Finalise();
    const FitsCube cube = Read(stem + ".fits");
    ASSERT_EQ(cube.status, 0);
    EXPECT_EQ(cube.pixels[0], c.read);
    EXPECT_EQ(cube.pixels[1], 3);
  }
}

TEST(FitsSpooler, ImageAfterAMissedFileBoundaryGoesToItsOwnFile) {
  const std::string stem = KelvoTest::UniqueDir("fitsmiss") + "/miss";
  FitsStagedHandle* handle = SeriesHandle(2, 1, 4);
  ASSERT_NE(handle, nullptr);
  TFitsSpooler<unsigned short> spooler(handle, 2, (stem + ".fits").c_str(), 0, 4, kFitsCodeUShort);
  ASSERT_TRUE(spooler.Initialize());
  // With 4 images a file, images 3 and 4 are missed on either side of the boundary. Image 5
  // belongs to the second file, at plane 5 - 4 = 1.
  for (unsigned int i : {0u, 1u, 2u, 5u}) {
    unsigned short image[2] = {static_cast<unsigned short>(i + 10), 0};
    ASSERT_TRUE(spooler.Spool(i, image, 2));
  }
  spooler.Finalise();
  const FitsCube first = Read(stem + ".fits");
  ASSERT_EQ(first.status, 0);
  // The first file ends at the last image it received and is not filled up to 4 planes. The KMF
  // spooler differs here: it fills a file that is left behind with zero frames.
  EXPECT_EQ(first.axes[2], 3);
  EXPECT_EQ(first.pixels[2], 11);
  const FitsCube second = Read(stem + "_X2.fits");
  ASSERT_EQ(second.status, 0);
  // Plane 0 stands for the missed image 4 and plane 1 is image 5. Element 2 is the first pixel of
  // plane 1, so 5 + 10 = 15.
  EXPECT_EQ(second.axes[2], 2);
  EXPECT_EQ(second.pixels[2], 15);
}

TEST(FitsSpooler, FinaliseGivesTheHandleBackAndNothingIsWrittenAfterIt) {
  const std::string stem = KelvoTest::UniqueDir("fitsfin") + "/fin";
  FitsStagedHandle* handle = SeriesHandle(2, 1, 5);
  ASSERT_NE(handle, nullptr);
  TFitsSpooler<unsigned short> spooler(handle, 2, (stem + ".fits").c_str(), 0, 10, kFitsCodeUShort);
  ASSERT_TRUE(spooler.Initialize());
  unsigned short image[2] = {1, 2};
  // Starts at 9 so that the 0 below proves that a refused query still writes its result.
  unsigned int size = 9;
  EXPECT_FALSE(spooler.GetImageSize(0, size));
  EXPECT_EQ(size, 0u);
  ASSERT_TRUE(spooler.Spool(0, image, 2));
  EXPECT_TRUE(spooler.GetImageSize(0, size));
  EXPECT_EQ(size, 2u);
  // The spooler only writes; an image cannot be fetched back through it, even one it has just
  // stored.
  EXPECT_FALSE(spooler.Retrieve(0, image, 2));
  spooler.Finalise();
  EXPECT_FALSE(handle->active);
  // After Finalise a further image is accepted with true but dropped: the count stays at 1 and the
  // file keeps its one plane. A caller cannot tell from the return value that nothing was stored.
  EXPECT_TRUE(spooler.Spool(1, image, 2));
  EXPECT_EQ(spooler.GetNumberAvailable(), 1u);

  // The handle may now serve someone else: after a reset the spooler must
  // not write through it.
  FitsStagedHandle* other = SeriesHandle(2, 1, 5);
  // The rest of the test rests on the pool handing out the very handle the spooler had used; with
  // a different one, a stray write would go unnoticed.
  ASSERT_EQ(other, handle);
  spooler.Reset();
  EXPECT_FALSE(spooler.Spool(0, image, 2));
  // Freed by hand, as no spooler owns this handle.
  stagedwritefree(other);
  EXPECT_EQ(Read(stem + ".fits").axes[2], 1);
}

TEST(FitsSpooler, StemDropsTheExtensionOfTheLastComponentOnly) {
  EXPECT_EQ(TFitsSpooler<unsigned short>::StemOf("/data/run.1/cube.fits"), "/data/run.1/cube");
  // The last dot here belongs to a folder. Cutting at the last dot of the whole path would give
  // /data/run and put the files in the wrong place.
  EXPECT_EQ(TFitsSpooler<unsigned short>::StemOf("/data/run.1/cube"), "/data/run.1/cube");
  EXPECT_EQ(TFitsSpooler<unsigned short>::StemOf("cube.fits"), "cube");
}

}  // namespace

namespace {

// Three one-row tracks of eight pixels in read mode 2.
TKelvoSpoolKeys RandomTrackKeys(unsigned int images) {
  TKelvoSpoolKeys keys = FormatSpoolTest::Keys(8, 20, images, 3);
  keys.mReadMode = 2;
  // Keys set up arrays for one sub-image, so they are created again for three, and the count is
  // set to match them.
  keys.CreateSubRects(3);
  keys.CreateNHBin(3);
  keys.CreateNVBin(3);
  keys.mNumberSubImages = 3;
  for (int i = 0; i < 3; ++i) {
    // Top equals bottom, which makes a track one row high: rows 2, 7 and 12. Three tracks of eight
    // pixels make the 24 pixels of an image used below.
    keys.mSubRects[i].Set(1, 5 * i + 2, 8, 5 * i + 2);
    keys.mNHBin[i] = 1;
    keys.mNVBin[i] = 1;
  }
  return keys;
}

std::map<int, TKelvoRect> TracksOf(const std::string& path) {
  FitsStagedHandle reader;
  // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. On
  // failure the map may be empty, which the size checks of the callers catch.
  EXPECT_EQ(stagedreadstart(&reader, path.c_str()), 0) << path;
  EXPECT_EQ(stagedreadkeys(&reader), 0) << path;
  std::map<int, TKelvoRect> tracks = reader.keys.subrects;
  stagedreadend(&reader);
  return tracks;
}

TEST(FitsSpoolerControl, RandomTracksReachTheKeysOfEveryFile) {
  const std::string dir = KelvoTest::UniqueDir("fitstracks");
  {
    TFitsSpoolerControl<unsigned short> control((dir + "/control").c_str(), 0, 24, RandomTrackKeys(2));
    ASSERT_EQ(control.Initialize(), 0u);
    auto image = FormatSpoolTest::Image<unsigned short>(0, 24);
    ASSERT_TRUE(control.GetSpooler()->Spool(0, image.data(), 24));
    control.GetSpooler()->Finalise();
  }
  const std::map<int, TKelvoRect> tracks = TracksOf(dir + "/control.fits");
  ASSERT_EQ(tracks.size(), 3u);
  // The key record numbers tracks from 1 while mSubRects counts from 0, so track i is compared
  // with the row of sub-image i - 1.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(tracks.at(i).top, 5 * (i - 1) + 2) << i;

  // A series split into files lists its tracks in each of them.
  FitsStagedHandle* handle = SeriesHandle(8, 1, 2);
  ASSERT_NE(handle, nullptr);
  // Replaces the read mode 4 that SeriesHandle sent; the track count and rectangles follow before
  // Initialize creates the first file.
  sendreadmode(handle, 2);
  sendntracks(handle, 3);
  const TKelvoSpoolKeys keys = RandomTrackKeys(3);
  for (int i = 0; i < 3; ++i) sendsubrect(handle, i + 1, &keys.mSubRects[i]);
  // Two images a file, so the third image opens _X2 and the tracks have to be written a second
  // time.
  TFitsSpooler<unsigned short> spooler(handle, 24, (dir + "/split.fits").c_str(), 0, 2, kFitsCodeUShort);
  ASSERT_TRUE(spooler.Initialize());
  for (unsigned int i = 0; i < 3; ++i) {
    auto image = FormatSpoolTest::Image<unsigned short>(i, 24);
    ASSERT_TRUE(spooler.Spool(i, image.data(), 24));
  }
  spooler.Finalise();
  EXPECT_EQ(TracksOf(dir + "/split.fits").size(), 3u);
  EXPECT_EQ(TracksOf(dir + "/split_X2.fits").size(), 3u);
}

}  // namespace

namespace {

TEST(FitsSpooler, FastKineticsImageWritesEverySubAreaAsAPlane) {
  const std::string stem = KelvoTest::UniqueDir("fitsfk") + "/fk";
  FitsStagedHandle* handle = SeriesHandle(2, 1, 1);
  ASSERT_NE(handle, nullptr);
  // Overrides the kinetic mode set by SeriesHandle. One image of 6 pixels now carries three
  // sub-areas of 2 x 1, and each becomes a plane, so the third axis counts sub-areas here and not
  // images.
  sendacqmode(handle, 4);
  sendnfk(handle, 3);
  TFitsSpooler<unsigned int> spooler(handle, 6, (stem + ".fits").c_str(), 1, 4294967295u, kFitsCodeULong);
  ASSERT_TRUE(spooler.Initialize());
  // A short image: the sub-areas it lacks are zeros, never read past it.
  unsigned int image[4] = {10, 11, 20, 21};
  ASSERT_TRUE(spooler.Spool(0, image, 4));
  spooler.Finalise();
  const FitsCube cube = Read(stem + ".fits");
  ASSERT_EQ(cube.status, 0);
  ASSERT_EQ(cube.axes.size(), 3u);
  EXPECT_EQ(cube.axes[2], 3);
  // The four pixels given fill planes 0 and 1; plane 2 has no data and reads as zeros.
  EXPECT_EQ(cube.pixels, (std::vector<long long>{10, 11, 20, 21, 0, 0}));
}

}  // namespace
