// The vocabulary of symbolic loop counts: a master file writes a repeat
// count as a number or as one of these names, which the section selection
// replaces by the value the acquisition settings give it. Names are compared
// whole and ignoring case; anything else stays as text.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "AcqData.h"
#include "KelvoPlatformEmulation.h"
#include "PatternGenerator.h"

namespace {

// A quotient whose divisor is 0 has no value; such a name reads 0.
long long LoopCountDiv(long long a, long long b) { return b != 0 ? a / b : 0; }

// Visits the blocks from the first loop block upwards, and in each by number starting at 1.
// SubstituteLoopCounts relies on this fixed order, because some names give a different value each
// time they are met. Null entries are skipped, and a null list visits nothing.
template <typename Visit>
void ForEachBlock(TLoopBlockList* loopBlocks, Visit visit) {
  if (loopBlocks == nullptr) return;
  for (int L = 0; L < loopBlocks->GetItemsInContainer(); ++L) {
    TLoopBlock* loopBlock = (*loopBlocks)[L];
    if (loopBlock == nullptr) continue;
    for (int b = 1; b <= loopBlock->GetNumberBlocks(); ++b)
      if (TBlock* block = loopBlock->GetBlockPtr(b)) visit(*block);
  }
}

// Appends the block's instruction lines again copies times, as far as the
// block holds them.
void RepeatInstructions(TBlock& block, int copies) {
  // The length is taken before anything is appended; otherwise the inner loop would run on into
  // its own copies. Three lines with copies = 2 end as nine, in the order 1 2 3 1 2 3 1 2 3.
  const int n = block.GetNumberInsts();
  for (int c = 0; c < copies; ++c)
    for (int i = 1; i <= n; ++i) {
      TLoopInst* inst = block.GetInstPtr(i);
      if (inst == nullptr) continue;
      TLoopInst* copy = new TLoopInst(*inst);
      // A negative result means the block did not take the copy, so it is still ours to delete.
      // Copies added earlier stay, and the instruction count already includes them.
      if (block.mItems.Add(copy) < 0) {
        delete copy;
        return;
      }
      // The count has to follow each added copy, since the walks over a block go by
      // GetNumberInsts.
      block.SetNumberInsts(block.GetNumberInsts() + 1);
    }
}

std::string UpperCase(const char* text) {
  std::string upper(text);
  // The cast matters: toupper is undefined for a negative char other than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

}  // namespace

// Collects the names whose value stays the same during one substitution; the names that depend on
// their position are left to LoopCountValue. The keys are in upper case, so lookups must convert
// the name the same way.
void TPatternGenerator::FixedLoopCountValues(AcqData& acq, NameValues& values) {
  // The settings are widened first, so that sums and products such as (A+B+C)*Z are worked out in
  // 64 bits.
  const long long A = mA, B = mB, C = mC, D = mD, E = mE, F = mF, G = mG, H = mH, R = mR, Z = mZ;
  // Without sub-images both pointers are null and the values taken from them read 0. Otherwise X1,
  // X2, Y1, X and Y come from the first sub-image, but Y2 from the last.
  const TSubImage* first = acq.no_subimages > 0 ? acq.sub_images : nullptr;
  const TSubImage* last = first != nullptr ? acq.sub_images + acq.no_subimages - 1 : nullptr;
  const long long X1 = first != nullptr ? first->left : 0;
  const long long X2 = first != nullptr ? first->right : 0;
  const long long Y1 = first != nullptr ? first->bottom : 0;
  // Both edges belong to the image: left 1 and right 1024 give 1024 columns, not 1023.
  const long long X = first != nullptr ? X2 - X1 + 1 : 0;
  const long long Y = first != nullptr ? static_cast<long long>(first->top) - first->bottom + 1 : 0;
  const long long Y2 = last != nullptr ? last->top : 0;
  const long long XBIN = mXBin, YBIN = mYBin, PIPE = mPipe;
  const long long FKRows = acq.FKRows, FKTracks = acq.FKTracks, FKVBin = acq.FKVBin, FKOffset = acq.FKOffset;
  const long long storage = mFKStorageMode;
  const long long dump = acq.DumpMode;
  const bool cropped = mFTCrop || mIsolatedCrop;
  const long long uncroppedX = acq.crop.GetOriginalCCDXSize();
  const long long cropType = mCropModeType;
  const TMultiTrackScan& scan = acq.mMultiTrackScan;

  struct Entry {
    const char* name;
    long long value;
  };
  // Names are looked up, not calculated: "B-1" works because it has an entry of its own, while
  // "B-2" has none and would stay as text. Divisions drop the remainder, so C = 1030 gives 257 for
  // "C/4" and 256 for "C/4-1". Values may be negative: B = 2 and PIPE = 4 make "B-PIPE" -2, which
  // WriteLoopBlocks later writes with a count field of 0.
  const Entry plain[] = {
      // Geometry.
      {"A", A},
      {"B", B},
      {"B-1", B - 1},
      {"C", C},
      {"C/4", C / 4},
      {"C/4-1", C / 4 - 1},
      {"D", D},
      {"E", E},
      {"F", F},
      {"F/2", F / 2},
      {"G", G},
      {"H", H},
      {"R", R},
      {"Z", Z},
      {"X1", X1},
      {"X2", X2},
      {"Y1", Y1},
      {"Y1-1", Y1 - 1},
      {"Y2", Y2},
      {"X", X},
      {"Y", Y},
      {"R-Y2", R - Y2},
      {"E+Y1", E + Y1},
      {"E+Y1-1", E + Y1 - 1},
      {"E+Y", E + Y},
      {"E+Y-1", E + FKRows - 1},
      {"C+A+B", A + B + C},
      {"A+B+C", A + B + C},
      {"R+D+E", R + D + E},
      {"F+R+E+D", F + R + E + D},
      {"A+B+C+H", A + B + C + H},
      {"G+H", G + H},
      {"A+X1", A + X1},
      {"A+X1-1", A + X1 - 1},
      {"C+B-X2", C + B - X2},
      {"C+B-X2-1", C + B - X2 - 1},
      {"(C+B-X2)/2", (C + B - X2) / 2},
      {"(G+A+B+C)/2", (G + A + B + C) / 2},
      {"(G-A-B-C)/2", (G - A - B - C) / 2},
      {"(G+A+B+C)/(Z+1)", LoopCountDiv(G + A + B + C, Z + 1)},
      {"(A+B+C+G+H)/(Z+1)", LoopCountDiv(A + B + C + G + H, Z + 1)},
      {"(G-(A+B+C)Z)/(Z+1)", LoopCountDiv(G - (A + B + C) * Z, Z + 1)},
      {"XBIN", XBIN},
      {"XBIN-1", XBIN - 1},
      {"X/XBIN", LoopCountDiv(X, XBIN)},
      {"YBIN", YBIN},
      {"Y/YBIN", LoopCountDiv(Y, YBIN)},
      {"Y/YBIN-Z", LoopCountDiv(Y, YBIN) - Z},
      {"REGSIZE", A + B + uncroppedX + H},
      {"OVERLAP", F > 0 ? 1 : 0},
      {"NIR", acq.mAmplifier},
      // Pipeline and restore.
      {"PIPE", PIPE},
      {"PIPE-1", PIPE - 1},
      {"B-PIPE", B - PIPE},
      {"B-PIPE-1", B - PIPE - 1},
      {"RESTORE", 5},
      {"C+B-X2-PIPE", C + B - X2 - PIPE},
      {"C+B-X2-PIPE-1", C + B - X2 - PIPE - 1},
      {"(C+B-X2-PIPE)/2", (C + B - X2 - PIPE) / 2},
      {"G+A+X1-RESTORE", G + A + X1 - 5},
      {"G+A+X1-RESTORE-PIPE", G + A + X1 - 5 - PIPE},
      {"X/XBIN-PIPE", LoopCountDiv(X, XBIN) - PIPE},
      {"HRIGHT", C + B - X2 == 0 && PIPE == 0 ? 0 : 1},
      {"BASE", mBase},
      // Keep-clean, dump and trigger.
      {"EKC", dump == 1 ? 1 : R / 2},
      {"EKCP", dump == 1 ? 1 : R},
      {"ETFAST", dump},
      {"ETNORMAL", 1 - dump},
      {"CLEARREG", mClearReg},
      {"INTFLAG", mIntFlag},
      {"EXTFLAG", mExtFlag},
      {"FASTEXTFLAG", mFastExtFlag},
      {"EXTERNAL", mExtFlag + mFastExtFlag},
      // Fast kinetics and storage.
      {"VFILL", LoopCountDiv(F + E + FKOffset, FKRows)},
      {"VFILL-Z", LoopCountDiv(F + E + FKOffset, FKRows) - Z},
      {"Pad", mPad},
      {"Pad-Z", mPad - Z},
      {"Fill", mFill},
      {"Fill+Z", mFill + Z},
      {"ARC", mARC},
      {"FKDUMP", F + Y1 - FKRows * FKTracks},
      {"FKDUMP2",
       storage == 1 ? F - LoopCountDiv(FKRows, FKVBin) * FKTracks - 1 : F + Y1 + (1 - FKTracks) * FKRows + E - 1},
      {"NSFKTRACKS", storage == 1 ? LoopCountDiv(Y, YBIN) : 0},
      {"IS_FK", 1 - storage},
      {"IS_SK", storage},
      {"FKYBIN", storage == 0 ? FKVBin : 1},
      {"FKYBIN-1", FKVBin - 1},
      {"FKROWS", FKRows},
      {"FKTRACKS", LoopCountDiv(FKTracks * Y, YBIN)},
      {"FVBYBIN", cropped ? acq.crop.GetCropYSize() : R + D + E},
      {"CROPDUMP", mIsolatedCrop ? (mConventionalAmplifier == 0 ? LoopCountDiv(G - (A + B + C + H) * Z, Z)
                                                                : uncroppedX - acq.crop.GetCropXSize())
                                 : 0},
      {"VFVBY", 16},
      {"VFVBPRE", LoopCountDiv(F, YBIN) + 1},
      {"VFVBDARK", 16 - YBIN},
      {"USY", 36},
      {"USE", 11},
      {"USPX", 16},
      {"USPX-H", 16 - H},
      {"USYDARK", 6},
      {"OFFSET+", acq.track_offset + 5LL},
      {"OFFSET-", 5LL - acq.track_offset},
      // Tracks.
      {"MTDUMP", mMTDump},
      {"MTTRACKS", mReadMode == 2 ? mRandomTrackCount : acq.multitrack_tracks},
      {"SITRACKS", scan.NumberTracks},
      {"SITRACKS-1", scan.NumberTracks - 1LL},
      {"SIGAP", scan.TrackGap},
      {"SHIFT", acq.mChargeShifting.NumberRows},
      {"SWAP/2", acq.mChargeShifting.NumberRepeats / 2u},
      // Register pack.
      {"REGBLOCKSIZE", mRegBlockSize},
      {"REGNUMBLOCK", mRegNumBlock},
      {"REGREAD", LoopCountDiv(X, XBIN) * mRegBlockSize - PIPE},
      {"REGCLEAR", A + G + H + X1 - mRegBlockSize * X},
      // Crop.
      {"FILLS", mFills},
      {"FILLS-1", mFills > 0 ? mFills - 1 : 0},
      {"FILLR", mFillr},
      {"RDES", mRDES},
      {"RDES+1", mRDES + 1LL},
      {"RDER", mRDER},
      {"VCEX", mVCEX},
      {"VCEX+E", cropType == 0 || mFills > 0 ? mVCEX + E : 0},
      {"VCEXRD", mVCEXRD},
      {"VCREX", mVCREX},
      {"VCREX-1", mVCREX - 1LL},
      {"B+VCREX-1", B + mVCREX - 1},
      {"B+VCREX-2", B + mVCREX - 2},
      {"B+VCREX-PIPE-1", B + mVCREX - PIPE - 1},
      {"VCRWR", mVCRWR},
      {"Y/YBIN-VCRWR", LoopCountDiv(Y, YBIN) - mVCRWR > 0 ? LoopCountDiv(Y, YBIN) - mVCRWR : 0},
      {"VCHZPAD", mVCHZPAD},
      {"VCHZOFFSET", acq.mAmplifier == 0 ? A + 1 : A + X1},
      {"CROPSHIFT", cropType == 0 ? Y : F},
      {"HIGHSPEED", cropType == 0 ? 1 : 0},
      {"LOWLATENCY", cropType == 1 ? 1 : 0},
      // Head-specific.
      {"ShortExp", mShortExp},
      {"Y/YBIN-FIRELOW", LoopCountDiv(Y, YBIN) - mFireLow},
  };
  // These are kept apart because their flag in the table is true, which makes SubstituteLoopCounts
  // print them as unsigned numbers.
  const Entry printedUnsigned[] = {
      {"FIRELOW", mFireLow}, {"DELAYHRPDM", mDelayHRPDM}, {"PHASEXPDM", mPhaseXPDM}, {"XIRCURL1", mXIRCurl1}};
  // These values depend on calls to other methods, not just on the settings copied above.
  const Entry queried[] = {
      {"EKCHS", dump == 1 || (IsNTypeEMCCDBrevan() && mConventionalAmplifier != 0) ? 0 : A + B + C + H},
      {"NOID", GetNumberOfInversionDelays(acq)}};
  // Cleared first, so no value from earlier settings survives. Each entry pairs the value with its
  // unsigned flag.
  values.clear();
  for (const Entry& e : plain) values[UpperCase(e.name)] = {e.value, false};
  for (const Entry& e : queried) values[UpperCase(e.name)] = {e.value, false};
  for (const Entry& e : printedUnsigned) values[UpperCase(e.name)] = {e.value, true};
}

// Returns false for a name it does not know, with *value untouched. Some names advance the
// counters, so a call is not a mere query: it must be made once for each instruction, in the order
// of the walk.
bool TPatternGenerator::LoopCountValue(const char* name, const NameValues& fixed, AcqData& acq,
                                       NameCounters& counters, long long* value, bool* isUnsigned) {
  *isUnsigned = false;
  const auto found = fixed.find(UpperCase(name));
  if (found != fixed.end()) {
    *value = found->second.first;
    *isUnsigned = found->second.second;
    return true;
  }
  const TMultiTrackScan& scan = acq.mMultiTrackScan;
  // Names that move the counters.
  // The gap and height arrays have an entry per track; past them the names
  // read 0, as an unreplaced name does.
  const std::size_t index = static_cast<std::size_t>(counters.trackIndex);
  // RTGAP reads the current track and does not move on; only RTROW does. The lines RTGAP, RTROW,
  // RTGAP, RTROW therefore give gap 0, row 0, gap 1, row 1, so a gap has to stand before the row
  // of its track.
  if (stricmp(name, "RTGAP") == 0) {
    *value = index < mGapArray.size() ? mGapArray[index] : 0;
    return true;
  }
  if (stricmp(name, "RTROW") == 0) {
    *value = index < mRowArray.size() ? mRowArray[index] : 0;
    // Moves on even past the end of the array, where the names go on reading 0.
    ++counters.trackIndex;
    return true;
  }
  if (stricmp(name, "SICALL") == 0) {
    *value = counters.subframeCall;
    return true;
  }
  // Reads the current subframe without moving on, so it has to come before the SISKIP of the same
  // subframe. With 4 subframes, a skip of 10 and the counter at 1, it gives 10 * (4 - 1 + 1) = 40.
  if (stricmp(name, "SIEX") == 0) {
    *value = scan.NumberSubframes > counters.subframe
                 ? static_cast<long long>(scan.TrackSkip) * (scan.NumberSubframes - counters.subframe + 1)
                 : 0;
    return true;
  }
  if (stricmp(name, "SISKIP") == 0) {
    *value = scan.NumberSubframes > counters.subframe ? static_cast<long long>(scan.TrackSkip) * counters.subframe : 0;
    // The value above uses the counter before this step: with a skip of 10 and the counter at 1,
    // SISKIP gives 10 and leaves 2. Once the counter reaches the number of subframes, both SIEX
    // and SISKIP read 0.
    ++counters.subframe;
    // From the step that reaches the last subframe on, SICALL reads 0: with 4 subframes this is
    // the step from 3 to 4.
    if (counters.subframe == scan.NumberSubframes) counters.subframeCall = 0;
    return true;
  }
  return false;
}

// The counters start afresh with each call and then run through all blocks without a reset, so a
// track index reached in one block carries on in the next.
void TPatternGenerator::SubstituteLoopCounts(AcqData& acq) {
  NameCounters counters;
  NameValues fixed;
  FixedLoopCountValues(acq, fixed);
  ForEachBlock(mLoopBlocks, [&](TBlock& block) {
    // One copy of the dump lines per sub-image.
    if (mReadMode == 2 && std::strcmp(block.GetShortName(), "RTDUMP") == 0 && acq.no_subimages > 1)
      RepeatInstructions(block, acq.no_subimages - 1);
    // The copies are added before this walk, while their counts are still names. Each copied RTGAP
    // or RTROW thus gets the value of its own track instead of repeating the first one. With 3
    // sub-images, 2 dump lines become 6.
    for (int n = 1; n <= block.GetNumberInsts(); ++n) {
      TLoopInst* inst = block.GetInstPtr(n);
      // A text that starts with a number other than 0 is already a count. Names read 0 in atoi and
      // go on to the lookup; so does "0", which matches no name and stays as it is.
      if (inst == nullptr || std::atoi(inst->mCount) != 0) continue;
      long long value = 0;
      bool isUnsigned = false;
      // A name without a value keeps its text. "SeriesLength" passes through this way, and
      // WriteLoopBlocks works it out later.
      if (!LoopCountValue(inst->mCount, fixed, acq, counters, &value, &isUnsigned)) continue;
      // Printed as signed, a value above 2147483647 would turn negative.
      if (isUnsigned)
        std::snprintf(inst->mCount, sizeof inst->mCount, "%u", static_cast<unsigned int>(value));
      else
        std::snprintf(inst->mCount, sizeof inst->mCount, "%d", static_cast<int>(value));
    }
  });
}
