// Delay-generator and tube data of the USB gated camera's head EEPROM. Field
// names are those of the EEPROM's INI text copy.
#ifndef KELVO_USB_GATRIX_EEPROM_DATA_H
#define KELVO_USB_GATRIX_EEPROM_DATA_H

#include <cstdint>

// Plain record whose public fields are read and written directly. The constructor fills them
// through SetDefaults, and two flag bytes also have accessors that look at bit 0 alone.
class TUSBGatrixEEPROMData {
public:
  TUSBGatrixEEPROMData() { SetDefaults(); }
  int SetDefaults();

  bool GetTessalineEnabled() const { return (TessalineEnabled & 0x01) != 0; }
  void SetTessalineEnabled(bool on) { TessalineEnabled = SetBit0(TessalineEnabled, on); }
  bool GetDirectGateEnabled() const { return (DirectGateEnabled & 0x01) != 0; }
  void SetDirectGateEnabled(bool on) { DirectGateEnabled = SetBit0(DirectGateEnabled, on); }

  // The character arrays have a fixed size, so a text that fills one leaves no room for a
  // terminator; readers must bound their reads by the array size.
  char GaterVersion[8];
  uint32_t MaxRepRate;
  uint32_t MinGateWidth;
  uint8_t TessalineEnabled;
  uint8_t DirectGateEnabled;
  uint8_t TubeDiameter;
  uint8_t GateWidth;
  uint8_t TubeOption;
  char Tube_Option[2];
  char Photocathode[7];
  char Phosphor[4];
  char TubeSerial[8];
  int32_t TubeType;
  char DDGSerial[8];
  uint32_t DDGType;
  char DDGVersion[8];
  uint8_t NoOfExternalOutputs;
  uint8_t GaterPLD;
  uint8_t MaxHeatSink;
  uint8_t HighHeatSink;
  uint8_t HystHeatSink;
  uint8_t MaxFrontEnd;
  uint8_t HighFrontEnd;
  uint8_t HystFrontEnd;
  uint8_t PAGAmpRst[12];

private:
  // Changes bit 0 and keeps the other seven: 0x81 switched off becomes 0x80.
  static uint8_t SetBit0(uint8_t flags, bool on) {
    return static_cast<uint8_t>(on ? (flags | 0x01) : (flags & ~0x01));
  }
};

#endif
