// A controller for tests of the capability object, the pre-amp gain lists
// and the camera slots: every answer is a public field.
#ifndef KELVO_PARAMS_TESTS_FAKECONTROLLER_H
#define KELVO_PARAMS_TESTS_FAKECONTROLLER_H

#include <map>
#include <vector>

#include "AcqData.h"
#include "NeutralMicro.h"

// Stands in for a camera controller: tests set the public fields, hand the object to the code
// under test, and its queries return those fields. Calls that would change hardware succeed
// without effect or leave a trace, such as a counter or the last limits given. The fields are
// independent of each other, so a test has to keep related ones consistent itself.
class FakeController : public NeutralMicro {
 public:
  int productID = 0;
  int fpgaVersion = 0;
  unsigned int version = 0;
  std::map<unsigned char, unsigned char> engineRegisters;  // registers of device 0x70
  // Any other status makes each I2CRead fail with it, whatever registers are set.
  unsigned int i2cReadResult = STATUS_SUCCESS;
  int i2cReads = 0;
  bool corsalind = false;
  bool canTalk = false;
  bool colour = false;
  bool toviR = false;
  bool mirela = false;
  int emToReal = 0;
  bool digitalPreAmpPresent = false;
  // Handed out as it is and not deleted here, so the test keeps the object alive. Its presence is
  // answered separately by digitalPreAmpPresent.
  TDigitalPreAmp* digitalPreAmp = nullptr;
  std::vector<unsigned int> dividers;
  std::vector<unsigned int> cdsSamples;
  // Not tied to the size of dividers: by default 16 are announced while the list is empty.
  int numberDividers = 16;
  int numberCDS = 4;
  int setupCropModeCalls = 0;

  unsigned int I2CWrite(unsigned char, unsigned char, unsigned char) override { return STATUS_SUCCESS; }
  unsigned int I2CRead(unsigned char device, unsigned char reg, unsigned char* value) override {
    // Counted before the failure check, so failed reads are included.
    ++i2cReads;
    *value = 0;
    if (i2cReadResult != STATUS_SUCCESS) return i2cReadResult;
    // Only device 0x70 has registers. Others, and registers not set, read as 0 with success;
    // count() avoids adding an entry for a register that was merely asked for.
    if (device == 0x70 && engineRegisters.count(reg)) *value = engineRegisters[reg];
    return STATUS_SUCCESS;
  }
  unsigned int I2CBurstWrite(unsigned char, int, const unsigned char*) override { return STATUS_SUCCESS; }
  unsigned int I2CBurstRead(unsigned char, int, unsigned char*) override { return STATUS_SUCCESS; }
  unsigned int I2CWriteExternal(unsigned char, unsigned char, unsigned char) override { return STATUS_SUCCESS; }
  unsigned int I2CReadExternal(unsigned char, unsigned char, unsigned char*) override { return STATUS_SUCCESS; }
  unsigned int I2CBurstWriteExternal(unsigned char, int, const unsigned char*) override { return STATUS_SUCCESS; }
  unsigned int I2CBurstReadExternal(unsigned char, int, unsigned char*) override { return STATUS_SUCCESS; }
  unsigned int I2CEepromProtection(int) override { return STATUS_SUCCESS; }
  unsigned int SetCustomModeShutter(bool) override { return STATUS_SUCCESS; }
  // The limits the last temperature range set-up was given: {minimum, maximum}.
  std::vector<short> temperatureLimits;
  void InitializeTemperatureControl(int, short minTemp, short maxTemp, char) override {
    // Replaces the earlier pair, so only the latest call can be checked.
    temperatureLimits = {minTemp, maxTemp};
  }

  bool GetCorsalind() override { return corsalind; }
  void GetProductID(int* id) override { *id = productID; }
  int GetFPGAVersion() override { return fpgaVersion; }
  unsigned int GetVersion(unsigned int* v) override {
    *v = version;
    return STATUS_SUCCESS;
  }
  bool IsMirelaPresent() override { return mirela; }
  bool IsToviRPresent() override { return toviR; }
  bool IsCCDColour() override { return colour; }
  bool CanTalkWhilstAcquiring() override { return canTalk; }
  // The scan state the status poll reads: 3 while an acquisition runs.
  unsigned int scanStatus = 3;
  int scanStatusCalls = 0;
  unsigned int GetScanStatus() override {
    // Lets a test see how often the state was polled, as the answer itself does not change by
    // polling.
    ++scanStatusCalls;
    return scanStatus;
  }
  int EMToReal(AcqData&, int, int* real) override {
    *real = emToReal;
    // The result follows from the gain: emToReal of 5 gives 5 and returns 1, while 0 or less
    // returns 0 with the value still stored.
    return emToReal > 0 ? 1 : 0;
  }
  void GetNumberPAGDividers(int* n) override { *n = numberDividers; }
  void GetNumberCDSSamples(int* n) override { *n = numberCDS; }
  void GetPAGDividers(unsigned int* d, unsigned int i) override {
    // An index past the list leaves the caller's variable as it was. With two dividers set, index
    // 2 writes nothing, although GetNumberPAGDividers may announce 16.
    if (i < dividers.size()) *d = dividers[i];
  }
  void GetCDSSamples(unsigned int* c, unsigned int i) override {
    if (i < cdsSamples.size()) *c = cdsSamples[i];
  }
  bool IsDigitalPreAmpPresent(int) override { return digitalPreAmpPresent; }
  TDigitalPreAmp* GetDigitalPreAmp() override { return digitalPreAmp; }
  void SetupCropMode(AcqData&) override { ++setupCropModeCalls; }
};

#endif
