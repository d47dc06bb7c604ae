// The cooler and temperature sensors of a simulated camera head: a
// first-order thermal model (the sensor moves towards the set point while the
// cooler runs, towards ambient while it does not) behind the head's
// temperature devices. Attached to a bus (SimI2CBus::thermal), it answers
//  - the sensor ADCs 0x14 and 0x18: a burst read returns the conversion that
//    finished since the previous read and starts the next, so a reading
//    needs two reads a conversion time apart; one byte written to 0x18 is
//    its set-up byte;
//  - the 16-bit set-point DAC 0x41 ({0x30, high, low});
//  - the 8-bit DAC 0x4C: sensor / set point (0x40), set-point read-back
//    (0x41), ambient (0x42), cooler voltage (0x43), or 0xC8 to 0xCB;
//  - the 12-bit sensor ADC 0x50 and set-point DAC 0x60;
//  - engine register 0xB0: bit 0 enables the cooler (heads with an
//    inhibitor), bit 7 reports a temperature trip;
//  - a classic card's instructions 16 (set point code, 999 off), 17 (the
//    sensor as an 8-bit code of the card's range) and 33 (rate).
// Time comes from the clock the test gives (library milliseconds), else
// only from Advance.
#ifndef KELVO_SIM_USBCAM_SIMTHERMALHEAD_H
#define KELVO_SIM_USBCAM_SIMTHERMALHEAD_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace usbsim {

class SimI2CBus;

class SimThermalHead {
 public:
  // degrees = slope × code + offset.
  struct Linear {
    double slope = 1.0, offset = 0.0;
    double Degrees(double code) const { return slope * code + offset; }
    double Code(double degrees) const { return (degrees - offset) / slope; }
  };

  // Configuration, set before the library talks to the head.
  double ambientC = 20.0;
  double tauSeconds = 20.0;
  bool usesInhibitor = false;     // bit 0 of engine register 0xB0 gates the cooler
  Linear adc16;                   // 0x14 / 0x18 sensor word
  int adcShift = 0;               // 4: the ADC gives a 12-bit code in the upper bits
  Linear dac16;                   // 0x41 set point
  Linear dac8{-0.649, 26.54};     // 0x4C channels 0 and 1
  double conversionMs = 33.0;
  std::function<double()> clockMs;
  int classicMaximum = 20, classicMinimum = -80;
  int classicReplyOverride = -1;  // >= 0: instruction 17 answers this code

  // State, through the lock.
  double Temperature();
  void SetTemperature(double degrees);
  // A head found cooling towards degrees: the cooler was left running before
  // the library started (no set-point write is recorded).
  void StartCooling(double degrees);
  double SetPoint();
  bool CoolerRunning();
  void SetTripped(bool tripped);
  void Advance(double seconds);
  // Set-up bytes written to 0x18; instruction 33 parameters (p1, p2).
  std::vector<uint8_t> AdcSetup();
  std::vector<uint32_t> RateInstruction();
  // Set-point writes the head took, in degrees (NaN: cooler off).
  std::vector<double> SetPointHistory();
  // The raw DAC codes of those writes (-1 for a classic card's off code).
  std::vector<long> SetPointCodes();

  // Bus hooks: true when the model took the transfer.
  bool Write(SimI2CBus& bus, uint8_t address, const uint8_t* data, std::size_t length);
  bool ReadRegister(SimI2CBus& bus, uint8_t address, uint8_t reg, uint8_t* value);
  bool BurstRead(SimI2CBus& bus, uint8_t address, uint8_t* out, std::size_t length);
  // A classic card's temperature instructions; true when handled.
  bool Instruction(uint32_t code, uint32_t p1, uint32_t p2, uint32_t* replyP1);

 private:
  void Sync();
  void AdvanceLocked(double seconds);
  void SetSetPoint(double degrees, bool on, long code);
  bool Running() const { return mSetPointOn && !mTripped && (!usesInhibitor || mInhibitorEnabled); }
  uint16_t SensorWord() const;

  std::mutex mLock;
  double mTemperature = 20.0;
  double mSetPoint = 20.0;
  bool mSetPointOn = false;
  bool mTripped = false;
  bool mInhibitorEnabled = false;
  double mLastMs = -1.0;
  // The ADC's finished and running conversions.
  uint16_t mLatched = 0;
  bool mConverting = false;
  double mConversionStart = 0.0;
  uint8_t mDac8SetPoint = 0;
  uint16_t mGatrixSetPoint = 0;
  std::vector<uint8_t> mAdcSetup;
  std::vector<uint32_t> mRate;
  std::vector<double> mHistory;
  std::vector<long> mCodes;
  double mNowMs = 0.0;  // time of the model, in milliseconds
};

}  // namespace usbsim

#endif
