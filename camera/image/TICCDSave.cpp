/*
 * Takes a snapshot of the gating, output and step settings from a live configuration and carries
 * it in a versioned text record. LoadICCDInfo fills the fields from the configuration, and the
 * stream operators write and read them in a fixed order. The reader accepts records up to 1.3 and
 * leaves fields that an older record lacks at their previous values, so start from setDefaults
 * when those must be known.
 */
#include "TICCDSave.h"

#include "ICCDConfiguration.h"
#include "KmfRecordIO.h"

namespace {
constexpr std::uint32_t kICCDRecordMajor = 1;
constexpr std::uint32_t kICCDRecordMinor = 3;
}  // namespace

void TICCDSave::setDefaults() {
  USBGatrix = 0;
  GateMode = 0;
  MCPGain = 0;
  InsertionDelay = 0;
  Tessaline = 0;
  GateDelay = 0;
  GateWidth = 0;
  IOC = 0;
  IOCPulses = 0;
  IOCPeriod = 0;
  for (int i = 0; i < cmOutputs; ++i) {
    OutEnabled[i] = 0;
    OutPolarity[i] = 0;
    OutDelay[i] = 0;
    OutWidth[i] = 0;
  }
  DelayStepMode = 0;
  DelayStepCoeff1 = 0.0;
  DelayStepCoeff2 = 0.0;
  WidthStepMode = 0;
  WidthStepCoeff1 = 0.0;
  WidthStepCoeff2 = 0.0;
  TriggerLevel = 0.0f;
  TriggerTermination = 0;
  InvertTriggerSource = false;
}

// A null configuration changes nothing, not even USBGatrix. InsertionDelay and the three trigger
// fields are not taken from the configuration and keep their values.
void TICCDSave::LoadICCDInfo(const TICCDConfiguration* configuration) {
  if (!configuration) return;
  const TGaterSetting& gater = configuration->GetGater();
  GateMode = static_cast<std::int32_t>(gater.GetMode());
  MCPGain = gater.GetGain();
  Tessaline = configuration->GetTessalineEnabled() ? 1 : 0;
  GateDelay = gater.GetTime().delay.GetU64TimePS();
  GateWidth = gater.GetTime().width.GetU64TimePS();

  const TIOCSetting& ioc = configuration->GetIOC();
  IOC = ioc.GetEnabled() ? 1 : 0;
  IOCPulses = ioc.GetNoOfPulses();
  IOCPeriod = ioc.GetPeriod().GetU64TimePS();

  // A configuration with fewer outputs leaves the others as they were.
  const TDDGExtOutSetting& external = configuration->GetExternal();
  // Both bounds matter: cmOutputs limits the arrays here, and the other count limits the indexes
  // asked of the configuration.
  for (std::uint32_t i = 0; i < cmOutputs && i < external.GetNumberOfExternalOutputs(); ++i) {
    OutEnabled[i] = external.GetEnabled(i) ? 1 : 0;
    OutPolarity[i] = static_cast<std::int32_t>(external.GetPolarity(i));
    OutDelay[i] = external.GetTime(i).delay.GetU64TimePS();
    OutWidth[i] = external.GetTime(i).width.GetU64TimePS();
  }

  const TDDGStepSetting& delayStep = configuration->GetDelayStep();
  DelayStepMode = static_cast<std::int32_t>(delayStep.GetMode());
  delayStep.GetCoefficients(DelayStepCoeff1, DelayStepCoeff2);
  const TDDGStepSetting& widthStep = configuration->GetWidthStep();
  WidthStepMode = static_cast<std::int32_t>(widthStep.GetMode());
  widthStep.GetCoefficients(WidthStepCoeff1, WidthStepCoeff2);
  // Set last, so it becomes 1 only once the settings above have been copied.
  USBGatrix = 1;
}

std::ostream& operator<<(std::ostream& os, const TICCDSave& s) {
  os << KmfRecordIO::Version(kICCDRecordMajor, kICCDRecordMinor) << ' ' << s.USBGatrix << ' ' << s.GateMode << ' ' << s.MCPGain << ' '
     << s.InsertionDelay << ' ' << s.Tessaline << ' ' << s.GateDelay << ' ' << s.GateWidth << ' ' << s.IOC << ' '
     << s.IOCPeriod << ' ' << s.IOCPulses << ' ' << s.DelayStepMode << ' ' << s.DelayStepCoeff1 << ' '
     << s.DelayStepCoeff2 << ' ' << s.WidthStepMode << ' ' << s.WidthStepCoeff1 << ' ' << s.WidthStepCoeff2 << '\n';
  // The number of outputs is not written, so cmOutputs is part of the format: changing it would
  // shift everything read after the outputs.
  for (int i = 0; i < TICCDSave::cmOutputs; ++i)
    os << s.OutEnabled[i] << ' ' << s.OutPolarity[i] << ' ' << s.OutDelay[i] << ' ' << s.OutWidth[i] << '\n';
  os << s.TriggerLevel << ' ' << s.TriggerTermination << ' ' << (s.InvertTriggerSource ? 1 : 0) << '\n';
  return os;
}

std::istream& operator>>(std::istream& is, TICCDSave& s) {
  std::uint32_t version = 0;
  if (!(is >> version)) return is;
  const std::uint32_t major = version >> 16;
  const std::uint32_t minor = version & 0xFFFFu;
  // A later layout is not ours to guess.
  if (major > kICCDRecordMajor || (major == kICCDRecordMajor && minor > kICCDRecordMinor)) return is;

  is >> s.USBGatrix >> s.GateMode >> s.MCPGain >> s.InsertionDelay >> s.Tessaline >> s.GateDelay >> s.GateWidth >>
      s.IOC >> s.IOCPeriod >> s.IOCPulses >> s.DelayStepMode >> s.DelayStepCoeff1 >> s.DelayStepCoeff2;
  // The width step group sits in the middle of the record. In a 1.2 record the outputs follow the
  // delay coefficients directly, so reading it there would consume output values.
  if (KmfRecordIO::Carries(major, minor, 3)) is >> s.WidthStepMode >> s.WidthStepCoeff1 >> s.WidthStepCoeff2;
  for (int i = 0; i < TICCDSave::cmOutputs; ++i) is >> s.OutEnabled[i] >> s.OutPolarity[i] >> s.OutDelay[i] >> s.OutWidth[i];
  if (KmfRecordIO::Carries(major, minor, 2)) {
    // Read through an integer because extracting a bool fails on numbers other than 0 and 1. The
    // flag changes only if the whole trigger group was read.
    std::int32_t invert = 0;
    is >> s.TriggerLevel >> s.TriggerTermination >> invert;
    if (is) s.InvertTriggerSource = invert != 0;
  }
  return is;
}
