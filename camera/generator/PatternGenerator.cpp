/*
 * Loads a head's trigger sections and patterns into lists, and keeps the program texts beside
 * copies of the texts last uploaded. SetCurrentSystem has to create the lists before the read
 * methods can fill them. The setters store names and speeds that GetShortName and the
 * inversion-delay query use later. CopyPattern and CopyLoopBlocks take the snapshots that the
 * identity checks compare with the current texts, and ClearPattern drops lists, texts and
 * snapshots together.
 */
#include "PatternGenerator.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "AcqData.h"
#include "CameraFileAccess.h"
#include "KelvoPlatformEmulation.h"
#include "MasterFileParser.h"
#include "RandomTrackRepeat.h"

TPatternGenerator patternGenerator[kMaxCameraSlots];

namespace {

template <typename List>
List* NewList() {
  return new List(kPatternListUpper, 0, 1);
}

bool SameText(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return std::strcmp(a, b) == 0;
}

char* CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t n = std::strlen(text) + 1;
  char* copy = new char[n];
  std::memcpy(copy, text, n);
  return copy;
}

bool NameContains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

}  // namespace

TPatternGenerator::TPatternGenerator()
    : mMasterFileName(new char[kTextLength]()), mConfigPath(new char[kTextLength]()) {}

// The name buffers, error text and tracks are not part of ClearPattern, which also serves a
// reload, so they are released here.
TPatternGenerator::~TPatternGenerator() {
  ClearPattern();
  delete[] mErrorText;
  delete mRandomTrackRepeat;
  ReleaseTracks();
  delete[] mMasterFileName;
  delete[] mConfigPath;
}

// Only missing lists are created, so a repeated call keeps what has been loaded; after
// ClearPattern it has to run again before a read can store anything.
void TPatternGenerator::SetCurrentSystem(int /*slot*/) {
  if (mLoopBlocks == nullptr) mLoopBlocks = NewList<TLoopBlockList>();
  for (TPatternList*& list : mPatterns)
    if (list == nullptr) list = NewList<TPatternList>();
  if (mTriggers == nullptr) mTriggers = NewList<TTriggerList>();
}

int TPatternGenerator::ReadTriggers(char* path, char* name) {
  TCameraFileAccess access(name, path, gblDLLhandle);
  std::istream* stream = access.GetStream(false);
  if (stream == nullptr) return 3;
  // Without SetCurrentSystem there is no list to load into; the file is
  // still opened so that the answer tells whether it exists.
  if (mTriggers != nullptr) LoadTriggerSections(*stream, *mTriggers);
  return 0;
}

int TPatternGenerator::ReadPattern(int channel, char* path, char* name) {
  TCameraFileAccess access(name, path, gblDLLhandle);
  std::istream* stream = access.GetStream(true);
  if (stream == nullptr) return 3;
  // An out-of-range channel or a missing list loads nothing, yet the answer stays 0 because the
  // file could be opened.
  if (channel >= 0 && channel < kChannels && mPatterns[channel] != nullptr)
    LoadPatterns(*stream, *mPatterns[channel]);
  return 0;
}

int TPatternGenerator::ReadVersions(char* path, char* name, int* first, int* second) {
  int ignored = 1;
  // A null output is redirected to a local, so the parser gets valid pointers and the caller may
  // ask for just one version.
  int* firstOut = first != nullptr ? first : &ignored;
  int* secondOut = second != nullptr ? second : &ignored;
  *firstOut = 1;
  *secondOut = 1;
  TMasterFileParser parser(name, path, gblDLLhandle, false);
  int version = 1;
  return parser.GetVersionNumberInformation(firstOut, secondOut, &version) != 0 ? 3 : 0;
}

void TPatternGenerator::ClearPattern() {
  FreeLoopBlockTexts();
  FreeLoopBlockCopies();
  if (mLoopBlocks != nullptr) ReleaseList(*mLoopBlocks);
  delete mLoopBlocks;
  mLoopBlocks = nullptr;
  for (TPatternList*& list : mPatterns) {
    if (list == nullptr) continue;
    list->Flush(BSShouldDelete::Delete);
    delete list;
    list = nullptr;
  }
  if (mTriggers != nullptr) ReleaseList(*mTriggers);
  delete mTriggers;
  mTriggers = nullptr;
  delete[] mPatternText;
  mPatternText = nullptr;
  delete[] mUploadedPattern;
  mUploadedPattern = nullptr;
}

int TPatternGenerator::GetNumberVerticalLines() {
  if (mPatterns[0] == nullptr) return 8;
  int lines = 8;
  for (int i = 0; i < mPatterns[0]->GetItemsInContainer(); ++i) {
    const TPattern* pattern = (*mPatterns[0])[i];
    if (stricmp(pattern->GetStem(), "VS-all") == 0) lines = pattern->GetNumberLines();
  }
  return lines;
}

void TPatternGenerator::SetShutterTime(float open, float close) {
  mShutterOpenTime = open;
  mShutterCloseTime = close;
}
void TPatternGenerator::SetExtSpeed(int speed) { mExtSpeed = speed; }
void TPatternGenerator::SetAcquisitionMode(int mode) { mAcquisitionMode = mode; }
void TPatternGenerator::SetSpeed(int index) { mSpeed = index; }
void TPatternGenerator::SetSelectedHSpeed(float speed) { mSelectedHSpeed = speed; }
void TPatternGenerator::SetHSpeed(char* speed) {
  // Cut to 15 characters and a terminator; GetShortName counts on that bound when it joins this
  // text to a name. Null clears the text.
  std::snprintf(mHSpeedText, sizeof mHSpeedText, "%s", speed != nullptr ? speed : "");
}
void TPatternGenerator::SetAmplifier(char* amplifier) {
  std::snprintf(mAmplifierText, sizeof mAmplifierText, "%s", amplifier != nullptr ? amplifier : "");
}

bool TPatternGenerator::IsFalcorUltraRelease1() {
  // Upper-cases a copy, so mMasterFileName keeps its own case.
  char name[kTextLength];
  std::snprintf(name, sizeof name, "%s", mMasterFileName);
  strupr(name);
  return NameContains(name, "MSTRX.TXT") || NameContains(name, "MSTRXNP.TXT");
}

bool TPatternGenerator::IsNTypeEMCCDBrevan() {
  if (!mHeadFlags[kBrevan] || !mEMGainAvailable) return false;
  // Unlike the master file name above, the stored model is upper-cased in place and stays so,
  // because strstr minds case.
  strupr(mHeadModel);
  return NameContains(mHeadModel, "HR330_BQ") || NameContains(mHeadModel, "HR331_BQ");
}

int TPatternGenerator::GetNumberOfInversionDelays(AcqData& acq) {
  // The amplifier setting picks the table and the selected horizontal speed picks the entry in it.
  const TInversionDelay& table = mConventionalAmplifier != 0 ? acq.mHRInversionDelays : acq.mInversionDelays;
  const int count = table.GetNumberOfInversionDelays(mSelectedHSpeed);
  return count < 1 ? 1 : count;
}

int TPatternGenerator::GetBaseValue(AcqData& acq) {
  if (acq.mbIsBaselineClamp && acq.mBaselineClamp != 0) return acq.mBaselineCorrection;
  return mNewGenerationController ? 0 : 1;
}

void TPatternGenerator::GetShortName(TLoopInst* inst, char* out) {
  if (out == nullptr) return;
  out[0] = '\0';
  if (inst == nullptr) return;
  char name[TLoopInst::kTextLength];
  inst->GetShortName(name);
  // These three names fold into the plain horizontal pattern before any suffix is added: with
  // amplifier text "-HR", "HS-RD" becomes "HS", then the speed text, then "-HR". The comparison
  // ignores case because upper-casing comes only afterwards.
  if (mHeadFlags[kMirela] && mADChannel == 0 &&
      (stricmp(name, "HS-RD") == 0 || stricmp(name, "HS-AMP-POB") == 0 || stricmp(name, "HS-AMP-PDM") == 0))
    std::strcpy(name, "HS");
  strupr(name);
  // 31 + 15 + 15 characters and the terminator fit the callers' 64.
  if (NameContains(name, "HS") || NameContains(name, "HBIN") || NameContains(name, "PREEXP") ||
      NameContains(name, "POSTEXP") || NameContains(name, "PIXCLK"))
    std::snprintf(out, 64, "%s%s%s", name, mHSpeedText, mAmplifierText);
  else if (mHeadFlags[kCarrowXL] && (NameContains(name, "HV") || NameContains(name, "VH")))
    std::snprintf(out, 64, "%s%s", name, mAmplifierText);
  else
    std::snprintf(out, 64, "%s", name);
}

char* TPatternGenerator::LoopBlockText(int index) const {
  if (mLoopBlockTexts == nullptr || index < 0 || index >= mLoopBlockCount) return nullptr;
  return mLoopBlockTexts[index];
}

bool TPatternGenerator::IsPatternIdentical() const {
  // With no uploaded copy the answer is false even when there is no current text either; SameText
  // alone would call two nulls equal.
  return mUploadedPattern != nullptr && SameText(mPatternText, mUploadedPattern);
}

bool TPatternGenerator::IsLoopBlockIdentical(int index) const {
  if (mUploadedLoopBlocks == nullptr || index < 0 || index >= mUploadedLoopBlockCount) return false;
  return SameText(LoopBlockText(index), mUploadedLoopBlocks[index]);
}

bool TPatternGenerator::IsDataIdentical() const {
  // A smaller program can still match: 3 current blocks against 5 uploaded ones compare just the
  // first 3, while 5 against 3 fails here.
  if (mUploadedLoopBlocks == nullptr || mLoopBlockCount > mUploadedLoopBlockCount) return false;
  for (int i = 0; i < mLoopBlockCount; ++i)
    if (!SameText(LoopBlockText(i), mUploadedLoopBlocks[i])) return false;
  return SameText(mPatternText, mUploadedPattern);
}

void TPatternGenerator::CopyPattern() {
  delete[] mUploadedPattern;
  mUploadedPattern = CopyText(mPatternText);
}

void TPatternGenerator::FreeLoopBlockCopies() {
  if (mUploadedLoopBlocks != nullptr)
    for (int i = 0; i < mUploadedLoopBlockCount; ++i) delete[] mUploadedLoopBlocks[i];
  delete[] mUploadedLoopBlocks;
  mUploadedLoopBlocks = nullptr;
  mUploadedLoopBlockCount = 0;
}

void TPatternGenerator::CopyLoopBlocks() {
  // Has to run while mUploadedLoopBlockCount still describes the old array, since that count
  // drives the freeing.
  FreeLoopBlockCopies();
  // At least one entry is allocated, so a program without loop blocks still leaves a non-null
  // array, which the identity checks read as a copy having been taken.
  mUploadedLoopBlocks = new char*[mLoopBlockCount > 0 ? mLoopBlockCount : 1]();
  for (int i = 0; i < mLoopBlockCount; ++i) mUploadedLoopBlocks[i] = CopyText(LoopBlockText(i));
  mUploadedLoopBlockCount = mLoopBlockCount;
}

int TPatternGenerator::GetLoopBlockLength(int index) const {
  const char* text = LoopBlockText(index);
  return text == nullptr ? 0 : static_cast<int>(std::strlen(text));
}

int TPatternGenerator::GetPatternLength() const {
  return mPatternText == nullptr ? 0 : static_cast<int>(std::strlen(mPatternText));
}

// Hands out the generator's own buffer, not a copy: the caller must not free it or keep it past
// ClearPattern.
char* TPatternGenerator::GetLoopBlock(int index) const { return LoopBlockText(index); }
