/*
 * Keeps one count per tag-set version in a table whose length is itself the version number, which
 * the export writes into its files. Adding a row therefore also raises the version.
 */
#include "TKelvoTiffTags.h"

TKelvoTiffTags::TKelvoTiffTags()
    : mCounts{NUMBER_MIN_TAGS + NUMBER_KELVO_TAGS_VERSION_1,
              NUMBER_KELVO_TAGS_VERSION_2,
              NUMBER_KELVO_TAGS_VERSION_3,
              NUMBER_KELVO_TAGS_VERSION_4,
              NUMBER_KELVO_TAGS_VERSION_5,
              NUMBER_KELVO_TAGS_VERSION_6,
              NUMBER_KELVO_TAGS_VERSION_7,
              NUMBER_KELVO_TAGS_VERSION_8,
              NUMBER_KELVO_TAGS_VERSION_9,
              NUMBER_KELVO_TAGS_VERSION_10,
              NUMBER_KELVO_TAGS_VERSION_11,
              NUMBER_KELVO_TAGS_VERSION_12,
              NUMBER_KELVO_TAGS_VERSION_13,
              NUMBER_KELVO_TAGS_VERSION_14,
              NUMBER_KELVO_TAGS_VERSION_15,
              NUMBER_KELVO_TAGS_VERSION_16} {}

// For n = 2 the sum is 102 + 15 = 117, and for all 16 rows 164; zero or a negative n gives 0.
int TKelvoTiffTags::GetTotalNumTagsUpToVersion(int n) const {
  int total = 0;
  for (int row = 0; row < n && row < GetVersion(); ++row) total += mCounts[static_cast<std::size_t>(row)];
  return total;
}
