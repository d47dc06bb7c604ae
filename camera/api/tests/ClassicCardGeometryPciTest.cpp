// The random tracks through libkelvo.so of a PCI card's camera brought up
// with Initialize on the simulated card driver: a classic head of 1024 x 100
// pixels, whose touching tracks of equal height go to the card as one
// record, and a head of the engine-FPGA generation, which refuses them. The
// tracks held show in the track list the card takes at each preparation.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "EnginePciHead.h"
#include "LoadedPciFixture.h"
#include "kelvo.h"
#include "kelvostatus.h"

namespace {

// The card's instruction that takes the tracks to read: a word, then seven
// words a record.
constexpr uint32_t kTrackList = 9;
constexpr int kRandomTrack = 2;

#define CLASSIC_GEOMETRY_CALLS(X) X(SetReadMode) X(SetRandomTracks) X(PrepareAcquisition) X(GetDetector)

class ClassicCardGeometryPciTest : public LoadedPciTest {
 protected:
  KELVO_PCI_PROGRAM_CALLS(CLASSIC_GEOMETRY_CALLS)

  // The classic head brought up with a sensor of 1024 x 100 pixels.
  void UpClassic() {
    PlugCard();
    up = LoadAndBringUp(ClassicPciFolder("classic_geometry_pci", "Operation=4\nHead=DV437\nController=CC-010\n",
                                         "DV437", "CodeFile=full.out\nFormat=1024,100\n",
                                         {"pciifpga.rbf", "pciifpga_66.rbf"}));
    ASSERT_EQ(up, STATUS_SUCCESS) << Log();
    int width = 0, height = 0;
    ASSERT_EQ(GetDetector(&width, &height), STATUS_SUCCESS);
    ASSERT_EQ(width, 1024);
    ASSERT_EQ(height, 100);
  }
  // The track list the card takes at a preparation (empty: none taken).
  std::vector<uint32_t> TracksPrepared() {
    const std::size_t before = card->Executed().size();
    EXPECT_EQ(PrepareAcquisition(), STATUS_SUCCESS);
    const std::vector<pcisim::SimCard::Instruction> executed = card->Executed();
    std::vector<uint32_t> tracks;
    for (std::size_t i = before; i < executed.size(); ++i)
      if (executed[i].code == kTrackList) tracks = executed[i].data;
    return tracks;
  }
  static std::size_t Records(const std::vector<uint32_t>& list) { return list.empty() ? 0 : (list.size() - 1) / 7; }
};

TEST_F(ClassicCardGeometryPciTest, ClassicHeadMergesTouchingTracksOfEqualHeight) {
  ASSERT_NO_FATAL_FAILURE(UpClassic());
  ASSERT_EQ(SetReadMode(kRandomTrack), STATUS_SUCCESS);
  std::vector<int> one = {1, 5};
  ASSERT_EQ(SetRandomTracks(1, one.data()), STATUS_SUCCESS);
  const std::vector<uint32_t> before = TracksPrepared();
  ASSERT_EQ(Records(before), 1u);
  std::vector<int> touching = {1, 10, 11, 20};
  ASSERT_EQ(SetRandomTracks(2, touching.data()), STATUS_SUCCESS);
  const std::vector<uint32_t> merged = TracksPrepared();
  EXPECT_EQ(Records(merged), 1u) << "one record, two image rows";
  EXPECT_NE(merged, before) << "the new tracks reach the card at the next preparation";

  struct Case {
    const char* name;
    int number;
    std::vector<int> areas;
    unsigned int expected;
  } const cases[] = {
      {"touching, different heights", 2, {1, 10, 11, 25}, STATUS_PARAM2_INVALID},
      {"overlapping", 2, {5, 10, 8, 20}, STATUS_PARAM2_INVALID},
      {"descending", 2, {30, 40, 1, 10}, STATUS_PARAM2_INVALID},
      {"past the top", 1, {90, 101}, STATUS_PARAM2_INVALID},
      {"none", 0, {1, 2}, STATUS_PARAM1_INVALID},
      {"more than rows", 101, {1, 2}, STATUS_PARAM1_INVALID},
  };
  for (const Case& c : cases) {
    std::vector<int> areas = c.areas;
    EXPECT_EQ(SetRandomTracks(c.number, areas.data()), c.expected) << c.name;
    EXPECT_EQ(TracksPrepared(), merged) << c.name;
  }
  EXPECT_EQ(SetRandomTracks(2, nullptr), STATUS_PARAM2_INVALID);

  // A head of the engine-FPGA generation without the no-gaps function
  // refuses touching tracks.
  ASSERT_EQ(kelvo.ShutDown(), STATUS_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(MakeEngineHead(*card, 100));
  ASSERT_EQ(BringUp(EnginePciFolder("classic_geometry_engine")), STATUS_SUCCESS) << Log();
  EXPECT_EQ(SetRandomTracks(2, touching.data()), STATUS_PARAM2_INVALID);
}

}  // namespace
