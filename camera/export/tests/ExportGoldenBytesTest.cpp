// The exact bytes of what the TIFF, EDF and FITS exporters write for a few
// representative images and series, and the key record the FITS reader makes
// of a header with every key. A change to the writers underneath must leave
// all of it as it was. The wall clock in the EDF and FITS headers is blanked
// first.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "FitsStagedHandle.h"
#include "FitsTestPattern.h"
#include "KelvoFileDigest.h"
#include "TEDFFileManager.h"
#include "TExportTIFF.h"

namespace {

// Gives each test a directory of its own, into which it writes its files before comparing them all
// through Expect. The options and the size limit are static in TExportTIFF and outlive a test.
class ExportGoldenBytes : public ::testing::Test {
 protected:
  void SetUp() override {
    mDir = KelvoTest::UniqueDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  // Runs after a failed assertion as well, so a test that stops early does not pass its TIFF
  // settings on to the next one.
  void TearDown() override {
    *TExportTIFF::GetTiffInfo() = TTiffInfo{2, 2, 1, 1};
    TExportTIFF::SetFileSizeLimit(0);
  }
  std::string Path(const std::string& name) const { return mDir + "/" + name; }

  // Each expected entry is a name with a size and a hash. DigestMismatches returns a text that is
  // empty when all agree, so a failure prints what differs.
  void Expect(const KelvoTest::FileDigests& expected) const {
    EXPECT_EQ(KelvoTest::DigestMismatches(mDir + "/", expected), "");
  }

  // The export is done by the constructor of TExportTIFF, so the static options have to be set
  // before the object is built, and Failed gives the result afterwards.
  bool Tiff(const char* name, TTiffInfo info, TNimboImage* image, int index, int min, int max,
            const tagKELVOPALETTEENTRY* palette = nullptr) const {
    *TExportTIFF::GetTiffInfo() = info;
    // A named string keeps the pointer handed to the exporter valid for as long as the exporter
    // exists.
    const std::string path = Path(name);
    TExportTIFF exporter(min, max, index, image->GetImageFormat(), palette, image, const_cast<char*>(path.c_str()),
                         nullptr);
    return !exporter.Failed();
  }

  std::string mDir;
};

// Sets fixed values, the time included, because whatever a writer takes over from the image ends
// up in the hashed bytes. Changing one here can change the expected digests.
void FillHeader(TNimboImage& image) {
  image.SetTime(1700000000);
  image.SetExposureTime(0.5f);
  image.SetTemperature(-70.0f);
  image.SetHeadModel("KH-GOLD");
  image.SetSWVersionEx(4, 26, 0, 0);
  image.SetPreAmpGainText("Gain 2");
  image.SetVShiftSpeed(3.25f);
  image.SetKineticCycleTime(1.5f);
  image.GetICCDSave().GateDelay = 1000000;
  image.GetUserText().SetText("abc", 3);
}

TEST_F(ExportGoldenBytes, TiffFiles) {
  auto series = MakeFullImage(32, 16, 3);
  FillHeader(*series);
  ASSERT_TRUE(Tiff("series16.tif", {1, 1, 1, 0}, series.get(), 0, 0, 0));
  // The limits 2000 and 2255 span 256 values, as many as an 8-bit sample can tell apart.
  ASSERT_TRUE(Tiff("grey8.tif", {0, 2, 1, 1}, series.get(), 2, 2000, 2255));
  // Differs from series16.tif only in the last option, 2 instead of 0, and yields one file for
  // each image, run_X1 to run_X3.
  ASSERT_TRUE(Tiff("run.tif", {1, 1, 1, 2}, series.get(), 0, 0, 0));
  std::vector<tagKELVOPALETTEENTRY> palette(256);
  // The first component rises with the index and the second falls, so swapped channels or a
  // reversed table would change the bytes.
  for (int i = 0; i < 256; ++i) palette[i] = {static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i), 9, 0};
  ASSERT_TRUE(Tiff("palette.tif", {2, 2, 1, 0}, series.get(), 0, 1000, 1200, palette.data()));
  // Seven rows do not divide evenly by the vertical bin of 2, which makes the stored height a
  // rounding case.
  auto binned = MakeExportImage(TKelvoRect(1, 7, 4, 1), {TSubImage{1, 7, 4, 1, 2, 1}}, 2);
  binned->SetTime(1700000000);
  binned->SetReadPattern(4);
  ASSERT_TRUE(Tiff("binned.tif", {1, 1, 1, 0}, binned.get(), 0, 0, 0));
  auto many = MakeFullImage(64, 64, 7);
  FillHeader(*many);
  // The limit is 32896 bytes. The expected sizes show 8976 bytes for each further image (29346 -
  // 11394 = 2 * 8976), so three images fit with 29346 and a fourth would need 38322. Seven images
  // therefore split into 3, 3 and 1.
  TExportTIFF::SetFileSizeLimit(4096 + 3 * 8600 + 3000);
  ASSERT_TRUE(Tiff("split.tif", {1, 1, 1, 0}, many.get(), 0, 0, 0));
  Expect({{"series16.tif", "6690 7ac6567d209323ca"},
          {"grey8.tif", "3330 f6f5db27b5f19db4"},
          {"run_X1.tif", "3842 65cccd046a2a4fc0"},
          {"run_X2.tif", "3842 1986d113241fae40"},
          {"run_X3.tif", "3842 e53657c6790e1a28"},
          {"palette.tif", "9798 667d518dd28ce8e6"},
          {"binned.tif", "3054 a9d994e6dfeba051"},
          {"split.tif", "29346 ff3b288f0994fabb"},
          {"split_X1.tif", "29346 1ca08163ec2745a1"},
          {"split_X2.tif", "11394 dfddd299da29db14"}});
}

TEST_F(ExportGoldenBytes, EdfFiles) {
  // 64 x 48 floats are 12288 bytes; with one newline behind them and a header of 6144 bytes, six
  // pages of 1024, the file comes to the expected 18433.
  auto full = MakeFullImage(64, 48, 1);
  full->SetReadPattern(4);
  FillHeader(*full);
  ASSERT_EQ(TEDFFileManager::SaveEDF(full.get(), Path("full.edf").c_str(), 0), 0);
  auto series = MakeExportImage(TKelvoRect(1, 20, 8, 1), {TSubImage{1, 4, 8, 1, 1, 1}, TSubImage{1, 20, 8, 11, 2, 2}}, 3);
  series->SetReadPattern(4);
  FillHeader(*series);
  ASSERT_EQ(TEDFFileManager::SaveEDF(series.get(), Path("series.edf").c_str(), 0), 0);
  // The same series goes through both modes: six blocks in series.edf above, then two blocks in
  // each of three files here.
  ASSERT_EQ(TEDFFileManager::SaveEDF(series.get(), Path("run.edf").c_str(), 1), 0);
  Expect({{"full.edf", "18433 60bd2a075a9b1a3f"},
          {"series.edf", "36945 029ce6f9d5d3aa06"},
          {"run_0001.edf", "12368 4daad34e666e4133"},
          {"run_0002.edf", "12368 05531095bf67490d"},
          {"run_0003.edf", "12368 f38e989884aa4a2e"}});
}

// Every scalar key of the record set to a value of its own, then the modes
// that put the conditional keys in.
FitsStagedHandle* HandleWithEveryKey(int readMode) {
  FitsStagedHandle* h = stagedgetnextavailablehandle();
  if (h == nullptr) return nullptr;
  // Has to come before the calls below, whose values it would otherwise wipe. Starting from the
  // defaults keeps values of an earlier use of the handle out of the digest.
  h->ResetKeyValuesToDefault();
  int n = 0;
// The counter goes up with each field, so the values are 1, 2, 3 and so on in list order,
// converted to the type of the field. Two keys mixed up between writer and reader then show in the
// digest.
#define KELVO_GOLDEN_SEND(type, suffix, field) send##suffix(h, static_cast<type>(++n));
  KELVO_FITS_SCALAR_FIELDS(KELVO_GOLDEN_SEND)
#undef KELVO_GOLDEN_SEND
  const TKelvoRect rect(1, 256, 1024, 1), sub(3, 200, 900, 11);
  sendrect(h, &rect, &sub);
  const TKelvoRect tracks[] = {{1, 19, 1024, 10}, {1, 39, 1024, 30}};
  // Tracks are numbered from 1, the array from 0.
  for (int i = 0; i < 2; ++i) sendsubrect(h, i + 1, &tracks[i]);
  // The calls from here on replace counter values with real modes for fields that are also in the
  // list, so they must stay behind the list.
  sendreadmode(h, readMode);
  sendacqmode(h, 3);
  sendtriggermode(h, 0);
  sendoperation(h, 5);
  sendPhotonCountingEnabled(h, 1);
  senddatatype(h, 2);
  sendxtype(h, 2);
  sendnfk(h, 0);
  sendacqtime(h, 1700000000);
  sendframetime(h, 1234);
  // Gives 10.5, 21, 31.5 and 42, all exact in a float, so their text does not depend on rounding.
  for (int i = 0; i < 4; ++i) sendPhotonCountingThreshold(h, i, 10.5f * static_cast<float>(i + 1));
  const float calibration[4] = {400.5f, 0.125f, 0.25f, 0};
  sendcalibration(h, calibration);
  const int version[4] = {2, 104, 30000, 1};
  senddllver(h, version);
  sendheadmodel(h, "HX5 golden");
  sendPreAmpGainText(h, "Gain 4");
  sendSpectrographName(h, "SG-1");
  sendSpectrographSerial(h, "SG0001");
  sendusertext(h, "user text of the golden file");
  const char irig[kFitsIRIGDataSize] = "IRIG0123456789";  // the call copies the whole field
  sendIRIGData(h, irig);
  sendIRIGDataAvailable(h, 1);
  TICCDSave iccd;
  iccd.USBGatrix = 1;
  iccd.GateMode = 2;
  iccd.MCPGain = 4000;
  // Needs more than 32 bits, so a value narrowed on its way through the file would show.
  iccd.GateWidth = 12345678901234ULL;
  iccd.OutEnabled[1] = 1;
  iccd.OutDelay[2] = 70000;
  iccd.DelayStepCoeff1 = 0.125;
  sendICCDInfo(h, &iccd);
  return h;
}

// What the reader made of a header: every scalar and text of the record.
std::string RecordText(FitsStagedHandle* h) {
  // The text is built from the getters first, then from arrays and structures read directly out of
  // the record. Only its hash is compared, so the order and the number formats are part of the
  // expected value.
  std::string text;
  char value[64];
// The variable starts at zero so that it has a value even if the getter leaves it alone. Nine
// significant digits tell any two floats apart, and the name in front ties each value to its key.
#define KELVO_GOLDEN_GET(type, suffix, field)                                      \
  {                                                                               \
    type v{};                                                                     \
    get##suffix(h, &v);                                                           \
    std::snprintf(value, sizeof value, #suffix "=%.9g;", static_cast<double>(v)); \
    text += value;                                                                \
  }
  KELVO_FITS_SCALAR_FIELDS(KELVO_GOLDEN_GET)
#undef KELVO_GOLDEN_GET
  char field[400];
#define KELVO_GOLDEN_TEXT(suffix, member)     \
  get##suffix(h, field, sizeof field);        \
  text += std::string(#suffix "=") + field + ";";
  KELVO_FITS_TEXT_FIELDS(KELVO_GOLDEN_TEXT)
#undef KELVO_GOLDEN_TEXT
  const TFitsKeyRecord& k = h->keys;
  for (int i = 0; i < 4; ++i) text += std::to_string(k.calibration[i]) + "," + std::to_string(k.dllver[i]) + ",";
  for (int i = 0; i < 4; ++i) text += std::to_string(k.PhotonCountingThreshold[i]) + ",";
  text += std::to_string(k.rect.left) + std::to_string(k.subrect.top) + std::to_string(k.subrects.size());
  text += std::to_string(k.ICCDInfo.USBGatrix) + std::to_string(k.ICCDInfo.GateWidth) +
          std::to_string(k.ICCDInfo.OutDelay[2]) + std::to_string(k.ICCDInfo.DelayStepCoeff1);
  // The size bounds the copy of a field that may lack a terminator; c_str then cuts it at the
  // first zero byte, so filler behind the text stays out of the hash.
  text += std::string(k.IRIGData, kFitsIRIGDataSize).c_str();
  return text;
}

TEST_F(ExportGoldenBytes, FitsFilesAndTheRecordReadBack) {
  std::vector<std::string> records;
  // Each read mode adds one record, and the two hashes expected at the end stand in this order.
  for (int readMode : {1, 2}) {
    FitsStagedHandle* h = HandleWithEveryKey(readMode);
    ASSERT_NE(h, nullptr);
    // Announces three images before the file is started; the loop below has to write as many,
    // numbered from 0, before the end call.
    sendnkin(h, 3);
    const std::string name = "series" + std::to_string(readMode) + ".fits";
    std::vector<int32_t> image(1024 * 2);
    ASSERT_EQ(stagedwritestart(h, Path(name).c_str(), kFitsCodeLong), 0);
    for (int n = 0; n < 3; ++n) {
      FillPattern(image.data(), image.size(), n);
      ASSERT_EQ(stagedwritenewimage(h, image.data(), n), 0);
    }
    ASSERT_EQ(stagedwriteend(h), 0);
    stagedwritefree(h);

    // The keys are read back from the file, through a handle requested after the writer's was
    // freed.
    FitsStagedHandle* r = stagedgetnextavailablehandle();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(stagedreadstart(r, Path(name).c_str()), 0);
    ASSERT_EQ(stagedreadkeys(r), 0);
    records.push_back(KelvoTest::Fnv64(RecordText(r)));
    EXPECT_EQ(stagedreadend(r), 0);
    stagedwritefree(r);
  }
  FitsStagedHandle* h = stagedgetnextavailablehandle();
  ASSERT_NE(h, nullptr);
  h->ResetKeyValuesToDefault();
  const TKelvoRect rect(1, 4, 16, 1);
  // The same rectangle serves as the full area and as the part read out, so the image is the whole
  // 16 x 4 frame.
  sendrect(h, &rect, &rect);
  sendreadmode(h, 4);
  sendacqmode(h, 1);
  sendacqtime(h, 1700000000);
  std::vector<uint16_t> pixels(16 * 4);
  FillPattern(pixels.data(), pixels.size(), 0);
  // Writes a complete file in one call, without the start, image and end calls used above.
  ASSERT_EQ(writeimage(h, Path("single.fits").c_str(), pixels.data(), kFitsCodeUShort), 0);
  stagedwritefree(h);
  // FITS files consist of units of 2880 bytes: 25920 is nine of them and 11520 is four.
  Expect({{"series1.fits", "25920 55dbef61ccffd629"}, {"series2.fits", "25920 fdbb2bb132e4c75e"}, {"single.fits", "11520 45121c8e695eb1cf"}});
  EXPECT_EQ(records, (std::vector<std::string>{"e1dfc6abe94ff4ed", "1f353bce7e173d64"}));
}

}  // namespace
