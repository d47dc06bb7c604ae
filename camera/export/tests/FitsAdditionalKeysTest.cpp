/*
 * Exercises the list of extra FITS header keys: its defaults, its way through a key file into the
 * header of a written image, and the rules that give a text its value type. The list and its
 * switch are shared by the whole process, so a test that changes them has to put them back for the
 * check of the defaults to hold in any order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FitsAdditionalKeys.h"
#include "FitsStagedHandle.h"
#include "FitsTestSupport.h"

TEST(FitsAdditionalKeys, ListIsEmptyAndOffByDefault) {
  EXPECT_EQ(GetNumAdditionalKeys(), 0);
  EXPECT_EQ(GetUseAdditionalKeys(), 0);
  const char* const* names = nullptr;
  int count = 0;
  GetKelvoDefaultKeys(&names, &count);
  EXPECT_EQ(count, 133);
  EXPECT_STREQ(names[0], "SIMPLE");
  EXPECT_STREQ(names[132], "SIDEIRISPOS");
}

TEST(FitsAdditionalKeys, KeyFileRoundTripsThroughPersistAndLoad) {
  const std::string dir = KelvoTest::UniquePath("keys");
  mkdir(dir.c_str(), 0755);
  // The callback fills just the member that belongs to the type of the key, and the list takes
  // over ownership of the entry.
  auto add = [](const char* keyword, int type, auto fill) {
    auto entry = std::make_unique<TFITSAdditionalKey>();
    entry->keyword = keyword;
    entry->type = type;
    entry->comment = "note";
    fill(*entry);
    GetAddAdditionalKeyList().push_back(std::move(entry));
  };
  // The quotes mark the value as text and are gone after loading, where Lab 2 is expected.
  add("OBSERVER", TSTRING, [](TFITSAdditionalKey& e) { e.textValue = "'Lab 2'"; });
  add("RUNNO", TULONG, [](TFITSAdditionalKey& e) { e.ulongValue = 42; });
  add("OFFSET", TLONG, [](TFITSAdditionalKey& e) { e.longValue = -7; });
  add("SCALE", TFLOAT, [](TFITSAdditionalKey& e) { e.floatValue = 1.5f; });
  add("COOLED", TLOGICAL, [](TFITSAdditionalKey& e) { e.logicalValue = 1; });
  // 81 bytes are held back for each of the 133 default and 5 added keys, which is 81 * 138 = 11178
  // in all.
  EXPECT_EQ(getmaxsizeimagedata(), INT64_MAX - 81 * (133 + 5));

  PersistAdditionalKeyList(dir.c_str());
  // Persisting empties the list, so the entries found after the load must come from the file.
  EXPECT_EQ(GetNumAdditionalKeys(), 0);
  LoadAdditionalKeyList(dir.c_str());
  ASSERT_EQ(GetNumAdditionalKeys(), 5);
  auto it = GetAddAdditionalKeyList().begin();
  EXPECT_EQ((*it)->keyword, "OBSERVER");
  EXPECT_EQ((*it)->type, TSTRING);
  EXPECT_EQ((*it)->textValue, "Lab 2");
  EXPECT_EQ((*it)->comment, "note");
  ++it;
  EXPECT_EQ((*it)->type, TULONG);
  EXPECT_EQ((*it)->ulongValue, 42u);
  ++it;
  EXPECT_EQ((*it)->type, TLONG);
  EXPECT_EQ((*it)->longValue, -7);
  ++it;
  EXPECT_EQ((*it)->type, TFLOAT);
  EXPECT_FLOAT_EQ((*it)->floatValue, 1.5f);
  ++it;
  EXPECT_EQ((*it)->type, TLOGICAL);
  EXPECT_EQ((*it)->logicalValue, 1);

  // Switched on, every header carries them.
  UseAdditionalKeys(1);
  FitsStagedHandle* h = stagedgetnextavailablehandle();
  const TKelvoRect rect(1, 2, 2, 1);
  sendrect(h, &rect, &rect);
  sendreadmode(h, 4);
  sendacqmode(h, 1);
  sendhorizontalbin(h, 1);
  sendverticalbin(h, 1);
  float pixels[4] = {};
  const std::string path = KelvoTest::UniquePath("additional.fits");
  ASSERT_EQ(writeimage(h, path.c_str(), pixels, kFitsCodeFloat), 0);
  stagedwritefree(h);
  // The file is already written, so its header still holds the keys after the switch is off and
  // the list is cleared.
  UseAdditionalKeys(0);
  GetAddAdditionalKeyList().clear();
  TFitsHeader header(path);
  EXPECT_EQ(header.Text("OBSERVER"), "Lab 2");
  EXPECT_EQ(header.Integer("OFFSET"), -7);
}

TEST(FitsAdditionalKeys, ValueTypesOfKeyFileTexts) {
  // Blanks around a number are ignored, while a plain 0 counts as text and not as a number.
  const struct {
    const char* text;
    int type;
  } cases[] = {{"T", TKelvoFITSParser::kLogical}, {" 12 ", TKelvoFITSParser::kUnsigned},
               {"-12", TKelvoFITSParser::kInteger}, {"2.5", TKelvoFITSParser::kFloat},
               {"0", TKelvoFITSParser::kText},       {"'abc'", TKelvoFITSParser::kText},
               {"", TKelvoFITSParser::kNone}};
  for (const auto& c : cases) EXPECT_EQ(TKelvoFITSParser::GetFITSValueType(c.text), c.type) << c.text;
  std::string out;
  TKelvoFITSParser::FormatValueString(out, "'abc'", true);
  EXPECT_EQ(out, "'abc'");
  // The result replaces what the first call left in the string; it is not appended.
  TKelvoFITSParser::FormatValueString(out, "'abc'", false);
  EXPECT_EQ(out, "abc");
}
