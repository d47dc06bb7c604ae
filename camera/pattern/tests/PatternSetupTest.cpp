// Section selection: the trigger section named for the settings becomes the
// working program, the sub-image list follows the read mode, and the
// loop-count names are replaced by their values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PatternSetupFixture.h"

namespace {

// Every name the tests expect must be listed here, because Master writes a section only for these
// and a name without one leaves no loop blocks. SBNSIN has to stay out:
// MissingSectionLeavesNoProgram selects it to get a lookup that finds nothing.
const char* const kSections[] = {"SINSIN", "SENSIN", "SEHPSN", "KIN12",  "SIHFIN", "VIHFIN", "SEHFIN", "CABSIN",
                                 "CANSIN", "CINCDN", "CENCDN", "CIHCDN", "SIHSIN", "VIHSIN", "SEHTDI", "FINSIN",
                                 "SEHPVN", "SENSNK", "SINCIN", "SINCDN", "SINMIN", "SENPIN", "SINDIN", "KINSIN",
                                 "SEHSRN", "VIHVIN"};

// Builds a master file whose sections differ only in name. Each holds one loop block with one P1
// line, so the tests can expect LoopBlocks() to be 1 whichever section is picked and tell the
// sections apart by GetSectionName.
std::string Master() {
  std::string m = kHeader;
  for (const char* name : kSections)
    m += std::string("<") + name + "> section>\n<LB1>\n<A>\nP1 1 00000000 0 0 0\n<\\A>\n<\\LB1>\n<\\" + name + ">\n";
  return m;
}

class SectionSelection : public ProgramFixture {
 protected:
  // Runs before each test, so the tests start from freshly read files and may change the record
  // freely. P1 is the one pattern the sections call, and it has to be in the pattern file.
  void SetUp() override { Load(Master(), "<P1>\n0001\n<\\P1>\n"); }
};

TEST_F(SectionSelection, NameFollowsTheSettings) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything; whatever a
    // case needs has to be set through the record it is passed.
    void (*set)(AcqData&);
    int mode;
    const char* name;
  } cases[] = {
      {"defaults", [](AcqData&) {}, 1, "SINSIN"},
      {"external trigger", [](AcqData& a) { a.trigger_source = 1; }, 1, "SENSIN"},
      {"trigger 9", [](AcqData& a) { a.trigger_source = 9; }, 1, "SENPIN"},
      {"trigger 12", [](AcqData& a) { a.trigger_source = 12; }, 1, "SEHPSN"},
      {"dark current", [](AcqData& a) { a.mDarkCurrent = 1; }, 1, "SINDIN"},
      {"new-generation controller", [](AcqData& a) { a.bUSBActive = true; }, 1, "SIHSIN"},
      {"full vertical binning on a USB camera",
       [](AcqData& a) {
         a.bUSBActive = true;
         // Read mode 0 changes the first letter: the USB flag alone gives SIHSIN in the case
         // above, both together give VIHSIN.
         a.readout_mode = 0;
       },
       1, "VIHSIN"},
      // The whole sensor shifts out within the (zero) cycle time: the variant
      // that clears the register.
      {"full vertical binning sections",
       [](AcqData& a) {
         a.readout_mode = 0;
         a.mbMasterFileHasFVB = true;
       },
       1, "VIHVIN"},
      {"fast kinetics", [](AcqData&) {}, 4, "KINSIN"},
      {"virtual chip 12 in fast kinetics", [](AcqData& a) { a.VirtualChip = 12; }, 4, "KIN12"},
      {"frame transfer", [](AcqData&) {}, 6, "FINSIN"},
      {"frame-transfer crop",
       [](AcqData& a) {
         // The crop cases set the chip type, the crop switch and both crop ends together. Mode 6
         // without them gives FINSIN, as in the frame transfer case.
         a.ChipType = 1;
         a.crop.SetCropModeEnabled(true);
         a.crop.SetCropXEnd(100);
         a.crop.SetCropYEnd(50);
       },
       6, "SIHFIN"},
      {"frame-transfer crop, full vertical binning",
       [](AcqData& a) {
         a.ChipType = 1;
         // Turns SIHFIN into VIHFIN. Unlike the VIHVIN case, this one leaves mbMasterFileHasFVB at
         // its default.
         a.readout_mode = 0;
         a.crop.SetCropModeEnabled(true);
         a.crop.SetCropXEnd(100);
         a.crop.SetCropYEnd(50);
       },
       6, "VIHFIN"},
      {"frame-transfer crop, external trigger",
       [](AcqData& a) {
         a.ChipType = 1;
         a.trigger_source = 1;
         a.crop.SetCropModeEnabled(true);
         a.crop.SetCropXEnd(100);
         a.crop.SetCropYEnd(50);
       },
       7, "SEHFIN"},
      {"calibration", [](AcqData& a) { a.miCalibrationMode = 1; }, 1, "CANSIN"},
      {"calibration with binning sections",
       [](AcqData& a) {
         a.miCalibrationMode = 1;
         a.mbMasterFileHasFVB = true;
       },
       1, "CABSIN"},
      {"multi-track scan", [](AcqData& a) { a.readout_mode = 6; }, 1, "CINCDN"},
      {"multi-track scan, external trigger",
       [](AcqData& a) {
         a.readout_mode = 6;
         a.trigger_source = 1;
       },
       1, "CENCDN"},
      {"multi-track scan, binned",
       [](AcqData& a) {
         a.readout_mode = 6;
         // The only difference from the plain multi-track scan case, and it moves the third letter
         // from N to H: CINCDN becomes CIHCDN.
         a.mMultiTrackScan.TrackHBinning = 2;
       },
       1, "CIHCDN"},
      {"time delay integration", [](AcqData&) {}, 10, "SEHTDI"},
      {"dual exposure",
       [](AcqData& a) {
         a.mDualExposureMode = 1;
         a.trigger_source = 1;
       },
       5, "SEHPVN"},
      {"no keep cleans",
       [](AcqData& a) {
         a.trigger_source = 1;
         // With the external trigger alone the name is SENSIN; switching the keep cleans off
         // changes its ending to SENSNK.
         a.SetEnableKeepCleans(0);
       },
       1, "SENSNK"},
      {"multi-track with rows between the tracks",
       [](AcqData& a) {
         a.readout_mode = 1;
         a.multitrack_tracks = 2;
         // Two tracks of 10 rows take up 20 of the sensor's rows, which leaves rows over between
         // them and selects the M section.
         a.track_height = 10;
       },
       1, "SINMIN"},
      {"continuous mode",
       [](AcqData& a) {
         a.bUSBActive = true;
         a.SetHardwareContinuousMode(1);
         a.trigger_source = 10;
       },
       5, "SEHSRN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rebuilds the record in place and names the master file again, so no setting of one case
    // leaks into the next. The files loaded in SetUp stay as they are.
    ResetRecord();
    c.set(acq);
    // A return of 0 does not prove that a section was found: MissingSectionLeavesNoProgram gets 0
    // as well. The name and the loop block count below are what show the selection worked.
    EXPECT_EQ(Setup(c.mode), 0);
    EXPECT_STREQ(g.GetSectionName(), c.name);
    EXPECT_EQ(p.LoopBlocks(), 1) << "the section is the working program";
  }
}

// The geometry letters the program gets for a frame-transfer crop on a
// 1024 by 1024 sensor through the EM amplifier: a 512-column crop from
// column 1 reads its 8 left dummy columns with the EM register.
TEST_F(ProgramFixture, HalfWidthCropReadsTheLeftDummyColumnsWithTheRegister) {
  Load(kHeader + "<SIHFIN> crop>\n<LB1>\n<B>\nP1 A 00000000 0 0 0\nP1 G 00000000 0 0 0\n<\\B>\n<\\LB1>\n<\\SIHFIN>\n",
       "<P1>\n0001\n<\\P1>\n");
  // 512 is exactly half of the 1024 columns and 511 is one short of it, so the two passes sit on
  // either side of the condition. The files are loaded once; each Setup has to start again from
  // the letters, or the second pass would still read the first one's numbers.
  for (int right : {512, 511}) {
    SCOPED_TRACE(right);
    ResetRecord();
    acq.no_horizontal_pixels = acq.no_vertical_pixels = 1024;
    acq.mHeadWidth = acq.mHeadHeight = 1024;
    acq.left_dummy_pixels = 8;
    acq.mEMCCDRegisterSize = 600;
    acq.mbEMRegisterPresent = true;
    acq.ChipType = 1;
    acq.crop.SetCropModeEnabled(true);
    acq.crop.SetCropXEnd(right);
    acq.crop.SetCropYEnd(50);
    ASSERT_EQ(Setup(6), 0);
    ASSERT_STREQ(g.GetSectionName(), "SIHFIN");
    // The expected counts hold for a crop that starts at column 1, so this is checked before they
    // are.
    ASSERT_EQ(acq.sub_images[0].left, 1);
    // The 8 dummy columns move from one count to the other: 0 + 608 at a width of 512, 8 + 600 at
    // 511. The sum stays 608.
    EXPECT_STREQ(p.Count(0, "B", 1), right == 512 ? "0" : "8");
    EXPECT_STREQ(p.Count(0, "B", 2), right == 512 ? "608" : "600");
  }
}

TEST_F(SectionSelection, RandomTracksAndTheDumpGate) {
  acq.readout_mode = 2;
  acq.mbRandomTrackAvailable = true;
  acq.RandomTrack.noTracks = 3;
  // The fields run left, top, right, bottom, vertical bin, horizontal bin, so these tracks cover
  // rows 11 to 20, 31 to 40 and 41 to 45.
  acq.RandomTrack.Tracks = new TSubImage[3]{{1, 20, 512, 11, 1, 1}, {1, 40, 512, 31, 1, 1}, {1, 45, 512, 41, 1, 1}};
  ASSERT_EQ(Setup(1), 0);
  EXPECT_STREQ(g.GetSectionName(), "SINCIN");
  EXPECT_EQ(acq.no_subimages, 3);

  acq.mbDumpGate = true;
  ASSERT_EQ(Setup(1), 0);
  EXPECT_STREQ(g.GetSectionName(), "SINCDN");
}

TEST_F(SectionSelection, MissingSectionLeavesNoProgram) {
  ASSERT_EQ(Setup(1), 0);
  ASSERT_EQ(p.LoopBlocks(), 1);
  // Writes the texts of a valid program first, so that the later check can show they outlive a
  // failed selection.
  ASSERT_EQ(g.WriteLoopBlocks(), 0);
  // The pattern text is expected as well, although this test does not call WritePattern itself.
  ASSERT_TRUE(g.IsPattern());

  // Trigger 7 names "SBNSIN", which the file lacks.
  acq.trigger_source = 7;
  EXPECT_EQ(Setup(1), 0);
  // The old working program is dropped rather than kept, so WriteLoopBlocks answers 3 instead of
  // writing the previous section again under the new settings.
  EXPECT_EQ(p.LoopBlocks(), 0);
  EXPECT_EQ(g.WriteLoopBlocks(), 3);
  EXPECT_TRUE(g.IsLoopBlock()) << "the earlier texts stay";

  // Without a loop-block list nothing is touched.
  g.ClearPattern();
  EXPECT_EQ(Setup(1), 0);
  EXPECT_EQ(g.WriteLoopBlocks(), 3);
}

// Multi-track in fast kinetics has no sub-image generator: the list stays
// empty and nothing reads one, whatever the track count would be.
TEST_F(SectionSelection, MultiTrackFastKineticsHasNoSubImages) {
  // Four tracks of 5 rows would fit into the 100 kinetic rows, so the list is not empty for want
  // of space. The null pointer and the zero count have to go together, since code that walks the
  // list relies on the count.
  acq.readout_mode = 1;
  acq.multitrack_tracks = 4;
  acq.track_height = 5;
  acq.FKRows = 100;
  Setup(4);
  EXPECT_EQ(acq.sub_images, nullptr);
  EXPECT_EQ(acq.no_subimages, 0);
}

TEST_F(SectionSelection, SubImageListFollowsTheReadMode) {
  // With full resolution off, the image comes from the FullImage fields below rather than from the
  // whole sensor.
  acq.FullResolution = 0;
  acq.FullImageHStart = 11;
  acq.FullImageHEnd = 100;
  acq.FullImageVStart = 21;
  acq.FullImageVEnd = 80;
  acq.FullImageHBin = 2;
  acq.FullImageVBin = 3;
  ASSERT_EQ(Setup(1), 0);
  ASSERT_EQ(acq.no_subimages, 1);
  EXPECT_EQ(acq.sub_images[0], (TSubImage{11, 80, 100, 21, 3, 2}));

  // The other amplifier reads the columns from the other side.
  acq.mAmplifier = 1;
  ASSERT_EQ(Setup(1), 0);
  // Mirroring on 512 columns turns the right edge into the left one: column 100 becomes 413.
  EXPECT_EQ(acq.sub_images[0].left, 512 - 100 + 1);
  EXPECT_EQ(acq.FullImageHStart, 11) << "the settings themselves are not mirrored";

  // A count an earlier read mode left never outlives its list.
  acq.no_subimages = 5;
  acq.mAmplifier = 0;
  ASSERT_EQ(Setup(1), 0);
  EXPECT_EQ(acq.no_subimages, 1);

  acq.readout_mode = 6;
  acq.mMultiTrackScan.NumberTracks = 3;
  acq.mMultiTrackScan.TrackHeight = 4;
  acq.mMultiTrackScan.TrackGap = 2;
  ASSERT_EQ(Setup(1), 0);
  ASSERT_EQ(acq.no_subimages, 3);
  // A track and its gap take 4 + 2 = 6 rows, so the third track starts at 1 + 2 x 6 = 13.
  EXPECT_EQ(acq.sub_images[2].bottom, 13);
}

// Settings of a sensor whose geometry letters all differ: A 8, B 7, C 512,
// D 3, E 2, F 40, G 600 (EM amplifier), H 1, R 512; one image from column 11
// to 100 and row 21 to 80.
class LoopCountNames : public ProgramFixture {
 protected:
  // Nothing is loaded up front, because each test writes its own program, through Build or by
  // calling Load itself.
  void SetUp() override {}
  // Writes one P1 line per name, with the name as its count, in blocks B0, B1 and so on of 100
  // lines each. It then sets the geometry and runs Setup, which replaces the names.
  void Build(const std::vector<std::string>& names) {
    std::string m = kHeader + "<SINSIN> names>\n<LB1>\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i % 100 == 0) m += "<B" + std::to_string(i / 100) + ">\n";
      m += "P1 " + names[i] + " 00000000 0 0 0\n";
      // Closes a block after its hundredth line or after the last name. With 146 names B0 gets 100
      // lines and B1 gets 46; with 7 names B0 closes at index 6.
      if (i % 100 == 99 || i + 1 == names.size()) m += "<\\B" + std::to_string(i / 100) + ">\n";
    }
    m += "<\\LB1>\n<\\SINSIN>\n";
    Load(m, "<P1>\n0001\n<\\P1>\n");
    // A, C and R are not set here, so their 8, 512 and 512 are the record's defaults. A change to
    // those defaults would shift many expected values.
    acq.right_dummy_pixels = 7;
    acq.top_dummy_pixels = 3;
    acq.bottom_dummy_pixels = 2;
    acq.mFTStorageRows = 40;
    acq.mEMCCDRegisterSize = 600;
    acq.mbEMRegisterPresent = true;
    acq.mNoOverScanLeft = 1;
    acq.FullResolution = 0;
    acq.FullImageHStart = 11;
    acq.FullImageHEnd = 100;
    acq.FullImageVStart = 21;
    acq.FullImageVEnd = 80;
    acq.crop.SetOriginalCCDXSize(600);
    acq.track_offset = 2;
    // The first number is read back as SHIFT; the second shows in SWAP/2, where 7 / 2 gives 3.
    acq.mChargeShifting = {9, 7};
    ASSERT_EQ(Setup(1), 0);
    ASSERT_STREQ(g.GetSectionName(), "SINSIN");
  }
  std::string Value(std::size_t i) const {
    const char* text = p.Count(0, ("B" + std::to_string(i / 100)).c_str(), static_cast<int>(i % 100) + 1);
    return text != nullptr ? text : "<none>";
  }
};

TEST_F(LoopCountNames, NamesTakeTheirValues) {
  // Halves are cut to whole numbers. With A + B + C = 8 + 7 + 512 = 527, (G+A+B+C)/2 is 1127 / 2 =
  // 563 and (G-A-B-C)/2 is 73 / 2 = 36.
  struct Case {
    const char* name;
    int value;
  } cases[] = {
      {"A", 8}, {"B", 7}, {"B-1", 6}, {"C", 512}, {"C/4", 128}, {"C/4-1", 127}, {"D", 3}, {"E", 2}, {"F", 40},
      {"F/2", 20}, {"G", 600}, {"H", 1}, {"R", 512}, {"Z", 1}, {"X1", 11}, {"X2", 100}, {"Y1", 21}, {"Y1-1", 20},
      {"Y2", 80}, {"X", 90}, {"Y", 60}, {"R-Y2", 432}, {"E+Y1", 23}, {"E+Y1-1", 22}, {"E+Y", 62}, {"E+Y-1", 2},
      {"C+A+B", 527}, {"A+B+C", 527}, {"R+D+E", 517}, {"F+R+E+D", 557}, {"A+B+C+H", 528}, {"G+H", 601},
      {"A+X1", 19}, {"A+X1-1", 18}, {"C+B-X2", 419}, {"C+B-X2-1", 418}, {"(C+B-X2)/2", 209},
      {"(G+A+B+C)/2", 563}, {"(G-A-B-C)/2", 36}, {"(G+A+B+C)/(Z+1)", 563}, {"(A+B+C+G+H)/(Z+1)", 564},
      {"(G-(A+B+C)Z)/(Z+1)", 36}, {"XBIN", 1}, {"XBIN-1", 0}, {"X/XBIN", 90}, {"YBIN", 1}, {"Y/YBIN", 60},
      {"Y/YBIN-Z", 59}, {"REGSIZE", 616}, {"OVERLAP", 1}, {"NIR", 0}, {"PIPE", 3}, {"PIPE-1", 2}, {"B-PIPE", 4},
      {"B-PIPE-1", 3}, {"RESTORE", 5}, {"C+B-X2-PIPE", 416}, {"C+B-X2-PIPE-1", 415}, {"(C+B-X2-PIPE)/2", 208},
      {"G+A+X1-RESTORE", 614}, {"G+A+X1-RESTORE-PIPE", 611}, {"X/XBIN-PIPE", 87}, {"HRIGHT", 1}, {"BASE", 1},
      {"EKC", 256}, {"EKCP", 512}, {"ETFAST", 0}, {"ETNORMAL", 1}, {"EKCHS", 528}, {"CLEARREG", 0},
      {"INTFLAG", 1}, {"EXTFLAG", 0}, {"FASTEXTFLAG", 0}, {"EXTERNAL", 0}, {"NOID", 1}, {"VFILL", 42},
      {"VFILL-Z", 41}, {"Pad", 31}, {"Pad-Z", 30}, {"Fill", 2}, {"Fill+Z", 3}, {"ARC", 0}, {"FKDUMP", 60},
      {"FKDUMP2", 62}, {"NSFKTRACKS", 0}, {"IS_FK", 1}, {"IS_SK", 0}, {"FKYBIN", 1}, {"FKYBIN-1", 0},
      {"FKROWS", 1}, {"FKTRACKS", 60}, {"FVBYBIN", 517}, {"CROPDUMP", 0}, {"VFVBY", 16}, {"VFVBPRE", 41},
      {"VFVBDARK", 15}, {"USY", 36}, {"USE", 11}, {"USPX", 16}, {"USPX-H", 15}, {"USYDARK", 6}, {"OFFSET+", 7},
      {"OFFSET-", 3}, {"MTDUMP", 0}, {"MTTRACKS", 1}, {"SITRACKS", 1}, {"SITRACKS-1", 0}, {"SIGAP", 2},
      {"SICALL", 1}, {"SIEX", 2}, {"SHIFT", 9}, {"SWAP/2", 3}, {"REGBLOCKSIZE", 0}, {"REGNUMBLOCK", 0},
      {"REGREAD", -3}, {"REGCLEAR", 620}, {"FILLS", 0}, {"FILLS-1", 0}, {"FILLR", 0}, {"RDES", 0}, {"RDES+1", 1},
      {"RDER", 0}, {"VCEX", 0}, {"VCEX+E", 2}, {"VCEXRD", 0}, {"VCREX", 0}, {"VCREX-1", -1}, {"B+VCREX-1", 6},
      {"B+VCREX-2", 5}, {"B+VCREX-PIPE-1", 3}, {"VCRWR", 0}, {"Y/YBIN-VCRWR", 60}, {"VCHZPAD", 0},
      {"VCHZOFFSET", 9}, {"CROPSHIFT", 60}, {"HIGHSPEED", 1}, {"LOWLATENCY", 0}, {"ShortExp", 0},
      {"FIRELOW", 0}, {"Y/YBIN-FIRELOW", 60}, {"DELAYHRPDM", 0}, {"PHASEXPDM", 0}, {"XIRCURL1", 0},
      {"RTGAP", 0}, {"RTROW", 0}, {"SISKIP", 0},
  };
  // Pins the size of the table, so a row lost or added by accident fails at once; update the
  // number together with the table.
  ASSERT_EQ(sizeof cases / sizeof cases[0], 146u);
  std::vector<std::string> names;
  for (const Case& c : cases) names.push_back(c.name);
  Build(names);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(Value(i), std::to_string(cases[i].value)) << names[i];
}

TEST_F(LoopCountNames, OnlyWholeNamesIgnoringCaseAreReplaced) {
  // A+B stays as text although A and B are names on their own, while a+b+c is replaced because the
  // whole sum is a listed name.
  Build({"c", "a+b+c", "A+B", "12", "0", "UNKNOWN", "Pad"});
  EXPECT_EQ(Value(0), "512");
  EXPECT_EQ(Value(1), "527");
  EXPECT_EQ(Value(2), "A+B") << "only whole names count";
  EXPECT_EQ(Value(3), "12");
  EXPECT_EQ(Value(4), "0");
  EXPECT_EQ(Value(5), "UNKNOWN");
  EXPECT_EQ(Value(6), "31");
}

TEST_F(LoopCountNames, TrackCountersRunOverTheWholeProgram) {
  // Random tracks: RTGAP reads the current track and does not move on;
  // RTROW reads it and moves on. Past the last track both read 0.
  acq.readout_mode = 2;
  acq.mbRandomTrackAvailable = true;
  acq.RandomTrack.noTracks = 2;
  acq.RandomTrack.Tracks = new TSubImage[2]{{1, 20, 512, 11, 1, 1}, {1, 40, 512, 31, 1, 1}};
  std::string m = kHeader + "<SINCIN> tracks>\n<LB1>\n<T>\n"
                  "P1 RTGAP 00000000 0 0 0\nP1 RTROW 00000000 0 0 0\nP1 RTGAP 00000000 0 0 0\n"
                  "P1 RTROW 00000000 0 0 0\nP1 RTGAP 00000000 0 0 0\nP1 RTROW 00000000 0 0 0\n<\\T>\n<\\LB1>\n"
                  "<\\SINCIN>\n<CINCDN> scan>\n<LB1>\n<S>\nP1 SICALL 00000000 0 0 0\nP1 SISKIP 00000000 0 0 0\n"
                  "P1 SICALL 00000000 0 0 0\nP1 SISKIP 00000000 0 0 0\nP1 SISKIP 00000000 0 0 0\n"
                  "P1 SICALL 00000000 0 0 0\nP1 SIEX 00000000 0 0 0\n<\\S>\n<\\LB1>\n<\\CINCDN>\n";
  // Loading after the record is filled is fine, because Load changes nothing in the record except
  // the master file name.
  Load(m, "<P1>\n0001\n<\\P1>\n");
  ASSERT_EQ(Setup(1), 0);
  ASSERT_STREQ(g.GetSectionName(), "SINCIN");
  // Gap of track 0: its bottom row plus E minus 1; of track 1: rows between.
  const char* expected[] = {"10", "10", "10", "10", "0", "0"};
  // Both tracks are 10 rows high, 11 to 20 and 31 to 40. The gaps are 11 + 0 - 1 = 10, with E at 0
  // by default here, and 31 - 20 - 1 = 10. The third pair of lines is past the last track.
  for (int n = 1; n <= 6; ++n) EXPECT_STREQ(p.Count(0, "T", n), expected[n - 1]) << n;

  // Both sections are in the one file, so changing the read mode is enough to switch programs
  // without loading again.
  acq.readout_mode = 6;
  acq.mMultiTrackScan.NumberSubframes = 2;
  acq.mMultiTrackScan.TrackSkip = 5;
  ASSERT_EQ(Setup(1), 0);
  ASSERT_STREQ(g.GetSectionName(), "CINCDN");
  const char* scan[] = {"1", "0", "1", "5", "0", "0", "0"};
  // SICALL gives 1 for each of the two subframes and then 0. SISKIP gives 0 on its first use, the
  // skip of 5 on the second and 0 after that, and the SICALL lines in between do not move it on.
  for (int n = 1; n <= 7; ++n) EXPECT_STREQ(p.Count(0, "S", n), scan[n - 1]) << n;
}

TEST_F(LoopCountNames, DumpLinesAreRepeatedPerRandomTrack) {
  acq.readout_mode = 2;
  acq.mbRandomTrackAvailable = true;
  acq.RandomTrack.noTracks = 3;
  acq.RandomTrack.Tracks = new TSubImage[3]{{1, 20, 512, 11, 1, 1}, {1, 40, 512, 31, 1, 1}, {1, 45, 512, 41, 1, 1}};
  Load(kHeader + "<SINCIN> tracks>\n<LB1>\n<RTDUMP>\n"
       "P1 RTGAP 00000000 0 0 0\nP1 RTROW 00000000 0 0 0\n<\\RTDUMP>\n<\\LB1>\n<\\SINCIN>\n",
       "<P1>\n0001\n<\\P1>\n");
  ASSERT_EQ(Setup(1), 0);
  // The block's two lines appear once per track, as gap and height. The third track starts right
  // above the second, so its gap is 41 - 40 - 1 = 0 and its height 45 - 41 + 1 = 5.
  const char* expected[] = {"10", "10", "10", "10", "0", "5"};
  for (int n = 1; n <= 6; ++n) EXPECT_STREQ(p.Count(0, "RTDUMP", n), expected[n - 1]) << n;
  // Three tracks times two lines make six, so a seventh line would mean one repetition too many.
  EXPECT_EQ(p.Count(0, "RTDUMP", 7), nullptr);
}

}  // namespace
