#include "RandomTrackRepeat.h"

#include <algorithm>

TRandomTrackRepeat::TRandomTrackRepeat(int height) : mRoom(std::max(height - 1, 0)) {}

int TRandomTrackRepeat::FindRepeatCount(const int* reads, const int* dumps, int* index, int n) {
  if (reads == nullptr || dumps == nullptr || index == nullptr) return 0;
  const int start = *index;
  if (start < 0 || start >= n) return 0;
  int passed = 0;
  while (*index + 1 < n && reads[*index + 1] == reads[start] && dumps[*index + 1] == dumps[start]) {
    ++*index;
    ++passed;
  }
  return passed;
}
