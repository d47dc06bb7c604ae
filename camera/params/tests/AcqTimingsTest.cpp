/*
 * Checks the timing model AcqTimings, which turns the settings of an AcqData record into read
 * times and an AcqTimes answer record. Building a model sets a process-wide tick rate and fills a
 * process-wide read pattern buffer; GetTimings then computes the cycles, and setters change one
 * value without a rebuild. For the EMCCD family the figures come from the slot's entry in the
 * global patternGenerator array, which LoadProgram fills from fake files. Because this state
 * outlives a model, the fixture sets or clears much of it around each test, and the order in which
 * models are built matters.
 */
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "AcqData.h"
#include "AcqTimings.h"
#include "FakeCameraFiles.h"
#include "PatternGenerator.h"
#include "PatternGeneratorProbe.h"
#include "SlotState.h"

namespace {

// A 512 x 100 sensor with millisecond-scale shift times and one full-width
// image; slot 0.
struct Timing : testing::Test {
  AcqData acq;

  // The compensation is process-wide and given in milliseconds. One test sets it to 0, so the 5 ms
  // value is put back before each test.
  void SetUp() override {
    AcqTimings::SetGatrixIOCResetCompensation(5.0f);
    Configure(acq);
  }

  // Static, so that the setter comparison can prepare records of its own besides the fixture's.
  // The image covers columns 1 to 512 and rows 1 to 100, counted from 1 with both ends included.
  // Zero shutter times keep the shutter from adding to the figures.
  static void Configure(AcqData& a) {
    a.no_horizontal_pixels = 512;
    a.no_vertical_pixels = 100;
    a.readout_mode = 4;
    a.mode = 1;
    a.exposure_time = 0.01f;
    a.no_subimages = 1;
    a.sub_images = new TSubImage[1]{{1, 100, 512, 1, 1, 1}};
    a.dummy_h_shift_speed = a.data_h_shift_speed = 1e-6f;
    a.dummy_v_shift_speed = a.data_v_shift_speed = 1e-5f;
    a.vertical_horizontal_time = 1e-5f;
    a.shutter.SetOpeningTime(0.0f);
    a.shutter.SetClosingTime(0.0f);
  }

  // The answer record of a fresh model over the current settings.
  AcqTimes Times(int slot = 0) {
    // Building this model also replaces the shared tick rate and read pattern, which matters when
    // a test still works with an earlier model.
    AcqTimings timings(acq, slot);
    AcqTimes t;
    timings.GetTimings(&t);
    return t;
  }

  void Model(const char* headModel) { std::snprintf(acq.mHeadModel, sizeof acq.mHeadModel, "%s", headModel); }

  // Gives the slot's pattern generator a program whose figures are, at
  // 25 ns a tick: exposure 20 ms, accumulate 50 ms, kinetic 100 ms and dual
  // exposure 3 ms (one-tick pattern "P1" looped by class).
  void LoadProgram(int slot, float crystalSpeed = 25.0f) {
    // Removes files left by an earlier program before the two of this one are written.
    fakefiles::Clear();
    // The counts are ticks of the 25 ns default crystal: 800000 x 25 ns is 20 ms, 2000000 gives 50
    // ms, 4000000 gives 100 ms and 120000 gives 3 ms. The numbers 1, 10, 100 and 1000000 after the
    // zero word tell the four figures apart.
    fakefiles::WriteFile("emtest.txt",
                         "<EMTEST> figures>\n<LB1>\n<MAIN>\n"
                         "P1 800000 00000000 1 0 0\n"
                         "P1 2000000 00000000 10 0 0\n"
                         "P1 4000000 00000000 100 0 0\n"
                         "P1 120000 00000000 1000000 0 0\n"
                         "<\\MAIN>\n<\\LB1>\n<\\EMTEST>\n");
    fakefiles::WriteFile("emtest.pat", "<P1>\n0001\n<\\P1>\n");
    PCICardNum = slot;
    TPatternGenerator& g = patternGenerator[slot];
    g.ClearPattern();
    g.SetCurrentSystem(slot);
    char dir[] = "", master[] = "emtest.txt", patterns[] = "emtest.pat";
    // An ASSERT failing in a helper leaves the helper, not the calling test, and it requires a
    // void return type.
    ASSERT_EQ(g.ReadTriggers(dir, master), 0);
    ASSERT_EQ(g.ReadPattern(0, dir, patterns), 0);
    PatternGeneratorProbe probe(g);
    probe.ResetSettings();
    // Set after ResetSettings, so that the reset cannot overwrite the speed asked for.
    probe.CrystalSpeed() = crystalSpeed;
    ASSERT_TRUE(probe.UseSection("EMTEST"));
  }
  // The generators are global, so a program loaded for slot 3 would still be there for the next
  // test. PCICardNum is put back to 0 for the same reason.
  void TearDown() override {
    for (TPatternGenerator& g : patternGenerator) {
      g.ClearPattern();
      PatternGeneratorProbe(g).ResetSettings();
    }
    PCICardNum = 0;
  }
};

}  // namespace

// Several rows satisfy more than one rule, and that fixes the order. Row one also has an Ultra
// head and the EMCCD flag, yet system operation 2 wins with 10000. The Mirela row has the flag too
// and gets 1000000, not 100000. In the last row MultiTrackMode 255 beats system operation 2.
TEST_F(Timing, TickRateFollowsTheFirstMatchingRule) {
  struct Case {
    const char* what;
    int systemOperation;
    int height;
    const char* model;
    bool falcor;
    int multiTrackMode;
    double rate;
  } const cases[] = {
      {"system operation 2 before the head model", 2, 100, "Falcor Ultra", true, 1, 10000},
      {"single-row sensor", 4, 1, "", false, 1, 10000000},
      {"Mirela head", 4, 100, "Mirela 1", true, 1, 1000000},
      {"Ultra head", 4, 100, "Ultra 897", false, 1, 1000000},
      {"EMCCD family", 4, 100, "", true, 1, 100000},
      {"otherwise milliseconds", 4, 100, "", false, 1, 1000},
      {"the fixed region always", 2, 100, "", false, 255, 1000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    acq.SystemOperation = c.systemOperation;
    acq.no_vertical_pixels = c.height;
    Model(c.model);
    acq.bFalcor = c.falcor;
    acq.MultiTrackMode = static_cast<uint8_t>(c.multiTrackMode);
    // Built just for its effect: the constructor picks the static tick rate that the next line
    // reads.
    AcqTimings timings(acq, 0);
    EXPECT_EQ(AcqTimings::GetTickRate(), c.rate);
  }
}

TEST_F(Timing, TicksRoundUpAndNeverBelowOne) {
  // The rate is shared, so it is fixed here instead of relying on whichever model was built last.
  // At 1000 ticks a second, 0.0102 s is 10.2 ticks and rounds up to 11, while RoundToMillisecond
  // turns even 0 into one tick.
  AcqTimings::SetTickRate(1000);
  EXPECT_FLOAT_EQ(AcqTimings::RoundToMillisecond(0.0102f), 0.011f);
  EXPECT_FLOAT_EQ(AcqTimings::RoundToMillisecond(0.0001f), 0.001f);
  EXPECT_FLOAT_EQ(AcqTimings::RoundToMillisecond(0.0f), 0.001f);
  // As a float this lies a hair above 10 ticks, and a bare ceiling would give 11. The conversion
  // has to absorb such noise, yet still round 10.1 ticks up to 11.
  EXPECT_EQ(AcqTimings::ToMillisecond(0.010000001f), 10);
  EXPECT_EQ(AcqTimings::ToMillisecond(0.0101f), 11);
}

TEST_F(Timing, ReadTimeIsTheSumOfRowsAndDumps) {
  AcqTimings timings(acq, 0);
  ASSERT_TRUE(timings.IsReadPatternValid());
  // 100 rows: row shift + row-to-register, the 8 left dummy columns skipped
  // (one shift each), 512 data pixels, the 8 right dummy columns.
  const float row = 1e-5f + 1e-5f + 8e-6f + 512 * 1e-6f + 8e-6f;
  // One row takes 10 + 10 + 8 + 512 + 8 = 548 microseconds, so 100 rows take 54.8 ms. The image
  // leaves no row of the sensor uncovered, so there is no first dump.
  EXPECT_NEAR(timings.GetReadTime(), 100 * row, 1e-6);
  EXPECT_EQ(timings.GetFirstDumpTime(), 0.0f);
}

TEST_F(Timing, NoSubImagesTimeAsNothingNotAsTheLastPattern) {
  { AcqTimings earlier(acq, 0); }
  // The model above has filled the shared buffer. With a count of 0 the new model must empty it,
  // or the old pattern would be timed again; the buffer then holds 0 words.
  acq.no_subimages = 0;
  AcqTimings timings(acq, 0);
  EXPECT_EQ(timings.GetReadTime(), 0.0f);
  int words = -1;
  AcqTimings::GetReadPattern(&words);
  EXPECT_EQ(words, 0);
}

TEST_F(Timing, SlowVerticalFactorStretchesRowsAndZeroCountsAsOne) {
  AcqTimings plain(acq, 0);
  const float dump = plain.GetVerticalDumpTime();
  acq.FakeSlowVerticalSpeedFactor = 2;
  AcqTimings slow(acq, 0);
  EXPECT_FLOAT_EQ(slow.GetVerticalDumpTime(), 2 * dump);
  EXPECT_EQ(acq.sub_images[0].top, 100);  // the settings are left as they were
  // A factor of 0 would erase the vertical shift times if it were multiplied in as it stands, so
  // the result must equal that of the unstretched model.
  acq.FakeSlowVerticalSpeedFactor = 0;
  AcqTimings zero(acq, 0);
  EXPECT_FLOAT_EQ(zero.GetVerticalDumpTime(), dump);
}

TEST_F(Timing, PatternTooLargeForTheBufferIsReported) {
  acq.no_vertical_pixels = 20000;
  // Frees the list from Configure before the pointer is replaced.
  delete[] acq.sub_images;
  acq.sub_images = new TSubImage[10000];
  // One-row tracks on rows 1, 3, 5 up to 19999 leave a gap between neighbours, so they cannot
  // merge into fewer rows and the pattern outgrows the buffer.
  for (int i = 0; i < 10000; ++i) acq.sub_images[i] = {1, 2 * i + 1, 512, 2 * i + 1, 1, 1};
  acq.no_subimages = 10000;
  acq.readout_mode = 2;
  AcqTimings timings(acq, 0);
  EXPECT_FALSE(timings.IsReadPatternValid());
  EXPECT_EQ(timings.GetReadTime(), 0.0f);
}

// Every shift time 0: the keep-clean rounds to no tick at all. The stepping
// of the cycles must still end (the alarm fails the test on a hang).
TEST_F(Timing, KeepCleanOfNoTicksStillAdvancesTheCycles) {
  acq.dummy_h_shift_speed = acq.data_h_shift_speed = 0;
  acq.dummy_v_shift_speed = acq.data_v_shift_speed = 0;
  acq.vertical_horizontal_time = 0;
  // Marks the record as intensified, which brings in the 5 ms compensation. Together with the 1 s
  // delay, both cycles then have a distance to cover in steps that round to zero ticks.
  acq.Gatrix = 1;
  acq.delay = 1.0f;
  alarm(20);
  AcqTimings timings(acq, 0);
  // Unlike RoundToMillisecond, ToMillisecond answers 0 for a time of 0, which is the condition
  // this test needs.
  EXPECT_EQ(AcqTimings::ToMillisecond(timings.GetKeepCleanTime()), 0);
  AcqTimes t;
  timings.GetTimings(&t);
  // Cancels the pending alarm, which would otherwise end the process during a later test.
  alarm(0);
  // The 10 ms exposure (nothing to read) plus the 5 ms reset compensation.
  EXPECT_GE(t[AcqTimes::AccumulateCycle], 0.015f - 1e-6f);
  EXPECT_NEAR(t[AcqTimes::DelayCycle], 1.0f, 1e-6);
}

TEST_F(Timing, ResetCompensationStepsIntensifiedCyclesOnly) {
  const AcqTimes plain = Times();
  acq.Gatrix = 1;
  // With a compensation of 0 an intensified record must give the same cycle as a plain one, so the
  // growth checked below comes from the 5 ms alone.
  AcqTimings::SetGatrixIOCResetCompensation(0.0f);
  EXPECT_FLOAT_EQ(Times()[AcqTimes::AccumulateCycle], plain[AcqTimes::AccumulateCycle]);
  AcqTimings::SetGatrixIOCResetCompensation(5.0f);
  const AcqTimes compensated = Times();
  EXPECT_GE(compensated[AcqTimes::AccumulateCycle], plain[AcqTimes::AccumulateCycle] + 0.005f - 1e-6f);
}

TEST_F(Timing, ExternalTriggerTakesTheLargerOfRequestAndMinimum) {
  acq.trigger_source = 1;
  // The 5 s request is longer than the minimum cycle and is taken as it is; three accumulations
  // make the kinetic cycle 3 x 5 = 15 s. A request of 0 falls back to the minimum, rounded up to a
  // tick.
  acq.accumulate_cycle_time = 5.0f;
  acq.no_of_accumulations = 3;
  const AcqTimes t = Times();
  EXPECT_NEAR(t[AcqTimes::AccumulateCycle], 5.0f, 1e-6);
  EXPECT_NEAR(t[AcqTimes::KineticCycle], 15.0f, 1e-5);
  acq.accumulate_cycle_time = 0.0f;
  AcqTimings shortRequest(acq, 0);
  AcqTimes s;
  shortRequest.GetTimings(&s);
  EXPECT_NEAR(s[AcqTimes::AccumulateCycle], AcqTimings::RoundToMillisecond(shortRequest.GetMinimumCycleTime(true)),
              1e-6);
}

TEST_F(Timing, FastKineticsUnderExternalTriggerHasAFiveMicrosecondFloor) {
  acq.mode = 4;
  acq.trigger_source = 1;
  // The requested 1 microsecond is raised to 5. In mode 4 the result is given as
  // FastKineticsExposure, and the ordinary exposure is answered as 0.
  acq.FKExposureTime = 0.000001f;
  const AcqTimes t = Times();
  EXPECT_NEAR(t[AcqTimes::FastKineticsExposure], 0.000005f, 1e-9);
  EXPECT_EQ(t[AcqTimes::Exposure], 0.0f);
}

TEST_F(Timing, EMCCDFiguresComeFromTheSlotsPatternGenerator) {
  acq.bFalcor = true;
  acq.no_of_accumulations = 2;
  // A slot other than 0 shows that the model follows its slot argument: the program is loaded into
  // generator 3 alone.
  LoadProgram(3);
  AcqTimings timings(acq, 3);
  AcqTimes t;
  timings.GetTimings(&t);
  EXPECT_NEAR(t[AcqTimes::Exposure], 0.02f, 1e-6);
  EXPECT_NEAR(t[AcqTimes::SecondExposure], 0.003f, 1e-6);
  EXPECT_NEAR(t[AcqTimes::AccumulateCycle], 0.05f, 1e-6);
  EXPECT_NEAR(t[AcqTimes::DelayCycle], 0.05f, 1e-6);
  // The program's 100 ms is multiplied by the two accumulations, whereas the 50 ms accumulate
  // cycle is not.
  EXPECT_NEAR(t[AcqTimes::KineticCycle], 2 * 0.1f, 1e-5);
  EXPECT_EQ(timings.GetDelayKeepCleans(), 1u);
}

TEST_F(Timing, EMCCDFastKineticsIsTimedAtTheFinerTickRate) {
  acq.bFalcor = true;
  acq.mode = 4;
  // A 12.34 ns crystal: one tick of exposure, counted 800000 times, is
  // 9.872 ms, which a 10 microsecond step would round to 9.88 ms.
  LoadProgram(3, 12.34f);
  AcqTimings fk(acq, 3);
  // Read before GetTimings, because the finer rate applies just during the calculation. The
  // comparison below checks that the shared rate is back to its old value afterwards.
  const double rate = AcqTimings::GetTickRate();
  AcqTimes k;
  fk.GetTimings(&k);
  EXPECT_NEAR(k[AcqTimes::FastKineticsExposure], 0.009872, 2e-8);
  EXPECT_EQ(AcqTimings::GetTickRate(), rate);
  // No keep-clean in the program: a whole second stands in.
  EXPECT_EQ(fk.GetKeepCleanTime(), 1.0f);
}

TEST_F(Timing, KeepCleansFillTheRequestedDelay) {
  acq.delay = 1.0f;
  AcqTimings timings(acq, 0);
  const float k = timings.GetKeepCleanTime();
  AcqTimes t;
  timings.GetTimings(&t);
  // The gap is what the delay cycle adds to the minimum cycle. The count is gap / k + 1 cut to a
  // whole number: a gap of 2.5 keep-cleans gives 3, and so does one of exactly 2.
  const float gap = t[AcqTimes::DelayCycle] - timings.GetMinimumCycleTime(false);
  EXPECT_EQ(timings.GetDelayKeepCleans(), static_cast<unsigned>(gap / k + 1));
  EXPECT_GE(t[AcqTimes::DelayCycle], 1.0f - 1e-6f);
}

TEST_F(Timing, AccumulateOverridesAnswerWhetherTheCycleIsLongEnough) {
  AcqTimings timings(acq, 0);
  // Taken once before the overrides, so that each later check uses the same reference.
  const float minimum = timings.GetMinimumCycleTime(true);
  // Half the minimum is answered with 0, twice the minimum with 1; the later call replaces the
  // earlier request, as the accumulate cycle below shows.
  EXPECT_EQ(timings.SetAccumulateCycleTime(minimum / 2), 0u);
  EXPECT_EQ(timings.SetAccumulateCycleTime(minimum * 2), 1u);
  EXPECT_EQ(timings.SetNumberAccumulates(0), 1u);  // counted as one
  AcqTimes t;
  timings.GetTimings(&t);
  EXPECT_GE(t[AcqTimes::AccumulateCycle], minimum * 2 - 1e-6f);
  // One accumulation: the kinetic cycle is the minimum cycle, no accumulate in it.
  EXPECT_NEAR(t[AcqTimes::KineticCycle], AcqTimings::RoundToMillisecond(minimum), 1e-6);
}

TEST_F(Timing, FrameTransferTickCountsFollowTheExposure) {
  acq.mode = 6;
  acq.exposure_time = 0.05f;
  AcqTimings timings(acq, 0);
  AcqTimes t;
  timings.GetTimings(&t);
  const float read = timings.GetReadTime();
  // Each term becomes ticks before the subtraction, while FTExposureTime rounds the difference
  // once, so the two forms are not interchangeable. An exposure of 60 ticks less a read of 54.8
  // gives 60 - 55 = 5 the first way and 5.2 rounded up to 6 the second. The exposure is the one
  // answered by GetTimings, not the 0.05 s requested.
  EXPECT_EQ(timings.GetFTExtraTime(),
            AcqTimings::ToMillisecond(t[AcqTimes::Exposure]) -
                AcqTimings::ToMillisecond(read - timings.GetFirstDumpTime()));
  EXPECT_EQ(timings.FTExposureTime(), AcqTimings::ToMillisecond(t[AcqTimes::Exposure] - timings.GetFirstRowTime() +
                                                                timings.GetFirstDumpTime()));
  EXPECT_GT(timings.FTExposureTime(), 0);
}

namespace {

// Everything a model answers from its own state: a setter must leave the
// model as if it had been built over settings holding the new value.
struct Figures {
  AcqTimes times;
  float minimumExposure, minimumShutter, minimumCycle, keepClean, externalDump, cleanRegister, firstDump, firstRow;
};

// GetTimings runs before the single getters. Both models of a comparison pass through here, so
// they are queried in the same order.
Figures FiguresOf(AcqTimings& timings) {
  Figures f;
  timings.GetTimings(&f.times);
  f.minimumExposure = timings.GetMinCalculatedExposureTime();
  f.minimumShutter = timings.GetMinimumShutterTime();
  f.minimumCycle = timings.GetMinimumCycleTime(true);
  f.keepClean = timings.GetKeepCleanTime();
  f.externalDump = timings.GetExternalDumpTime();
  f.cleanRegister = timings.GetCleanRegisterTime();
  f.firstDump = timings.GetFirstDumpTime();
  f.firstRow = timings.GetFirstRowTime();
  return f;
}

// The loop compares entries 0 to 7 of the answer record. EXPECT_FLOAT_EQ allows a few units in the
// last place, so the setter path may differ from a rebuild by float rounding.
void ExpectSameFigures(const Figures& a, const Figures& b) {
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(a.times[i], b.times[i]) << "answer record index " << i;
  EXPECT_FLOAT_EQ(a.minimumExposure, b.minimumExposure);
  EXPECT_FLOAT_EQ(a.minimumShutter, b.minimumShutter);
  EXPECT_FLOAT_EQ(a.minimumCycle, b.minimumCycle);
  EXPECT_FLOAT_EQ(a.keepClean, b.keepClean);
  EXPECT_FLOAT_EQ(a.externalDump, b.externalDump);
  EXPECT_FLOAT_EQ(a.cleanRegister, b.cleanRegister);
  EXPECT_FLOAT_EQ(a.firstDump, b.firstDump);
  EXPECT_FLOAT_EQ(a.firstRow, b.firstRow);
}

}  // namespace

// Each setter against a model built over settings that already hold the new
// value. Another model is built between the two, so a setter that re-timed
// whatever pattern the process-wide buffer last held would be caught.
TEST_F(Timing, SettersLeaveTheModelAsIfBuiltOverTheNewSettings) {
  // Static storage lets the lambdas below use the tracks without capturing them; a capturing
  // lambda could not become a plain function pointer. The tracks differ in rows, width and
  // binning.
  static const TSubImage kTracks[2] = {{1, 20, 512, 11, 1, 1}, {1, 70, 256, 41, 2, 2}};
  struct Case {
    const char* what;
    // Each row states one change twice: settings writes it to the record, setter passes it to the
    // model. A new row must keep the two in step, or the comparison fails.
    void (*settings)(AcqData&);
    void (*setter)(AcqTimings&);
  } const cases[] = {
      {"exposure", [](AcqData& a) { a.exposure_time = 0.25f; }, [](AcqTimings& t) { t.SetExposureTime(0.25f); }},
      {"delay", [](AcqData& a) { a.delay = 1.5f; }, [](AcqTimings& t) { t.SetDelay(1.5f); }},
      {"kinetic cycle", [](AcqData& a) { a.kinetic_cycle_time = 2.0f; },
       [](AcqTimings& t) { t.SetKineticCycleTime(2.0f); }},
      {"external trigger", [](AcqData& a) { a.trigger_source = 1; }, [](AcqTimings& t) { t.SetTriggerSource(1); }},
      {"frame transfer", [](AcqData& a) { a.mode = 6; }, [](AcqTimings& t) { t.SetAcquisitionMode(6); }},
      {"full vertical binning reads the EM register too", [](AcqData& a) { a.readout_mode = 0; },
       [](AcqTimings& t) { t.SetReadoutMode(0); }},
      {"fast kinetics shift, rows and exposure",
       [](AcqData& a) {
         a.FKVerticalShift = 2e-5f;
         a.FKRows = 30;
         a.FKExposureTime = 0.0002f;
       },
       [](AcqTimings& t) {
         t.SetFKVerticalShift(2e-5f);
         t.SetFKRows(30);
         t.SetFKExposure(0.0002f);
         // Has no counterpart in the settings above, so the row also expects the track count to
         // leave the compared figures alone.
         t.SetFKTracks(3);
       }},
      {"pixel readout time",
       [](AcqData& a) { a.dummy_h_shift_speed = a.data_h_shift_speed = 3e-6f; },
       [](AcqTimings& t) { EXPECT_EQ(t.SetPixelReadoutTime(3e-6f), 1u); }},
      {"pixel readout time keeps the fast binned shift",
       [](AcqData& a) { a.dummy_h_shift_speed = a.data_h_shift_speed = 3e-6f; },
       [](AcqTimings& t) { t.SetPixelReadoutTime(3e-6f); }},
      {"vertical shift", [](AcqData& a) { a.dummy_v_shift_speed = a.data_v_shift_speed = 4e-5f; },
       [](AcqTimings& t) { EXPECT_EQ(t.SetVerticalPixelShift(4e-5f), 1u); }},
      {"keep-clean mode 1 under external trigger",
       [](AcqData& a) {
         a.trigger_source = 1;
         a.DumpMode = 1;
       },
       [](AcqTimings& t) {
         t.SetTriggerSource(1);
         EXPECT_EQ(t.SetKeepCleanMode(1), 1u);
       }},
      {"register mode 1", [](AcqData& a) { a.RegisterMode = 1; },
       [](AcqTimings& t) { EXPECT_EQ(t.SetRegisterMode(1), 1u); }},
      {"two tracks",
       [](AcqData& a) {
         a.readout_mode = 2;
         a.no_subimages = 2;
         // Fits because the loop below gives each record room for two sub-images.
         std::copy(kTracks, kTracks + 2, a.sub_images);
       },
       [](AcqTimings& t) {
         t.SetReadoutMode(2);
         EXPECT_EQ(t.SetReadPattern(2, kTracks), 1u);
       }},
      {"gate times change no figure", [](AcqData&) {}, [](AcqTimings& t) { t.SetGater(1e-7f, 2e-7f, 0.0f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Hides the fixture's record, so that each case starts from fresh settings.
    AcqData acq;
    Configure(acq);
    delete[] acq.sub_images;
    acq.sub_images = new TSubImage[2]{{1, 100, 512, 1, 1, 1}, {}};
    // Differs from both the 1e-6 s shift time of Configure and the 3e-6 s of the readout cases, so
    // using the wrong speed changes the figures.
    acq.mBinHShiftSpeed = 5e-7f;
    acq.mEMCCDRegisterSize = 16;  // left of the sensor outside image mode
    // The flag follows the wording of the case name. Renaming the fast binned case would switch
    // fast binning off for it.
    acq.mbFastBinning = std::strstr(c.what, "fast binned") != nullptr;
    AcqTimings changed(acq, 0);
    {
      AcqData other;  // another slot's model refills the pattern buffer
      other.no_horizontal_pixels = 64;
      other.no_vertical_pixels = 100;
      other.no_subimages = 1;
      other.sub_images = new TSubImage[1]{{1, 50, 64, 40, 1, 1}};
      AcqTimings another(other, 1);
    }
    // The order carries the test: the setter acts and its figures are taken while the record still
    // holds the old values, so they cannot come from the record. The record is changed afterwards,
    // and the rebuilt model reads it.
    c.setter(changed);
    const Figures afterSetter = FiguresOf(changed);
    c.settings(acq);
    AcqTimings rebuilt(acq, 0);
    ExpectSameFigures(afterSetter, FiguresOf(rebuilt));
  }
}

TEST_F(Timing, SettersAnswerWhetherTheValueIsAcceptedAndRefuseNonsense) {
  // Comparisons with NaN are false, so a check of the form value < minimum would let it through.
  // The NaN cases require a refusal.
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    unsigned (*setter)(AcqTimings&);
    unsigned accepted;
  } const cases[] = {
      {"exposure below the minimum", [](AcqTimings& t) { return t.SetExposureTime(t.GetMinimumExposureTime() / 2); },
       0},
      {"exposure at the minimum", [](AcqTimings& t) { return t.SetExposureTime(t.GetMinimumExposureTime()); }, 1},
      {"exposure NaN", [](AcqTimings& t) { return t.SetExposureTime(kNaN); }, 0},
      {"external trigger: exposure against the shutter time, not the shorter minimum exposure",
       [](AcqTimings& t) {
         t.SetReadoutMode(0);
         t.SetTriggerSource(1);
         // Confirms that 0.8 ms is above the minimum exposure, so that the refusal must come from
         // the longer shutter time.
         EXPECT_LT(t.GetMinimumExposureTime(), 0.0008f);
         return t.SetExposureTime(0.0008f);
       },
       0},
      {"delay below the minimum cycle",
       [](AcqTimings& t) { return t.SetDelay(t.GetMinimumCycleTime(true) * 0.9f); }, 0},
      {"delay of the minimum cycle", [](AcqTimings& t) { return t.SetDelay(t.GetMinimumCycleTime(true)); }, 1},
      {"kinetic cycle shorter than the accumulations",
       [](AcqTimings& t) {
         t.SetNumberAccumulates(3);
         t.SetAccumulateCycleTime(1.0f);
         return t.SetKineticCycleTime(1.5f);
       },
       0},
      {"kinetic cycle covering the accumulations",
       [](AcqTimings& t) {
         // Accepted although 2.5 s is less than 3 x 1 s: the last accumulation does not count as a
         // full accumulate cycle. The 1.5 s of the previous case is too short even so.
         t.SetNumberAccumulates(3);
         t.SetAccumulateCycleTime(1.0f);
         return t.SetKineticCycleTime(2.5f);
       },
       1},
      {"keep-clean mode 3", [](AcqTimings& t) { return t.SetKeepCleanMode(3); }, 0},
      {"keep-clean mode -1", [](AcqTimings& t) { return t.SetKeepCleanMode(-1); }, 0},
      {"keep-clean mode 2", [](AcqTimings& t) { return t.SetKeepCleanMode(2); }, 1},
      {"register mode 3", [](AcqTimings& t) { return t.SetRegisterMode(3); }, 0},
      {"register mode 0", [](AcqTimings& t) { return t.SetRegisterMode(0); }, 1},
      {"negative pixel readout time", [](AcqTimings& t) { return t.SetPixelReadoutTime(-1e-6f); }, 0},
      {"NaN vertical shift", [](AcqTimings& t) { return t.SetVerticalPixelShift(kNaN); }, 0},
      {"no sub-image list", [](AcqTimings& t) { return t.SetReadPattern(1, nullptr); }, 0},
      {"negative sub-image count", [](AcqTimings& t) { return t.SetReadPattern(-1, nullptr); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AcqTimings timings(acq, 0);
    const float read = timings.GetReadTime();
    const AcqTimes before = Times();
    EXPECT_EQ(c.setter(timings), c.accepted);
    // Which extra checks a case gets depends on words in its name, here and in the next condition,
    // so a reworded name can drop a check without failing.
    if (c.accepted == 0 && std::strstr(c.what, "mode") != nullptr) {
      AcqTimes after;
      timings.GetTimings(&after);
      for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(after[i], before[i]);  // a refused mode changes nothing
    }
    if (std::strstr(c.what, "sub-image") != nullptr || std::strstr(c.what, "readout") != nullptr ||
        std::strstr(c.what, "shift") != nullptr) {
      EXPECT_FLOAT_EQ(timings.GetReadTime(), read);  // the pattern and its timing stay
    }
  }

  // The generator's minimum exposure rules in the EMCCD family.
  acq.bFalcor = true;
  LoadProgram(0);  // a fixed 20 ms exposure loop
  AcqTimings emccd(acq, 0);
  // The generator's minimum is the 20 ms loop of the loaded program: 10 ms is refused and exactly
  // 20 ms is accepted.
  EXPECT_EQ(emccd.SetExposureTime(0.01f), 0u);
  EXPECT_EQ(emccd.SetExposureTime(0.02f), 1u);
}

TEST_F(Timing, ReadPatternTooLargeIsRefusedAndTimedAsNothing) {
  std::vector<TSubImage> tracks(10000);
  for (int i = 0; i < 10000; ++i) tracks[i] = {1, 2 * i + 1, 512, 2 * i + 1, 1, 1};
  acq.no_vertical_pixels = 20000;
  acq.readout_mode = 2;
  AcqTimings timings(acq, 0);
  // Unlike a null list, which leaves the old pattern and its timing in place, an oversized list
  // costs the model its pattern: the read time drops to 0 until a list that fits is set, here the
  // first two tracks.
  EXPECT_EQ(timings.SetReadPattern(10000, tracks.data()), 0u);
  EXPECT_FALSE(timings.IsReadPatternValid());
  EXPECT_EQ(timings.GetReadTime(), 0.0f);
  EXPECT_EQ(timings.SetReadPattern(2, tracks.data()), 1u);
  EXPECT_TRUE(timings.IsReadPatternValid());
  EXPECT_GT(timings.GetReadTime(), 0.0f);
}

// inttobin clamps instead of wrapping: 300 in 8 digits becomes eight ones and a negative number
// becomes zeros. It accepts 1 to 32 digits and answers the number of characters written, or -1.
TEST(LoopProgramText, BinaryDigitsAndInstructionLines) {
  struct Case {
    const char* what;
    // LP1 puts the low eight address bits first and bit 8 into bit 0 of the flags: 0x1A5 gives
    // 10100101, and flags 4 become 5. The count follows low byte first, so 0x0302 reads 00000010
    // 00000011. LP2 uses the top bit of its first byte as end mark, so 5 becomes 10000101 and
    // addresses stop at 127.
    int (*format)(char*, std::size_t);
    // The size the function is told, which may be less than the real 64-byte buffer. Eight digits
    // need nine bytes with the terminator, so 8 is refused.
    std::size_t size;
    int result;
    const char* text;  // untouched buffer ("#") when refused
  } const cases[] = {
      {"digits", [](char* o, std::size_t n) { return inttobin(5, 8, o, n); }, 64, 8, "00000101"},
      {"negative as zeros", [](char* o, std::size_t n) { return inttobin(-3, 4, o, n); }, 64, 4, "0000"},
      {"too large as ones", [](char* o, std::size_t n) { return inttobin(300, 8, o, n); }, 64, 8, "11111111"},
      {"32 digits", [](char* o, std::size_t n) { return inttobin(0x80000001L, 32, o, n); }, 64, 32,
       "10000000000000000000000000000001"},
      {"no digits", [](char* o, std::size_t n) { return inttobin(1, 0, o, n); }, 64, -1, "#"},
      {"33 digits", [](char* o, std::size_t n) { return inttobin(1, 33, o, n); }, 64, -1, "#"},
      {"no room for the zero", [](char* o, std::size_t n) { return inttobin(1, 8, o, n); }, 8, -1, "#"},
      {"loop block 1, address bit 8 in the flags",
       [](char* o, std::size_t n) { return LP1(0x1A5, 4, 0x0302, o, n); }, 64, 35,
       "10100101 00000101 00000010 00000011"},
      {"loop block 1 address 512", [](char* o, std::size_t n) { return LP1(512, 0, 0, o, n); }, 64, -1, "#"},
      {"loop block 1 flags bit 0 taken", [](char* o, std::size_t n) { return LP1(1, 1, 0, o, n); }, 64, -1, "#"},
      {"higher block, end marked", [](char* o, std::size_t n) { return LP2(5, true, 2, 0x1FF, o, n); }, 64, 35,
       "10000101 00000010 11111111 00000001"},
      {"higher block address 128", [](char* o, std::size_t n) { return LP2(128, false, 0, 0, o, n); }, 64, -1, "#"},
      {"count above 16 bits", [](char* o, std::size_t n) { return LP2(1, false, 0, 0x10000, o, n); }, 64, -1, "#"},
      {"no room for the line", [](char* o, std::size_t n) { return LP2(1, false, 0, 0, o, n); }, 35, -1, "#"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char out[64] = "#";
    EXPECT_EQ(c.format(out, c.size), c.result);
    EXPECT_STREQ(out, c.text);
  }
  // Four groups of eight digits and three spaces make 35 characters without the terminator, which
  // is why a size of 35 is refused above.
  EXPECT_EQ(kLoopProgramLineLength, 35u);
}
