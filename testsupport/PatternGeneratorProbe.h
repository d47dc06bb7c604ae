// Reads and sets the settings of a slot's pattern generator that the section
// selection copies from the parameter record and the counts that the track,
// crop and timing set-ups leave for the loop-count names. Tests only.
#ifndef KELVO_TESTSUPPORT_PATTERNGENERATORPROBE_H
#define KELVO_TESTSUPPORT_PATTERNGENERATORPROBE_H

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PatternGenerator.h"

struct PatternGeneratorProbe {
  explicit PatternGeneratorProbe(TPatternGenerator& generator) : g(generator) {}
  TPatternGenerator& g;

  // The settings and counts above back to their values at construction, as
  // each test of a library-wide generator needs.
  void ResetSettings() {
    g.mReadMode = g.mTriggerMode = g.mAcquisitionMode = g.mADChannel = g.mSpeed = 0;
    g.mExtSpeed = 15;
    g.mMirelaAmplifier = g.mConventionalAmplifier = 1;
    g.mCrystalSpeed = 25.0f;
    g.mHSpeedText[0] = g.mAmplifierText[0] = '\0';
    g.mNewGenerationController = false;
    for (bool& flag : g.mHeadFlags) flag = false;
    g.mFVBOption = g.mVirtualChip = g.mFerrovale = g.mFTCrop = g.mIsolatedCrop = g.mRegisterPack = false;
    g.mKineticCountsSuppressed = g.mDumpGate = g.mDualExposureSection = false;
    g.mKeepCleanFunction = g.mContinuousModeActive = false;
    g.mTracksInUse = g.mZ = g.mDumpMode = g.mLastSubImageTop = 0;
    g.mA = g.mB = g.mC = g.mD = g.mE = g.mF = g.mG = g.mR = g.mH = 0;
    g.mShortExp = g.mNHSVS = g.mNKCHS = 0;
    g.mUSBCamera = false;
    g.mFPGAVersion = 0;
    g.mHeadModel[0] = '\0';
    g.mOutputFilesEnabled = false;
    g.mShutterOpenTime = g.mShutterCloseTime = 0.0f;
  }

  // Makes the named trigger section of the loaded master file the working
  // program, as the section selection does once it has named it; false when
  // there is no such section.
  bool UseSection(const char* name) {
    if (g.mLoopBlocks == nullptr || g.mTriggers == nullptr) return false;
    ReleaseList(*g.mLoopBlocks);
    for (int i = 0; i < g.mTriggers->GetItemsInContainer(); ++i) {
      const TTrigger* trigger = (*g.mTriggers)[i];
      if (trigger == nullptr || std::string(trigger->GetShortName()) != name) continue;
      for (int n = 1; n <= trigger->GetNumberLoopBlocks(); ++n) {
        TLoopBlock* copy = new TLoopBlock(*trigger->GetLoopBlockPtr(n));
        if (g.mLoopBlocks->Add(copy) < 0) {
          copy->DeleteList();
          delete copy;
        }
      }
      std::snprintf(g.mSectionName, sizeof g.mSectionName, "%s", name);
      return true;
    }
    return false;
  }

  // Installs program texts as the writers would leave them (no pattern text
  // when pattern is null).
  void InstallTexts(const std::vector<std::string>& loopBlocks, const char* pattern) {
    g.FreeLoopBlockTexts();
    if (!loopBlocks.empty()) {
      g.mLoopBlockTexts = new char*[loopBlocks.size()];
      for (std::size_t i = 0; i < loopBlocks.size(); ++i) g.mLoopBlockTexts[i] = Copy(loopBlocks[i]);
      g.mLoopBlockCount = static_cast<int>(loopBlocks.size());
    }
    delete[] g.mPatternText;
    g.mPatternText = pattern != nullptr ? Copy(pattern) : nullptr;
  }

  // Settings.
  const char* HSpeedText() const { return g.mHSpeedText; }
  const char* AmplifierText() const { return g.mAmplifierText; }
  float SelectedHSpeed() const { return g.mSelectedHSpeed; }
  int Speed() const { return g.mSpeed; }
  bool& USBCamera() { return g.mUSBCamera; }
  int& FPGAVersion() { return g.mFPGAVersion; }
  int& ExtSpeed() { return g.mExtSpeed; }
  char* HeadModel() { return g.mHeadModel; }
  bool& Fennick() { return g.mHeadFlags[TPatternGenerator::kFennick]; }
  bool& PellanCCD() { return g.mHeadFlags[TPatternGenerator::kPellanCCD]; }
  bool& USBGatrix() { return g.mHeadFlags[TPatternGenerator::kUSBGatrix]; }
  bool& CarrowXL() { return g.mHeadFlags[TPatternGenerator::kCarrowXL]; }
  bool& OutputFiles() { return g.mOutputFilesEnabled; }
  int& ReadMode() { return g.mReadMode; }
  int& TriggerMode() { return g.mTriggerMode; }
  int& AcquisitionMode() { return g.mAcquisitionMode; }
  int& ADChannel() { return g.mADChannel; }
  int& MirelaAmplifier() { return g.mMirelaAmplifier; }
  int& ConventionalAmplifier() { return g.mConventionalAmplifier; }
  float& CrystalSpeed() { return g.mCrystalSpeed; }
  bool& NewGeneration() { return g.mNewGenerationController; }
  bool& Mirela() { return g.mHeadFlags[TPatternGenerator::kMirela]; }
  bool& InGaAs() { return g.mHeadFlags[TPatternGenerator::kInGaAs]; }
  bool& FalcorUltra() { return g.mHeadFlags[TPatternGenerator::kFalcorUltra]; }
  bool& FVBOption() { return g.mFVBOption; }
  bool& VirtualChip() { return g.mVirtualChip; }
  bool& Ferrovale() { return g.mFerrovale; }
  bool& FTCrop() { return g.mFTCrop; }
  bool& RegisterPack() { return g.mRegisterPack; }
  bool& DualExposureSection() { return g.mDualExposureSection; }
  bool& KineticCountsSuppressed() { return g.mKineticCountsSuppressed; }
  bool& KeepCleanFunction() { return g.mKeepCleanFunction; }
  bool& ContinuousModeActive() { return g.mContinuousModeActive; }
  int& TracksInUse() { return g.mTracksInUse; }
  int& Z() { return g.mZ; }
  int& DumpMode() { return g.mDumpMode; }
  int& LastSubImageTop() { return g.mLastSubImageTop; }
  // Geometry letters.
  int& A() { return g.mA; }
  int& B() { return g.mB; }
  int& C() { return g.mC; }
  int& E() { return g.mE; }
  int& F() { return g.mF; }
  int& G() { return g.mG; }
  int& H() { return g.mH; }
  int& R() { return g.mR; }

  // Results.
  const TRandomTrackRepeat* Store() const { return g.mRandomTrackRepeat; }
  const int* ReadRows() const { return g.mReadRows; }
  const int* DumpRows() const { return g.mDumpRows; }
  int RowArraySize() const { return g.mRowArraySize; }
  int RandomTrackCount() const { return g.mRandomTrackCount; }
  const TSubImage* RandomTracks() const { return g.mRandomTracks; }
  int RandomTrackHBin() const { return g.mRandomTrackHBin; }
  int MultiTrackScanCount() const { return g.mMultiTrackScanCount; }
  const TSubImage* MultiTrackScanTracks() const { return g.mMultiTrackScanTracks; }
  int MTDump() const { return g.mMTDump; }
  int RegBlockSize() const { return g.mRegBlockSize; }
  int RegNumBlock() const { return g.mRegNumBlock; }
  int CropModeType() const { return g.mCropModeType; }
  int Fills() const { return g.mFills; }
  int Fillr() const { return g.mFillr; }
  int RDES() const { return g.mRDES; }
  int RDER() const { return g.mRDER; }
  int VCEX() const { return g.mVCEX; }
  int VCREX() const { return g.mVCREX; }
  int VCRWR() const { return g.mVCRWR; }
  int VCEXRD() const { return g.mVCEXRD; }
  int VCHZPAD() const { return g.mVCHZPAD; }
  int CropImageCount() const { return g.mCropImageCount; }
  int& ShortExp() { return g.mShortExp; }
  int FireLow() const { return g.mFireLow; }
  int DelayHRPDM() const { return g.mDelayHRPDM; }
  int PhaseXPDM() const { return g.mPhaseXPDM; }
  int XIRCurl1() const { return g.mXIRCurl1; }
  int& NHSVS() { return g.mNHSVS; }
  int& NKCHS() { return g.mNKCHS; }
  float FTReadTime() const { return g.mFTReadTime; }
  // The shutter times the head preparation handed over and the series
  // length the last settings copy took.
  float& ShutterOpenTime() { return g.mShutterOpenTime; }
  float& ShutterCloseTime() { return g.mShutterCloseTime; }
  int NumberInSeries() const { return g.mNumberInSeries; }
  float R2LineTime() const { return g.mR2LineTime; }

  // The count text of instruction n (1-based) of the named block of loop
  // block L (0-based) of the working program; null when there is none.
  const char* Count(int L, const char* block, int n) const {
    if (g.mLoopBlocks == nullptr) return nullptr;
    TLoopBlock* loopBlock = (*g.mLoopBlocks)[L];
    if (loopBlock == nullptr) return nullptr;
    for (int b = 1; b <= loopBlock->GetNumberBlocks(); ++b) {
      TBlock* candidate = loopBlock->GetBlockPtr(b);
      if (candidate == nullptr || std::string(candidate->GetShortName()) != block) continue;
      TLoopInst* inst = candidate->GetInstPtr(n);
      return inst != nullptr ? inst->mCount : nullptr;
    }
    return nullptr;
  }
  int LoopBlocks() const { return g.mLoopBlocks != nullptr ? g.mLoopBlocks->GetItemsInContainer() : 0; }

  // Program texts as the pattern and loop-block writers leave them, for the
  // tests of their upload; the last uploaded copies stay as they are.
  void SetProgramTexts(const char* pattern, const std::vector<std::string>& loopBlocks) {
    InstallTexts(loopBlocks, pattern);
  }

 private:
  static char* Copy(const std::string& text) {
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
  }
};

#endif
