/*
 * Decides in the constructor which hardware continuous mode a camera offers. It test-writes two
 * engine FPGA registers through RegisterTest, compares the firmware version with a minimum, then
 * looks up two master-file sections. The results are stored, so the getters ask nothing more of
 * the camera.
 */
#include "SoftTriggerValidate.h"

#include <algorithm>
#include <vector>

#include "I2CInterface.h"
#include "I2cAddress.h"
#include "MasterFileParser.h"
#include "kelvostatus.h"

namespace {

constexpr unsigned char kTestByte = 0x63;
constexpr unsigned char kExposureScaleRegister = 0xF6;
constexpr unsigned char kExposureRegister = 0xF7;

}  // namespace

TSoftTriggerValidate::TSoftTriggerValidate(TI2CInterface* bus, bool checkFPGA, unsigned short firmwareVersion,
                                           bool checkFirmware, char const* masterFile, char const* directory,
                                           void* libraryHandle)
    : mBus(bus) {
  // Without the check or a bus, mFPGACompatible stays false and the mode stays 0. A failure on the
  // first register leaves the second untouched.
  if (checkFPGA && mBus != nullptr)
    mFPGACompatible = RegisterTest(kExposureScaleRegister, 4) && RegisterTest(kExposureRegister, 16);
  // Unchecked firmware counts as sufficient; when checked, 282 fails and 283 passes.
  if (checkFirmware && firmwareVersion < kFirstSoftTriggerFirmware) mFirmwareSufficient = false;
  mSoftTriggerSupported = mFPGACompatible && mFirmwareSufficient;

  if (masterFile != nullptr) {
    TMasterFileParser parser(masterFile, directory, libraryHandle, true);
    if (parser.GetSetupCode() == 0) {
      mHasSoftSection = parser.GetSectionExist("SEHSRN") == 0;
      mHasFastSection = parser.GetSectionExist("FEHSRN") == 0;
    }
  }
  // The fast section alone gives no mode: it only raises 1 to 4.
  if (mHasSoftSection && mSoftTriggerSupported) mHardwareContinuousMode = mHasFastSection ? 4 : 1;
}

bool TSoftTriggerValidate::RegisterTest(unsigned char reg, int length) {
  const unsigned char engine = Ti2cAddress::EngineFPGA;
  std::vector<unsigned char> saved(static_cast<size_t>(length), 0);
  // Writing just the register number selects where the following read starts.
  if (mBus->BurstWrite(engine, 1, &reg) != STATUS_SUCCESS) return false;
  if (mBus->BurstRead(engine, length, saved.data()) != STATUS_SUCCESS) return false;

  const unsigned char test[2] = {reg, kTestByte};
  std::vector<unsigned char> back(static_cast<size_t>(length), 0);
  const bool passed = mBus->BurstWrite(engine, 2, test) == STATUS_SUCCESS &&
                      mBus->BurstWrite(engine, 1, &reg) == STATUS_SUCCESS &&
                      mBus->BurstRead(engine, length, back.data()) == STATUS_SUCCESS && back[0] == kTestByte;

  // The register's own value goes back whatever the test found: a failed
  // read-back must not leave the test byte in the camera.
  std::vector<unsigned char> restore(saved.size() + 1, reg);
  // The register number leads the saved bytes: 1, 2, 3, 4 from 0xF6 go back as F6 01 02 03 04.
  std::copy(saved.begin(), saved.end(), restore.begin() + 1);
  const bool restored = mBus->BurstWrite(engine, static_cast<long>(restore.size()), restore.data()) == STATUS_SUCCESS;
  return passed && restored;
}
