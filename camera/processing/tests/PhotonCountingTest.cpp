/*
 * Checks what TPhotonCounting objects send on Upload, through the logs of a TRecordingI2C. Ids 15,
 * 17 and 18 write four threshold registers, skip them when nothing changed and read them back; id
 * 5 hands two thresholds to the transport on each upload instead. The last test needs no bus and
 * covers comparison and the configuration directory.
 */
#include <gtest/gtest.h>

#include <memory>

#include "PhotonCounting.h"
#include "RecordingI2C.h"

namespace {
// A threshold message is a register and two data bytes. Burst writes of another length, such as a
// lone register byte that sets up a read, are left out.
std::vector<TRecordingI2C::Bytes> ThresholdWrites(const TRecordingI2C& i2c) {
  std::vector<TRecordingI2C::Bytes> out;
  for (const auto& w : i2c.writes)
    if (w.size() == 3) out.push_back(w);
  return out;
}
}  // namespace

TEST(FalcorUltraPhotonCounting, UploadAfterInitialiseWritesDefaults) {
  TRecordingI2C i2c;
  std::unique_ptr<TPhotonCounting> pc(TPhotonCounting::CreateInstance(17, "/cfg/", &i2c));
  EXPECT_EQ(pc->Upload(), 0u);
  // Thresholds go low byte first: 0xE8, 0x03 is 0x03E8 = 1000. The other three default to 65535.
  EXPECT_EQ(ThresholdWrites(i2c), (std::vector<TRecordingI2C::Bytes>{
                                      {0x66, 0xE8, 0x03}, {0x67, 0xFF, 0xFF}, {0x68, 0xFF, 0xFF}, {0x69, 0xFF, 0xFF}}));
  EXPECT_EQ(i2c.singleWrites, (std::vector<TRecordingI2C::Bytes>{{0x70, 0x6A, 0x00}}));
  EXPECT_EQ(i2c.transport, (std::vector<std::vector<int32_t>>{{0, 0, 0}}));

  i2c.writes.clear();
  EXPECT_EQ(pc->Upload(), 0u);
  EXPECT_TRUE(i2c.writes.empty());

  pc->SetAvailability(true);
  pc->SetEnabled(true);
  i2c.singleWrites.clear();
  EXPECT_EQ(pc->Upload(), 0u);
  // The control value is 0x81 only now that the feature is both available and enabled; before it
  // was 0x00.
  EXPECT_EQ(i2c.singleWrites, (std::vector<TRecordingI2C::Bytes>{{0x70, 0x6A, 0x81}}));
}

// Two divisions use three thresholds, so the fourth register repeats the last one: 900 = 0x0384
// goes to 0x68 and 0x69.
TEST(FalcorUltraPhotonCounting, UnusedRegistersRepeatLastThreshold) {
  TRecordingI2C i2c;
  std::unique_ptr<TPhotonCounting> pc(TPhotonCounting::CreateInstance(15, nullptr, &i2c));
  pc->SetNumberPhotonCountingDivisions(2);
  pc->SetPhotonCountingDivisions(0, 100);
  pc->SetPhotonCountingDivisions(1, 500);
  pc->SetPhotonCountingDivisions(2, 900);
  // Four divisions are refused and the earlier count of two stays.
  pc->SetNumberPhotonCountingDivisions(4);
  EXPECT_EQ(pc->GetNumberPhotonCountingDivisions(), 2u);
  EXPECT_EQ(pc->Upload(), 0u);
  EXPECT_EQ(ThresholdWrites(i2c), (std::vector<TRecordingI2C::Bytes>{
                                      {0x66, 100, 0}, {0x67, 0xF4, 0x01}, {0x68, 0x84, 0x03}, {0x69, 0x84, 0x03}}));
}

TEST(FalcorUltraPhotonCounting, ReadBackMismatchOrFailedReadGivesOne) {
  for (int fault = 0; fault < 2; ++fault) {
    TRecordingI2C i2c;
    i2c.external = true;
    // The first pass returns altered bytes with a good status, the second correct bytes with an
    // error status, so both the comparison and the status must be checked.
    if (fault == 0) {
      i2c.corruptRead = 1;
    } else {
      i2c.failReads = true;
    }
    // Each pass needs a new object, because an upload that returned 1 is not repeated.
    std::unique_ptr<TPhotonCounting> pc(TPhotonCounting::CreateInstance(18, nullptr, &i2c));
    EXPECT_EQ(pc->Upload(), 1u) << fault;
    EXPECT_EQ(i2c.busChanges, (std::vector<bool>{false, true}));
    // The settings count as uploaded even so.
    i2c.writes.clear();
    EXPECT_EQ(pc->Upload(), 0u);
    EXPECT_TRUE(i2c.writes.empty());
  }
}

TEST(GenericPhotonCounting, HandsTwoThresholdsToTransportEveryTime) {
  TRecordingI2C i2c;
  std::unique_ptr<TPhotonCounting> pc(TPhotonCounting::CreateInstance(5, nullptr, &i2c));
  // This variant holds thresholds 0 and 1 only; index 2 is ignored and reads as 0.
  pc->SetPhotonCountingDivisions(2, 7);
  EXPECT_EQ(pc->GetPhotonCountingDivisions(2), 0);
  pc->SetPhotonCountingDivisions(1, 4000);
  pc->SetEnabled(true);
  EXPECT_EQ(pc->Upload(), 20002u);
  pc->SetAvailability(true);
  EXPECT_EQ(pc->Upload(), 20002u);
  // Enabled without being available still sends 0 as the first value. The lower threshold is the
  // default 1000.
  EXPECT_EQ(i2c.transport, (std::vector<std::vector<int32_t>>{{0, 1000, 4000}, {1, 1000, 4000}}));
  EXPECT_TRUE(i2c.writes.empty());
}

TEST(PhotonCounting, EqualityComparesUsedThresholds) {
  std::unique_ptr<TPhotonCounting> a(TPhotonCounting::CreateInstance(17, nullptr));
  std::unique_ptr<TPhotonCounting> b(TPhotonCounting::CreateInstance(17, nullptr));
  b->SetPhotonCountingDivisions(3, 12);
  // Threshold 3 is not in use with the default number of divisions, so changing it leaves the
  // objects equal.
  EXPECT_TRUE(*a == *b);
  b->SetPhotonCountingDivisions(0, 12);
  EXPECT_TRUE(*a != *b);
  EXPECT_FALSE(a->SetConfigDir(nullptr));
  EXPECT_TRUE(a->SetConfigDir(std::string(400, 'c').c_str()));
  // A path that is too long is cut to 254 characters, not refused.
  EXPECT_EQ(std::string(a->GetConfigDir()).size(), 254u);
}
