/*
 * Fills an acquisition record and cooling limits from the detector INI file, and tells the
 * controller which kind of card and head it has. ReadINI writes defaults first, then overwrites
 * them from the section named by the System Head key; heads that are not of the Falcor kind also
 * go through the helper readers for shift speeds and controller limits. A missing required key
 * sets a flag in TINIValues, reading continues, and the flag becomes the return value. Order
 * matters: the helpers replace default speeds, and the temperature fallback depends on the head
 * kind found earlier.
 */
#include "DetectorINIReader.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "AcqData.h"
#include "AcqTimings.h"
#include "ConfigDirectory.h"
#include "KelvoClock.h"
#include "KelvoLog.h"
#include "KelvoSystemSettings.h"
#include "PrivateProfile.h"

namespace {

// Every text value is read into this many characters.
constexpr unsigned int kValueLength = 49;
// Serves both as the fallback for required keys and as the mark searched for afterwards, so an
// absent key and a text containing this word are treated alike.
constexpr const char* kMissing = "ERROR";
constexpr float kMicro = 1e-6f;

// Remembers across many reads whether a required value was missing. The flag is never cleared, so
// one failure decides Result however many later reads succeed. The file name is held as a pointer
// and must outlive the object.
class TINIValues {
public:
  explicit TINIValues(const char* file) : mFile(file) {}

  // The text of a key; a required key whose text holds "ERROR" marks the
  // result and answers false.
  bool Text(const char* section, const char* key, const char* fallback, char* out) {
    // The buffer behind out must hold at least kValueLength characters. On failure it still
    // contains the marker text, which callers may go on to use as a section name.
    GetPrivateProfileString(section, key, fallback, out, kValueLength, mFile);
    if (std::strstr(out, kMissing) == nullptr) return true;
    mMissing = true;
    return false;
  }
  // Leaves the missing flag alone; a caller for whom the fallback means failure has to call
  // MarkMissing itself.
  int Int(const char* section, const char* key, int fallback) {
    return GetPrivateProfileInt(section, key, fallback, mFile);
  }
  void MarkMissing() { mMissing = true; }
  int Result() const { return mMissing ? 1 : 0; }

private:
  const char* mFile;
  bool mMissing = false;
};

// Parses up to n numbers separated by anything other than digits, '.' and
// '-' (or by commas only); fields not reached keep their values. Answers how
// many were read.
template <typename T>
int ParseList(const char* text, T* values, int n, bool commas = false) {
  // Builds one scan format for n values: two floats give "%f%*[^0-9.-]%f", or "%f,%f" with commas.
  // The skipping part must match at least one character, so "1-2" yields just the 1. T other than
  // float or unsigned is scanned as int, and n must not exceed the 8 slots of v.
  const char* conversion = std::is_same_v<T, float> ? "%f" : (std::is_same_v<T, unsigned> ? "%u" : "%d");
  std::string format;
  for (int i = 0; i < n; ++i) {
    if (i > 0) format += commas ? "," : "%*[^0-9.-]";
    format += conversion;
  }
  T v[8] = {};
  const int read = std::sscanf(text, format.c_str(), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
  // An empty text makes sscanf answer EOF, which is negative; raising it to 0 keeps the copy below
  // from running backwards.
  const int got = std::max(read, 0);
  std::copy(v, v + got, values);
  return got;
}

template <typename T>
int LeadingNonZero(const T* values, int n) {
  // Stops at the first zero, so entries after a gap do not count: 5, 0, 7 gives 1.
  int count = 0;
  while (count < n && values[count] != 0) ++count;
  return count;
}

// Takes over ownership: field must be null or come from new[]. The old text is freed before the
// new one is copied, so text must not point into field. Longer texts are cut to fit.
void ReplaceText(char*& field, const char* text) {
  delete[] field;
  field = new char[kConfigPathLength];
  std::snprintf(field, kConfigPathLength, "%s", text);
}

// The head's own speeds, for heads that are not of the Falcor kind.
void ReadHeadSpeeds(TINIValues& ini, const char* head, AcqData& acq) {
  char text[kValueLength];
  if (ini.Text(head, "DataHShiftSpeed", kMissing, text)) {
    float v[5] = {};
    ParseList(text, v, 5, true);
    // The first number is the shift time in use, the next four are the times on offer, turned into
    // speeds by inversion. "10,10,20" gives speeds 0.1 and 0.05, a count of 2 and readout_index 0.
    if (v[0] > 0.0f) {
      std::fill(acq.readout_speed, acq.readout_speed + 4, 0.0f);
      for (int i = 0; i < 4; ++i)
        if (v[i + 1] > 0.0f) acq.readout_speed[i] = 1.0f / v[i + 1];
      acq.data_h_shift_speed = v[0] * kMicro;
      acq.number_readout_speeds = LeadingNonZero(acq.readout_speed, 4);
      const float speed = 1.0f / v[0];
      for (int i = 0; i < acq.number_readout_speeds; ++i) {
        // Exact float comparison works here because equal times parsed from the text give equal
        // reciprocals. With no match, readout_index keeps its earlier value.
        if (acq.readout_speed[i] == speed) {
          acq.readout_index = i;
          break;
        }
      }
    } else {
      // A shift time of 0 or less cannot give a speed: the key counts as bad.
      KELVO_LOG(KelvoLog::error, "Detector INI: DataHShiftSpeed shift time %f is not positive", double(v[0]));
      ini.MarkMissing();
    }
  }
  acq.GainType = ini.Int(head, "Gain", 0);
  acq.MCPType = ini.Int(head, "Tessaline", 0);

  if (ini.Text(head, "DataVShiftSpeed", kMissing, text)) {
    float v[5] = {};
    ParseList(text, v, 5);
    acq.data_v_shift_speed = v[0] * kMicro;
    // Counts usable entries up to the first one below the threshold, so "16 16 32" stores 16 and
    // 32 as two speeds and 16 scaled by kMicro as the shift speed.
    int n = 0;
    while (n < 4 && v[n + 1] >= 1e-6f) ++n;
    acq.number_v_readout_speeds = n;
    std::copy(v + 1, v + 1 + n, acq.v_readout_speed);
    acq.vertical_horizontal_time = acq.data_v_shift_speed;
  }
  if (ini.Text(head, "DummyVShiftSpeed", kMissing, text)) {
    float v[5] = {};
    ParseList(text, v, 5);
    acq.dummy_v_shift_speed = v[0] * kMicro;
  }
  if (ini.Text(head, "DummyHShiftSpeed", kMissing, text)) acq.dummy_h_shift_speed = acq.data_h_shift_speed;

  // Read without TINIValues because this key is optional: its absence must not turn the overall
  // result into a failure. The vertical data shift speed then stands in, so that value has to be
  // set before this point.
  GetPrivateProfileString(head, "FKVShiftSpeed", kMissing, text, kValueLength, DetectorINI);
  if (std::strstr(text, kMissing) != nullptr) {
    acq.number_fkv_readout_speeds = 0;
    acq.FKVerticalShift = acq.data_v_shift_speed;
  } else {
    float v[5] = {};
    ParseList(text, v, 5);
    std::fill(acq.fkv_readout_speed, acq.fkv_readout_speed + 4, 0.0f);
    std::copy(v + 1, v + 5, acq.fkv_readout_speed);
    acq.FKVerticalShift = v[0] * kMicro;
    acq.number_fkv_readout_speeds = LeadingNonZero(acq.fkv_readout_speed, 4);
  }
}

void ReadControllerSection(TINIValues& ini, AcqData& acq) {
  char controller[kValueLength];
  // The text read here is the section name for the two lookups that follow.
  ini.Text("System", "Controller", kMissing, controller);
  char text[kValueLength];
  int n = 0;
  int speeds[4] = {};
  const bool haveSpeeds = ini.Text(controller, "ReadOutSpeeds", kMissing, text);
  if (haveSpeeds) {
    ParseList(text, speeds, 4);
    n = LeadingNonZero(speeds, 4);
  }
  GetPrivateProfileString(controller, "PipeLine", kMissing, text, kValueLength, DetectorINI);
  if (std::strstr(text, kMissing) != nullptr) {
    // Without a PipeLine key, four controller speeds select 3 for the first four entries and 0 for
    // the rest; any other count gives zeros throughout.
    const int fallback[8] = {3, 3, 3, 3, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) acq.PipeLine[i] = n == 4 ? fallback[i] : 0;
  } else {
    ParseList(text, acq.PipeLine, 8);
  }
  // The controller's list replaces the head's only when it is shorter. With 4 head speeds and "1
  // 2" here, the result is 1.0 and 0.5 with a count of 2. Entries below n are nonzero, so the
  // division is defined.
  if (haveSpeeds && acq.number_readout_speeds > n) {
    for (int i = 0; i < n; ++i) acq.readout_speed[i] = 1.0f / static_cast<float>(speeds[i]);
    acq.number_readout_speeds = n;
  }
}

}  // namespace

// Answers 0 when the required values were found, else 1. There is no early return, so acq and
// cooling are filled in either case.
int ReadINI(AcqData& acq, IDetectorINIController& controller, TCoolingLimits& cooling) {
  const char* file = DetectorINI;
  TINIValues ini(file);
  char text[kValueLength];

  // These defaults also seed the partial parses below: a Format of just "512" gives 512 by 256
  // pixels.
  acq.set_temperature = -999;
  acq.store_type = 0;
  acq.data_type = 1;
  acq.pixel_width = acq.pixel_height = 26.0f;
  acq.no_horizontal_pixels = 1024;
  acq.no_vertical_pixels = 256;
  acq.right_dummy_pixels = acq.left_dummy_pixels = 8;
  acq.top_dummy_pixels = acq.bottom_dummy_pixels = 0;
  acq.number_readout_speeds = 4;
  acq.readout_speed[0] = 1.0f;
  acq.readout_speed[1] = acq.readout_speed[2] = acq.readout_speed[3] = 0.0f;

  acq.SystemOperation = ini.Int("System", "Operation", 1);
  // The fallback 1 doubles as the sign of a missing key, so an Operation of 1 written in the file
  // also makes the result 1.
  if (acq.SystemOperation == 1) ini.MarkMissing();

  char head[kValueLength];
  ini.Text("System", "Head", kMissing, head);
  ReplaceText(acq.szHead, head);

  GetPrivateProfileString(head, "IOCResetCompensationTimeMS", "5", text, kValueLength, file);
  AcqTimings::SetGatrixIOCResetCompensation(static_cast<float>(std::atof(text)));
  if (ini.Text(head, "Pixel", kMissing, text)) {
    float v[2] = {acq.pixel_width, acq.pixel_height};
    ParseList(text, v, 2);
    acq.pixel_width = v[0];
    acq.pixel_height = v[1];
  }
  if (ini.Text(head, "Format", kMissing, text)) {
    int v[2] = {acq.no_horizontal_pixels, acq.no_vertical_pixels};
    ParseList(text, v, 2);
    acq.no_horizontal_pixels = v[0];
    acq.no_vertical_pixels = v[1];
  }
  // Has to follow the Format key, which may have changed the pixel count.
  acq.MultiTrackHEnd = acq.no_horizontal_pixels;
  GetPrivateProfileString(head, "Type", "0", text, kValueLength, file);
  ParseList(text, &acq.ChipType, 1);

  if (!controller.GetUSBDevicePresent()) controller.OpenPCIDriver();
  // Asked once, after the driver has been opened; the SetClassicCard calls below do not change
  // this local copy.
  const bool classic = controller.IsClassicCard();

  if (classic) {
    acq.Gatrix = ini.Int(head, "Gatrix", 0);
    if (acq.Gatrix != 0) acq.mICCDConfiguration.GetGater().SetMode(TGaterSetting::TGateMode(5));
  }

  acq.PhotonCountingCCD = ini.Int(head, "PhotonCountingCCD", 0);
  if (acq.PhotonCountingCCD != 0) {
    acq.mEMCCDRegisterSize = ini.Int(head, "EMCCDRegisterSize", 0);
    acq.mFTStorageRows = ini.Int(head, "FTStorageRows", 0);
    acq.mBaselineCorrection = ini.Int(head, "BaselineCorrection", 128);
    acq.mNoDarkColumnsLeft = ini.Int(head, "NoDarkColumnsLeft", 0);
    acq.mNoDarkColumnsRight = ini.Int(head, "NoDarkColumnsRight", 0);
    acq.mNoDarkRowsTop = ini.Int(head, "NoDarkRowsTop", 0);
    acq.mNoDarkRowsBottom = ini.Int(head, "NoDarkRowsBottom", 0);
    acq.mNoOverScanLeft = ini.Int(head, "NoOverScanLeft", 0);
    acq.mNoOverScanRight = ini.Int(head, "NoOverScanRight", 0);
    // Follows the file's key alone. Forcing PhotonCountingCCD to 1 further down leaves this flag
    // and the register size as they are set here.
    acq.mbEMRegisterPresent = true;
  } else {
    acq.mEMCCDRegisterSize = 0;
    acq.mbEMRegisterPresent = false;
  }

  if (ini.Text(head, "DummyPixels", kMissing, text)) {
    ParseList(text, acq.mHeadDummyPixels, 4);
    // The same text is parsed a second time into the separate fields, in the order right, left,
    // top, bottom. A short text keeps the defaults for the sides it does not reach.
    int v[4] = {acq.right_dummy_pixels, acq.left_dummy_pixels, acq.top_dummy_pixels, acq.bottom_dummy_pixels};
    ParseList(text, v, 4);
    acq.right_dummy_pixels = v[0];
    acq.left_dummy_pixels = v[1];
    acq.top_dummy_pixels = v[2];
    acq.bottom_dummy_pixels = v[3];
  }
  GetPrivateProfileString(head, "EdgeChange", "13", text, kValueLength, file);
  acq.mEdgeChange = static_cast<int>(std::strtol(text, nullptr, 10));

  // The vertical counts still hold whatever the caller's record contained, so clamping keeps these
  // fills inside the arrays.
  std::fill(acq.readout_speed, acq.readout_speed + std::clamp(acq.number_readout_speeds, 0, AcqData::kMaxReadoutSpeeds),
            0.0f);
  std::fill(acq.v_readout_speed,
            acq.v_readout_speed + std::clamp(acq.number_v_readout_speeds, 0, AcqData::kMaxVerticalSpeeds), 0.0f);
  std::fill(acq.fkv_readout_speed,
            acq.fkv_readout_speed + std::clamp(acq.number_fkv_readout_speeds, 0, AcqData::kMaxVerticalSpeeds), 0.0f);
  acq.mNumChannels = 4;
  acq.data_h_shift_speed = acq.data_v_shift_speed = acq.FKVerticalShift = 1.6e-5f;
  acq.dummy_h_shift_speed = acq.data_h_shift_speed;
  acq.dummy_v_shift_speed = acq.data_v_shift_speed;
  acq.vertical_horizontal_time = acq.data_v_shift_speed;
  ReplaceText(acq.mMasterFile, kMissing);

  // With no file to consult, the head is taken to be of the Falcor kind on a card that is not
  // classic.
  if (access(file, F_OK) != 0) {
    acq.PhotonCountingCCD = 1;
    acq.ChipType = 1;
    acq.bFalcor = true;
    controller.SetClassicCard(false);
  } else {
    if (classic) {
      // Only a classic card lets the file decide, and a Falcor head withdraws the classic setting
      // again.
      acq.bFalcor = ini.Int(head, "Falcor", 0) != 0;
      controller.SetClassicCard(!acq.bFalcor);
    } else {
      acq.bFalcor = true;
      acq.PhotonCountingCCD = 1;
      acq.ChipType = 1;
    }
    if (!acq.bFalcor) {
      // The order is fixed: the controller section compares its list with the count set by the
      // head, and the channel receives the speeds after both have run.
      ReadHeadSpeeds(ini, head, acq);
      ReadControllerSection(ini, acq);
      acq.mNumChannels = 1;
      acq.mADChannels[0].SetSpeeds(acq.number_readout_speeds, acq.readout_speed);
    }
  }

  if (acq.bFalcor) {
    const bool demo = KelvoUtility::TKelvoSystemSettings(file).IsDemoMode();
    // A head of this kind on a PCI card needs time to settle after the card
    // has been opened.
    if (!controller.GetUSBDevicePresent() && !controller.GetCorsalind() && !demo)
      KelvoUtility::SleepMilliseconds(4000);
    controller.SetFalcor(1);
  } else {
    controller.SetFalcor(0);
  }
  acq.FullImageVEnd = acq.no_vertical_pixels;
  acq.FullImageHEnd = acq.no_horizontal_pixels;

  // The factor multiplies vertical shift times; 0 or less is not a slowing
  // factor, so such a value is treated as absent.
  int slowVertical = ini.Int(head, "SlowVerticalSpeedFactor", 1);
  acq.FakeSlowVerticalSpeedFactor = slowVertical >= 1 ? slowVertical : 1;
  // The fallback depends on bFalcor, so the head kind must be settled first. A value of -80
  // becomes -50.
  acq.mTempRateControl.TemperatureShutdown =
      std::clamp(ini.Int(head, "TemperatureShutdown", acq.bFalcor ? -50 : -20), -50, 10);
  // Clamping happens on the signed value, so a negative rate becomes 1 instead of wrapping to a
  // huge unsigned number.
  acq.mTempRateControl.TemperatureRate = static_cast<uint32_t>(std::clamp(ini.Int(head, "TemperatureRate", 10), 1, 50));

  char kind[kValueLength];
  GetPrivateProfileString(head, "Cooling", "Vacuum", kind, kValueLength, file);
  // A two-step lookup: the head names a cooling kind, and that name is the key in the Cooling
  // section. If neither is present, "Vacuum" leads to the fallback text, giving limits of 20 and
  // -100 and reported limits of 28 and -100.
  GetPrivateProfileString("Cooling", kind, "20,-100,28,-100", text, kValueLength, file);
  int limits[4] = {cooling.highest, cooling.lowest, cooling.reportedHighest, cooling.reportedLowest};
  ParseList(text, limits, 4);
  cooling.highest = limits[0];
  cooling.lowest = limits[1];
  cooling.reportedHighest = limits[2];
  cooling.reportedLowest = limits[3];

  return ini.Result();
}
