// The AcqData members about readout speeds: the AD channels' speed tables
// and the merged horizontal speed list.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <string>
#include <vector>

#include "AcqData.h"
#include "CameraFileAccess.h"
#include "CountConvert.h"

namespace {

// The file name without directory and extension, split at '_' with empty
// parts skipped.
std::vector<std::string> NameParts(const char* codeFile) {
  // For example, "cfg/ad__2C.txt" gives "ad" and "2C". The directory goes first, so a dot in a
  // directory name can't be taken for the extension.
  std::vector<std::string> parts;
  if (codeFile == nullptr) return parts;
  std::string name = codeFile;
  std::string::size_type slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  std::string::size_type dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  std::string::size_type start = 0;
  while (start <= name.size()) {
    std::string::size_type end = name.find('_', start);
    if (end == std::string::npos) end = name.size();
    if (end > start) parts.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string Lower(std::string text) {
  // The cast is needed because std::tolower is undefined for negative char values other than EOF.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Holds at most four speeds. The set lambda in ChannelSpeeds copies its list without a bounds
// check, so a longer row needs a larger array here.
struct SpeedRow {
  int count;
  float speeds[4];
  int bits;
};

// Tells ChannelSpeeds to read the speeds from the pattern file instead of a fixed row, whether to
// include the "-HR" entries, and whether to sort the result.
enum class PatternRow { None, WithoutHR, WithoutHRSorted, WithHR, WithHRSorted };

}  // namespace

// Picks the speed list from the second part of the file name: its first character is the version,
// its second the letter, in either case. "x_4g.cod" gives version 4, letter G, hence 2.5 and 1 at
// 16 bits. The speeds array needs room for ADChannel::kMaxSpeeds entries, and at least four.
// Pattern rows also overwrite the member pattern lists, so this is more than a lookup.
void AcqData::ChannelSpeeds(const char* codeFile, int* count, float* speeds, int* bits) {
  if (count == nullptr || speeds == nullptr || bits == nullptr) return;
  *count = 4;
  *bits = 14;
  // Without a second name part these defaults select the single speed 5 at 14 bits.
  int version = 2;
  char letter = 'A';
  const std::vector<std::string> parts = NameParts(codeFile);
  if (parts.size() >= 2) {
    // Indexing is valid because NameParts drops empty parts.
    version = parts[1][0] - '0';
    letter = parts[1].size() > 1 ? parts[1][1] : '\0';
  }
  std::fill(speeds, speeds + 4, 0.0f);
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));

  SpeedRow row {0, {}, 14};
  PatternRow pattern = PatternRow::None;
  auto set = [&row](std::initializer_list<float> list, int b) {
    row.count = static_cast<int>(list.size());
    std::copy(list.begin(), list.end(), row.speeds);
    row.bits = b;
  };

  switch (version) {
    case 1:
      set({5}, 16);
      // Only B keeps the fixed row set above; the other letters select a pattern, and the row is
      // then ignored.
      if (letter == 'C')
        pattern = PatternRow::WithHRSorted;
      else if (letter == 'H' || letter == 'I' || letter == 'J')
        pattern = PatternRow::WithoutHR;
      else if (letter != 'B')
        pattern = PatternRow::WithoutHRSorted;
      break;
    case 2:
      switch (letter) {
        case 'A': case 'L': set({5}, 14); break;
        case 'B': set({10}, 14); break;
        case 'C': case 'D': set({5, 3, 1}, 14); break;
        case 'E': set({10, 5, 3, 1}, 14); break;
        case 'F': set({25, 18.75f, 12.5f, 6.25f}, 14); break;
        case 'H': set({12.5f}, 14); break;
        case 'J': set({35, 27, 13, 5}, 14); break;
        case 'K': set({54, 35, 27, 13}, 14); break;
        case 'M': set({1}, 16); break;
        case 'N': pattern = PatternRow::WithHRSorted; break;
        default: pattern = PatternRow::WithoutHR; break;
      }
      break;
    case 3:
      switch (letter) {
        case 'A': set({1}, 16); break;
        case 'B': set({5, 3, 1, 0.5f}, 16); break;
        case 'G': set({0.05f}, 16); break;
        case 'P': pattern = PatternRow::WithHR; break;
        default: pattern = PatternRow::WithoutHR; break;
      }
      break;
    case 4:
      switch (letter) {
        case 'A': case 'B': set({0.2f, 0.1f, 0.05f, 0.025f}, 18); break;
        case 'C': set({0.1f, 0.05f, 0.033f}, 16); break;
        case 'D': set({0.1f, 0.05f}, 16); break;
        case 'E': set({0.1f}, 16); break;
        case 'F': set({3}, 16); break;
        case 'G': set({2.5f, 1}, 16); break;
        case 'H': set({5, 3, 1, 0.05f}, 16); break;
        case 'I': set({0.2f, 0.1f}, 16); break;
        case 'K': case 'M': set({1.48f, 0.4f, 0.13f, 0.035f}, 16); break;
        case 'L': set({20, 10}, 14); break;
        case 'N': set({5, 3, 1, 0.1f}, 16); break;
        case 'P': pattern = PatternRow::WithHR; break;
        case 'X': set({5, 2.5f, 1, 0.05f}, 16); break;
        default: pattern = PatternRow::WithoutHR; break;
      }
      break;
    // An unknown version keeps the empty row: no speeds, 14 bits.
    default:
      break;
  }

  if (pattern == PatternRow::None) {
    *count = row.count;
    *bits = row.bits;
    // Slots past row.count keep the zeros written at the top.
    std::copy(row.speeds, row.speeds + row.count, speeds);
    return;
  }
  const bool withHR = pattern == PatternRow::WithHR || pattern == PatternRow::WithHRSorted;
  ReadSpeedsFromPatternFile(codeFile, count, speeds, bits, withHR);
  if (pattern == PatternRow::WithHRSorted || pattern == PatternRow::WithoutHRSorted) SortSpeeds(*count, speeds);
}

// Scans the file for headers in angle brackets that carry this code's speeds, and gathers
// inversion delays on the way. A name without a second part, or a file that can't be opened,
// yields no speeds and 14 bits.
void AcqData::ReadSpeedsFromPatternFile(const char* codeFile, int* count, float* speeds, int* bits,
                                        bool includeHR) {
  if (count == nullptr || speeds == nullptr || bits == nullptr) return;
  *count = 0;
  *bits = 14;
  const std::vector<std::string> parts = NameParts(codeFile);
  if (parts.size() < 2) return;

  TCameraFileAccess access(codeFile, mDetectorINI, nullptr);
  std::istream* stream = access.GetStream(true);
  if (stream == nullptr) return;

  // Part "1C" gives the key "hs-exp1c". Headers are lowered as well, so case doesn't matter, and
  // the speed is the number right after the key: "hs-exp1c2.5" yields 2.5.
  const std::string key = "hs-exp" + Lower(parts[1]);
  int patternCount = 0;
  int patternHRCount = 0;
  std::string line;
  while (std::getline(*stream, line)) {
    if (line.size() > 255) line.resize(255);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '/') continue;

    const std::string::size_type open = line.find('<');
    // Lines without an opening bracket, and those with "<\", are searched only for the
    // digitization depth, the number after the equals sign. If several lines give it, the last one
    // wins.
    if (open == std::string::npos || line.find("<\\") != std::string::npos) {
      std::string::size_type word = line.find("Digitization");
      if (word != std::string::npos) {
        std::string::size_type eq = line.find('=', word);
        if (eq != std::string::npos) *bits = std::atoi(line.c_str() + eq + 1);
      }
      continue;
    }

    const bool conventional = line.find("-HR") != std::string::npos;
    // Skips an HR header entirely, so without includeHR its inversion delays are not stored
    // either.
    if (conventional && !includeHR) continue;
    std::string::size_type close = line.find('>', open + 1);
    const std::string header =
        Lower(line.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1));

    std::string::size_type at = header.find(key);
    if (at != std::string::npos) {
      const float speed = std::strtof(header.c_str() + at + key.size(), nullptr);
      const float limit = conventional ? mMaxHRSpeed : mMaxLSSpeed;
      // A speed equal to the limit is kept. The limit depends on whether the header is an HR one.
      if (speed > limit) continue;
      // The caller's list mixes both kinds in file order, while the member lists keep them apart
      // for IsHSSpeedAvailable. Each list has its own capacity check, and speeds beyond it are
      // dropped.
      if (*count < ADChannel::kMaxSpeeds) speeds[(*count)++] = speed;
      if (conventional) {
        if (patternHRCount < kMaxPatternSpeeds) mPatternHRSpeeds[patternHRCount++] = speed;
      } else if (patternCount < kMaxPatternSpeeds) {
        mPatternSpeeds[patternCount++] = speed;
      }
      continue;
    }

    at = header.find("noid");
    if (at != std::string::npos) {
      const float speed = std::strtof(header.c_str() + at + 4, nullptr);
      std::string next;
      // The delay count stands on the line after the header, so that line is consumed here and
      // never examined as a header itself.
      if (!std::getline(*stream, next)) break;
      const int delayCount = std::atoi(next.c_str());
      (conventional ? mHRInversionDelays : mInversionDelays).StoreInversionDelayForSpeed(speed, delayCount);
    }
  }
}

// Ascending insertion by swaps: before each pass the first i entries are in order, and the pass
// works entry i into them. 5, 3, 1 becomes 3, 5, 1 and then 1, 3, 5.
void AcqData::SortSpeeds(int count, float* speeds) {
  if (speeds == nullptr) return;
  for (int i = 1; i < count; ++i)
    for (int k = 0; k < i; ++k)
      if (speeds[k] > speeds[i]) std::swap(speeds[k], speeds[i]);
}

void AcqData::initializeReadoutSpeeds() {
  number_readout_speeds = 0;
  std::fill(std::begin(readout_speed), std::end(readout_speed), 0.0f);
  std::fill(std::begin(readout_channel), std::end(readout_channel), 0);
}

void AcqData::arrangeSpeedsAscendingOrder() {
  for (int i = 1; i < number_readout_speeds; ++i) {
    for (int k = 0; k <= i; ++k) {
      if (readout_speed[k] > readout_speed[i]) {
        // Both arrays must move together, since readout_channel names the owner of the speed at
        // the same position.
        std::swap(readout_speed[k], readout_speed[i]);
        std::swap(readout_channel[k], readout_channel[i]);
      }
    }
  }
}

// Expects the ascending order, because the switches are indexed by position in the sorted list. It
// walks from the end so that closing a gap doesn't shift positions still to be tested against
// their switches.
void AcqData::removeDisabledSpeeds() {
  for (int pos = number_readout_speeds - 1; pos >= 0; --pos) {
    // Only the first positions have a switch; the rest count as enabled.
    if (pos >= kMaxEnabledFlags || mSpeedEnabled[pos]) continue;
    const int owner = readout_channel[pos];
    if (owner < 0 || owner >= kMaxChannels) continue;
    const int index = mADChannels[owner].GetSpeedIndex(readout_speed[pos]);
    // If the owner doesn't list the speed, the merged entry stays even though it is switched off.
    if (index < 0) continue;
    mADChannels[owner].RemoveSpeed(index);
    std::copy(readout_speed + pos + 1, readout_speed + number_readout_speeds, readout_speed + pos);
    std::copy(readout_channel + pos + 1, readout_channel + number_readout_speeds, readout_channel + pos);
    --number_readout_speeds;
    readout_speed[number_readout_speeds] = 0.0f;
    readout_channel[number_readout_speeds] = 0;
  }
}

// Merges the channels' speeds into one list in which each speed appears once, with one owning
// channel. Channel 0 at 14 bits with 5 and 3, and channel 1 at 16 bits with 3 and 1, give 1, 3 and
// 5; channel 1 owns 1 and 3, and channel 0 loses its 3. Sorting must come before the disabled
// speeds are removed.
void AcqData::GenerateReadoutSpeeds() {
  initializeReadoutSpeeds();
  const int channels = std::min(std::max(mNumChannels, 0), kMaxChannels);
  for (int c = 0; c < channels; ++c) {
    ADChannel& channel = mADChannels[c];
    int i = 0;
    while (i < std::min(channel.mNumSpeeds, ADChannel::kMaxSpeeds)) {
      const float s = channel.mDataHSSpeeds[i];
      // When the speed is not yet listed, j equals number_readout_speeds.
      const int j = static_cast<int>(std::find(readout_speed, readout_speed + number_readout_speeds, s) -
                                     readout_speed);
      if (j < number_readout_speeds) {
        ADChannel& owner = mADChannels[readout_channel[j]];
        // More bits take the speed over from the earlier channel. On equal or fewer bits, or a
        // repeat within the same channel, the current channel gives its entry up.
        if (&owner != &channel && channel.mBits > owner.mBits) {
          owner.RemoveSpeed(owner.GetSpeedIndex(s));
          readout_channel[j] = c;
          ++i;
        } else {
          // The lists moved down: the same position holds the next speed.
          channel.RemoveSpeed(i);
        }
      } else {
        // When the merged list is full the speed is left out of it but stays in the channel's own
        // list.
        if (number_readout_speeds < kMaxReadoutSpeeds) {
          readout_speed[number_readout_speeds] = s;
          readout_channel[number_readout_speeds] = c;
          ++number_readout_speeds;
        }
        ++i;
      }
    }
  }
  arrangeSpeedsAscendingOrder();
  removeDisabledSpeeds();
  // An invalid index falls back to the last entry, the fastest after sorting. An empty list makes
  // it -1, which is why the next line tests the count before indexing.
  if (readout_index < 0 || readout_index >= number_readout_speeds) readout_index = number_readout_speeds - 1;
  if (number_readout_speeds > 0 && readout_speed[readout_index] > 0.0f)
    data_h_shift_speed = 1e-6f / readout_speed[readout_index];
  dummy_h_shift_speed = data_h_shift_speed;
}

// Amplifier 1 is held to the lower of the HR and HS limits; any other index gets the LS limit.
float AcqData::speedLimit(int amplifier) const {
  if (mNumAmplifiers >= 1 && amplifier == 1) return std::min(mMaxHRSpeed, mMaxHSSpeed);
  return mMaxLSSpeed;
}

int AcqData::GetNumberHSSpeeds(int amplifier) const {
  const float limit = speedLimit(amplifier);
  const int n = std::min(std::max(number_readout_speeds, 0), kMaxReadoutSpeeds);
  return static_cast<int>(std::count_if(readout_speed, readout_speed + n, [limit](float s) { return s < limit; }));
}

// The index refers to the channel's own speed list, not the merged one. Most head models need only
// pass the amplifier's limit; for the model named below the speed must also be in the pattern list
// of the amplifier's type, matched exactly.
bool AcqData::IsHSSpeedAvailable(int channel, int amplifier, int index) const {
  if (channel < 0 || channel >= kMaxChannels || index < 0 || index >= ADChannel::kMaxSpeeds) return false;
  const float speed = mADChannels[channel].mDataHSSpeeds[index];
  if (speed > speedLimit(amplifier)) return false;
  if (std::strstr(mHeadModel, "Falcor Ultra") == nullptr) return true;
  int type = 0;
  getTypeAmplifier(amplifier, &type);
  const float* list = type != 0 ? mPatternHRSpeeds : mPatternSpeeds;
  return std::find(list, list + kMaxPatternSpeeds, speed) != list + kMaxPatternSpeeds;
}

// Applies only when bFalcor is set; otherwise every combination is accepted. The channel's speed
// list is rebuilt from its code file because the offset tables follow that order, not the order of
// the merged list.
bool AcqData::IsPreAmpGainAvailable(int channel, int amplifier, int speedIndex, int gain) {
  if (!bFalcor) return true;
  if (channel < 0 || channel >= kMaxChannels) return false;
  const ADChannel& ch = mADChannels[channel];
  float speeds[ADChannel::kMaxSpeeds] = {};
  int count = 0;
  int bits = 0;
  ChannelSpeeds(ch.mCodeFile, &count, speeds, &bits);

  if (gain < 0 || gain >= mNumberPreAmpGains) return false;
  // When the first two gains are equal, no gain is offered at all.
  if (mNumberPreAmpGains > 1 && mPreAmpGain[0] == mPreAmpGain[1]) return false;
  if (mEPROMVersion <= 4) return false;
  if (speedIndex < 0 || speedIndex >= kMaxReadoutSpeeds) return false;

  const int n = std::min(std::max(count, 0), ADChannel::kMaxSpeeds);
  // With the code file list 10, 5, 3, 1, a merged speed of 3 gives row 2. A speed the list lacks
  // gives p equal to n and is refused below.
  const int p = static_cast<int>(std::find(speeds, speeds + n, readout_speed[speedIndex]) - speeds);
  // The offset tables hold three gains by eight speeds.
  if (p >= n || p >= 8 || gain >= 3) return false;

  int type = 0;
  getTypeAmplifier(amplifier, &type);
  const int32_t normal = type != 0 ? ch.mHROffset[gain][p] : ch.mNormal[gain][p];
  const int32_t low = ch.mMin[gain][p];
  const int32_t high = ch.mMax[gain][p];
  const int32_t range = type != 0 ? ch.mHRRange[gain][p] : ch.mRange[gain][p];
  // A 0 or -1 in any of the offsets, or in the range below, rules the combination out.
  for (int32_t v : {normal, low, high})
    if (v == 0 || v == -1) return false;
  if (range == 0 || range == -1) return false;

  const bool convertOn = mCountConvert != nullptr && mCountConvert->GetAvailability() && mCountConvert->GetMode() != 0;
  // While count conversion is on, gain 0 is accepted only for amplifier type 1.
  return !convertOn || type == 1 || gain > 0;
}
