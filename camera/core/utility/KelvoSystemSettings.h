// The switches of section [System] of the detector INI.
//
// A snapshot is taken when the object is constructed and is meant to answer
// one question: every user constructs one on the detector INI path, asks and
// destroys it, so an edit of the file takes effect at the next use without a
// reload step. Every key defaults to 0; values may be decimal, "0x"
// hexadecimal or leading-0 octal.
#ifndef KELVO_CORE_KELVOSYSTEMSETTINGS_H
#define KELVO_CORE_KELVOSYSTEMSETTINGS_H

#include <cstdint>

namespace KelvoUtility {

class TKelvoSystemSettings {
 public:
  // iniPath is not copied; the caller keeps it alive while the snapshot lives.
  explicit TKelvoSystemSettings(const char* iniPath);

  bool IsDebug() const { return mDebug != 0; }
  // Debug bit 0: write the diagnostic output files.
  bool IsWriteOutputFilesEnabled() const { return DebugBit(0); }
  // Debug bit 1: keep cooling when the camera is shut down.
  bool IsMaintainCoolingEnabled() const { return DebugBit(1); }
  // Debug bit 2: do not load the pattern files into the camera.
  bool NoPatternFileLoad() const { return DebugBit(2); }
  // Debug bit 4: show the real-time temperature view.
  bool ViewRealtimeTemp() const { return DebugBit(4); }
  bool IsDemoMode() const { return mDemoMode != 0; }
  // Per-frame metadata.
  bool IsMetaData() const { return mMSTimings != 0; }
  // Largest USB bulk read in bytes; 0 means no limit.
  int32_t GetMaxUSBBulkReadSize() const { return mMaxUSBBulkReadSize; }
  // Severity of the library log; 0 keeps the default.
  int32_t GetPlogSeverity() const { return mPlogSeverity; }

  const char* GetINIPath() const { return mINIPath; }

 private:
  bool DebugBit(int bit) const { return (static_cast<uint32_t>(mDebug) >> bit) & 1u; }

  const char* mINIPath;
  int32_t mDebug;
  int32_t mExpert;
  int32_t mDemoMode;
  int32_t mRemoteMode;
  int32_t mAutomate;
  int32_t mMSTimings;
  int32_t mDisableStrictVersionControl;
  int32_t mTryDir;
  int32_t mIgnoreAcquisitionMessages;
  int32_t mMaxUSBBulkReadSize;
  int32_t mSpeechRecognition;
  int32_t mPlogSeverity;
};

}  // namespace KelvoUtility

#endif
