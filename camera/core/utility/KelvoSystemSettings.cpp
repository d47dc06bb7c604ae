/*
 * Fills the snapshot by looking up each key of [System] through GetPrivateProfileInt. Since each
 * lookup opens and scans the file anew, an edit made during construction can leave old and new
 * values side by side.
 */
#include "KelvoSystemSettings.h"

#include "PrivateProfile.h"

namespace KelvoUtility {

namespace {
// A missing key or an unreadable file gives 0; "0x10" gives 16.
int ReadSystemKey(const char* iniPath, const char* key) { return GetPrivateProfileInt("System", key, 0, iniPath); }
}  // namespace

// The keys are read in this order, one scan of the file each.
TKelvoSystemSettings::TKelvoSystemSettings(const char* iniPath)
    : mINIPath(iniPath),
      mDebug(ReadSystemKey(iniPath, "Debug")),
      mExpert(ReadSystemKey(iniPath, "Expert")),
      mDemoMode(ReadSystemKey(iniPath, "DemoMode")),
      mRemoteMode(ReadSystemKey(iniPath, "RemoteMode")),
      mAutomate(0),
      mMSTimings(ReadSystemKey(iniPath, "MSTimings")),
      mDisableStrictVersionControl(0),
      mTryDir(0),
      mIgnoreAcquisitionMessages(0),
      mMaxUSBBulkReadSize(0),
      mSpeechRecognition(0),
      mPlogSeverity(0) {
  // Read in the body, so after MSTimings, although mAutomate is declared before mMSTimings;
  // initialisers run in declaration order.
  mAutomate = ReadSystemKey(iniPath, "automate");
  mDisableStrictVersionControl = ReadSystemKey(iniPath, "DisableStrictVersionControl");
  mTryDir = ReadSystemKey(iniPath, "TryDir");
  mIgnoreAcquisitionMessages = ReadSystemKey(iniPath, "IgnoreAcquisitionMessages");
  mMaxUSBBulkReadSize = ReadSystemKey(iniPath, "MaxUSBBulkReadSize");
  mSpeechRecognition = ReadSystemKey(iniPath, "SpeechRecognition");
  mPlogSeverity = ReadSystemKey(iniPath, "plogSeverity");
}

}  // namespace KelvoUtility
