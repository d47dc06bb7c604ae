// Whether a USB camera supports the hardware continuous (software-triggered)
// mode: its engine FPGA must really have the exposure registers (a test byte
// written and read back), its firmware must be recent enough, and its
// master file must hold the soft-trigger sections.
#ifndef KELVO_TRANSPORT_SOFTTRIGGERVALIDATE_H
#define KELVO_TRANSPORT_SOFTTRIGGERVALIDATE_H

class TI2CInterface;

class TSoftTriggerValidate {
 public:
  static constexpr unsigned short kFirstSoftTriggerFirmware = 283;

  // Runs every test; the master file, directory and library handle go to
  // the master-file reader.
  TSoftTriggerValidate(TI2CInterface* bus, bool checkFPGA, unsigned short firmwareVersion, bool checkFirmware,
                       char const* masterFile, char const* directory, void* libraryHandle);

  // 0 none, 1 soft trigger, 4 soft trigger with the fast section.
  int GetHardwareContinuousMode() const { return mHardwareContinuousMode; }
  bool GetFPGATavrenCompatible() const { return mFPGACompatible; }

 private:
  // Writes the test byte to an engine register of length bytes and reads it
  // back; the register's own bytes are put back whenever they were read.
  bool RegisterTest(unsigned char reg, int length);

  TI2CInterface* mBus;
  int mHardwareContinuousMode = 0;
  bool mSoftTriggerSupported = false;
  bool mFPGACompatible = false;
  bool mFirmwareSufficient = true;
  bool mHasSoftSection = false;
  bool mHasFastSection = false;
};

#endif
