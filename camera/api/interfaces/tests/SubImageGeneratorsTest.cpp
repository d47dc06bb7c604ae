/*
 * Checks the sub-image builders against lists worked out by hand, without a camera. One table runs
 * each builder and compares whole records, including the settings that must give no list. A second
 * test holds NumberOfSubImages to the multi-track builder, because callers need the count to know
 * how many records they were given.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SubImageGenerators.h"

namespace {

using Records = std::vector<TSubImage>;

// Takes over the builder's array and frees it on return, after copying the records out. A null
// list becomes an empty one, which is how the table expresses "no list". count must not exceed the
// records built, since the array's length cannot be checked here.
Records Take(TSubImage* records, int count) {
  std::unique_ptr<TSubImage[]> owned(records);
  if (records == nullptr) return {};
  return Records(records, records + count);
}

// Region in the order left, top, right, bottom.
TKelvoRect Region(int left, int top, int right, int bottom) {
  // Set by name, so the result does not depend on the order of the members in TKelvoRect.
  TKelvoRect r;
  r.left = left;
  r.top = top;
  r.right = right;
  r.bottom = bottom;
  return r;
}

// The builder has already run when a case is formed, so got holds a copy and nothing is left to
// free.
struct Case {
  const char* what;
  Records got;
  Records expected;
};

// Each expected record reads left, top, right, bottom, vertical binning, horizontal binning. In
// the first case the gap of 23 puts the second track's bottom at 21 + 23 + 1 = 45.
TEST(SubImageGeneratorsTest, ListsOfTheReadModes) {
  const TKelvoRect rows100 = Region(1, 100, 1024, 1);
  const Case cases[] = {
      // spare 70, gap 23, remainder 1: the first track starts 11 rows up.
      {"multi-track on 100 rows", Take(GenerateSubImagesFr(1, 10, 3, 0, rows100, 1, 0, 0, 0, 0), 3),
       {{1, 21, 1024, 12, 10, 1}, {1, 54, 1024, 45, 10, 1}, {1, 87, 1024, 78, 10, 1}}},
      {"multi-track offset and binning cut", Take(GenerateSubImagesFr(1, 10, 3, 2, rows100, 3, 0, 0, 0, 0), 3),
       {{1, 23, 1023, 14, 10, 3}, {1, 56, 1023, 47, 10, 3}, {1, 89, 1023, 80, 10, 3}}},
      {"tracks that touch merge", Take(GenerateSubImagesFr(1, 25, 4, 0, rows100, 1, 0, 0, 0, 0), 1),
       {{1, 100, 1024, 1, 25, 1}}},
      {"gap 0 with a remainder", Take(GenerateSubImagesFr(1, 33, 3, 0, rows100, 1, 0, 0, 0, 0), 1),
       {{1, 99, 1024, 1, 33, 1}}},
      {"single track of even height", Take(GenerateSubImagesFr(3, 10, 1, 50, rows100, 1, 0, 0, 0, 0), 1),
       {{1, 55, 1024, 46, 10, 1}}},
      {"single track of odd height", Take(GenerateSubImagesFr(3, 11, 1, 50, rows100, 1, 0, 0, 0, 0), 1),
       {{1, 55, 1024, 45, 11, 1}}},
      {"image with an end before its start", Take(GenerateSubImagesFr(4, 1, 1, 0, rows100, 1, 10, 5, 1, 50), 1),
       {{1, 100, 1024, 1, 1, 1}}},
      {"image vbin 3 over 1000 rows",
       Take(GenerateSubImagesFr(4, 3, 1, 0, Region(1, 1000, 64, 1), 1, 1, 64, 1, 1000), 1),
       {{1, 999, 64, 1, 3, 1}}},
      {"FVB cut to the binning", Take(GenerateSubImagesFr(0, 0, 1, 0, Region(1, 100, 1024, 1), 3, 1, 1024, 1, 100), 1),
       {{1, 100, 1023, 1, 100, 3}}},
      {"FVB of columns 101 to 200", Take(GenerateSubImagesFr(0, 0, 1, 0, Region(101, 100, 200, 1), 3, 0, 0, 0, 0), 1),
       {{101, 100, 199, 1, 100, 3}}},
      {"fast kinetics mode 0 bins the frame", Take(GenerateFKSubImages(0, 20, 3, 5, rows100, 2, 4), 1),
       {{1, 25, 1024, 6, 20, 2}}},
      {"fast kinetics mode 4 keeps vbin", Take(GenerateFKSubImages(4, 20, 3, 5, rows100, 2, 4), 1),
       {{1, 25, 1024, 6, 4, 2}}},
      {"fast kinetics mode 1 has no list", Take(GenerateFKSubImages(1, 20, 3, 0, rows100, 1, 1), 1), {}},
      {"multi-track scan with a gap", Take(GenerateSISubImages(4, 3, 2, 1, 2, 10, 5, 60), 3),
       {{5, 14, 60, 11, 2, 1}, {5, 20, 60, 17, 2, 1}, {5, 26, 60, 23, 2, 1}}},
      {"random track has no generator", Take(GenerateSubImagesFr(2, 10, 1, 0, rows100, 1, 0, 0, 0, 0), 1), {}},
      {"complex image has no generator", Take(GenerateSubImagesFr(5, 10, 1, 0, rows100, 1, 0, 0, 0, 0), 1), {}},
      // Values the setters never pass: no list, never a division by zero.
      {"multi-track without tracks", Take(GenerateSubImagesFr(1, 10, 0, 0, rows100, 1, 0, 0, 0, 0), 1), {}},
      {"multi-track with hbin 0", Take(GenerateSubImagesFr(1, 10, 3, 0, rows100, 0, 0, 0, 0, 0), 1), {}},
      {"FVB with hbin 0", Take(GenerateSubImagesFr(0, 0, 1, 0, rows100, 0, 0, 0, 0, 0), 1), {}},
      {"image with vbin 0", Take(GenerateSubImagesFr(4, 0, 1, 0, rows100, 1, 0, 0, 0, 0), 1), {}},
      {"scan without tracks", Take(GenerateSISubImages(4, 0, 1, 1, 2, 10, 5, 60), 0), {}},
  };
  // The case's text is the only clue to which row failed, so it should stay distinct for each.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(SubImageGeneratorsTest, NumberOfSubImagesMatchesTheMultiTrackList) {
  const TKelvoRect rows100 = Region(1, 100, 1024, 1);
  const struct {
    // The pairs sit on both sides of the merge: 50 tracks of 1 row leave 50 spare rows, a gap of 1
    // and 50 records, while 100 tracks leave none and merge into 1. Track counts of 0 and -2 must
    // give 0.
    int height, tracks, expected;
  } cases[] = {{10, 3, 3}, {25, 4, 1}, {33, 3, 1}, {10, 1, 1}, {1, 50, 50}, {1, 100, 1}, {1, 49, 49}, {10, 0, 0}, {10, -2, 0}};
  for (const auto& c : cases) {
    const int n = NumberOfSubImages(c.height, c.tracks, rows100);
    EXPECT_EQ(n, c.expected) << c.height << "x" << c.tracks;
    TSubImage* list = GenerateSubImagesFr(1, c.height, c.tracks, 0, rows100, 1, 0, 0, 0, 0);
    // Compares only whether a list exists with whether the count is positive; the array's length
    // cannot be read back.
    EXPECT_EQ(list != nullptr, n > 0) << c.height << "x" << c.tracks;
    // Also reached with a null list, for which delete[] does nothing.
    delete[] list;
  }
}

}  // namespace
