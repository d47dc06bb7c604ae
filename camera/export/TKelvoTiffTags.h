// Version bookkeeping of the private information tags of the TIFF files:
// how many directory entries each version of the tag set added. The first
// row also counts the standard entries of every image directory.
#ifndef KELVO_EXPORT_TKELVOTIFFTAGS_H
#define KELVO_EXPORT_TKELVOTIFFTAGS_H

#include <vector>

class TKelvoTiffTags {
public:
  static constexpr int NUMBER_MIN_TAGS = 15;
  static constexpr int NUMBER_KELVO_TAGS_VERSION_1 = 87;
  static constexpr int NUMBER_KELVO_TAGS_VERSION_2 = 15;
  static constexpr int NUMBER_KELVO_TAGS_VERSION_3 = 1;
  static constexpr int NUMBER_KELVO_TAGS_VERSION_4 = 23;
  static constexpr int NUMBER_KELVO_TAGS_VERSION_5 = 1;
  static constexpr int NUMBER_KELVO_TAGS_VERSION_6 = 4;
  static constexpr int NUMBER_KELVO_TAGS_VERSION_7 = 1;
  static constexpr int NUMBER_KELVO_TAGS_VERSION_8 = 1;
  static constexpr int NUMBER_KELVO_TAGS_VERSION_9 = 1;
  static constexpr int NUMBER_KELVO_TAGS_VERSION_10 = 5;
  static constexpr int NUMBER_KELVO_TAGS_VERSION_11 = 1;
  static constexpr int NUMBER_KELVO_TAGS_VERSION_12 = 1;
  static constexpr int NUMBER_KELVO_TAGS_VERSION_13 = 1;
  static constexpr int NUMBER_KELVO_TAGS_VERSION_14 = 1;
  static constexpr int NUMBER_KELVO_TAGS_VERSION_15 = 2;
  static constexpr int NUMBER_KELVO_TAGS_VERSION_16 = 4;

  TKelvoTiffTags();
  ~TKelvoTiffTags() = default;

  // The tag-set version: the number of rows of the count table.
  int GetVersion() const { return static_cast<int>(mCounts.size()); }
  int GetMinimumNumberOfTags() const { return NUMBER_MIN_TAGS; }
  int GetTotalNumberOfTags() const { return GetTotalNumTagsUpToVersion(GetVersion()); }
  // Sum of the first n rows; rows past the table add nothing.
  int GetTotalNumTagsUpToVersion(int n) const;

private:
  std::vector<int> mCounts;
};

#endif
