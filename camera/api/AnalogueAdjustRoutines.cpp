// Routines with which a service or calibration tool adjusts the analogue
// front end of the current camera (AnalogueAdjustRoutines.h). The
// controller keeps the tables and writes the entry of the current set-up.
#include "AnalogueAdjustRoutines.h"

#include <cstdlib>

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraSlots.h"
#include "Micro.h"
#include "ReadoutSpeedRoutines.h"

namespace {

// The amplifier reset DAC and its register.
constexpr unsigned char kAmpRSTDevice = 0x40;
// This goes out as the first byte of the burst, ahead of the two value bytes.
constexpr unsigned char kAmpRSTRegister = 0x30;

// Answers a status rather than a bool, so callers compare it with STATUS_SUCCESS. Zero is accepted
// and size itself is refused: with size 16, positions 0 to 15 pass and -1 and 16 do not.
unsigned int Within(int position, int size) {
  return position >= 0 && position < size ? static_cast<unsigned int>(STATUS_SUCCESS)
                                          : static_cast<unsigned int>(STATUS_PARAM1_INVALID);
}

// The selected speed's position in its channel's own speed list; 0 when it
// is not in the list.
int SpeedPosition(AcqData& acq, int channel) {
  float speeds[ADChannel::kMaxSpeeds] = {};
  int count = 0;
  int bits = 0;
  // The list is looked up by the channel's code file, so the position counts within this channel's
  // speeds and can differ from readout_index.
  acq.ChannelSpeeds(acq.mADChannels[channel].mCodeFile, &count, speeds, &bits);
  const float speed = acq.readout_speed[acq.readout_index];
  // The second bound keeps the loop inside speeds even when count is larger than the array. The
  // comparison is exact, so a speed matches only if both places hold the identical float.
  for (int i = 0; i < count && i < ADChannel::kMaxSpeeds; ++i)
    if (speeds[i] == speed) return i;
  return 0;
}

int AnalogueOffsetEntry(Micro& micro, AcqData& acq) { return micro.getAnalogPAGOffsetIndex(&acq); }
int DigitalOffsetEntry(Micro& micro, AcqData& acq) { return micro.getDigitalPAGOffsetIndex(&acq); }

// Hands table to the controller's adjustment when the entry of the current
// set-up (entryOf) lies within its size.
template <class Value, class EntryOf>
void AdjustTable(TCallFrame& call, Value* table, int size, EntryOf entryOf, void (Micro::*adjust)(Value*, AcqData*)) {
  // The null test runs before the controller step, so the lambda never passes on a null table. The
  // outcome stays in the frame, where the caller reads it with Code().
  call.NotInitialised().Param(1, table != nullptr).ActOnController([&](Micro& micro) -> unsigned int {
    AcqData& acq = *Acquisition[call.Slot()];
    // An entry outside the table gets the same code as a null table, and the controller's
    // adjustment is not called.
    if (Within(entryOf(micro, acq), size) != STATUS_SUCCESS) return STATUS_PARAM1_INVALID;
    (micro.*adjust)(table, &acq);
    // The adjustment returns nothing, so success means that it was called, not that the camera
    // confirmed a write.
    return STATUS_SUCCESS;
  });
}

}  // namespace

// Picks one table by head type, bit depth and amplifier, reads the cell at gain row and speed
// column, and sends it as a three-byte I2C burst. The table pointers are not checked at the start,
// because only the chosen one has to be non-null.
unsigned int ktsys_AdjustAmpRST(int channelNumber, int (*hs16)[kAmpRSTSpeedPositions],
                                int (*hc16)[kAmpRSTSpeedPositions], int (*hs18)[kAmpRSTSpeedPositions],
                                int (*hc18)[kAmpRSTSpeedPositions], unsigned short (*hs20)[kAmpRSTSpeedPositions],
                                unsigned short (*hc20)[kAmpRSTSpeedPositions]) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _piHS16[%p ]  _piHC16[%p ]  _piHS18[%p ]  _piHC18[%p ]  _piHS20[%p ]  _piHC20[%p ]\n",
              static_cast<void*>(hs16), static_cast<void*>(hc16), static_cast<void*>(hs18),
              static_cast<void*>(hc18), static_cast<void*>(hs20), static_cast<void*>(hc20));
  // A channel number that is not the selected channel's answers at once.
  bool otherChannel = false;
  call.NotInitialised().ActOnController([&](Micro& micro) -> unsigned int {
    AcqData& acq = *Acquisition[call.Slot()];
    const int channel = readout::SelectedChannel(acq);
    if (channel < 0) return STATUS_PARAM1_INVALID;
    // The caller's number is compared with the number at the start of the channel's speed prefix,
    // not with the index into mADChannels. A prefix without leading digits counts as 0.
    if (std::atoi(acq.mADChannels[channel].mSpeedPrefix) != channelNumber) {
      otherChannel = true;
      return STATUS_PARAM1_INVALID;
    }
    const int position = SpeedPosition(acq, channel);
    const int row = micro.GetPreAmpGainIndex(acq, channel);
    // Both indices are checked before any table is touched, as they are used unchecked in the cell
    // read below.
    if (Within(row, kAmpRSTGainRows) != STATUS_SUCCESS || Within(position, kAmpRSTSpeedPositions) != STATUS_SUCCESS)
      return STATUS_PARAM1_INVALID;
    const bool conventional = acq.mAmplifier == 1;
    // hs16 remains the choice when no branch below selects another table, which includes a Carrow
    // XL head at a bit depth other than 16, 18 or 20.
    int (*wide)[kAmpRSTSpeedPositions] = hs16;
    unsigned short (*narrow)[kAmpRSTSpeedPositions] = nullptr;
    // Records which pointer type was chosen, so that a null 20-bit table is refused instead of
    // falling back to wide.
    bool sixteenBitTable = false;
    if (micro.IsCarrowXLPresent()) {
      if (acq.mBitsPerPixel == 18) {
        wide = conventional ? hc18 : hs18;
      } else if (acq.mBitsPerPixel == 20) {
        narrow = conventional ? hc20 : hs20;
        sixteenBitTable = true;
      } else if (acq.mBitsPerPixel == 16) {
        wide = conventional ? hc16 : hs16;
      }
    }
    // Tested after the Carrow XL block, so this choice takes precedence over the one made there.
    if (micro.IsCarrowLRPresent()) {
      // Both conditions are needed for hc20: version 42 with high capacity 1 selects it, while
      // version 41 selects hs20 whatever the capacity.
      narrow = acq.mEPROMVersion > 41 && acq.mHighCapacity == 1 ? hc20 : hs20;
      sixteenBitTable = true;
    }
    if (sixteenBitTable ? narrow == nullptr : wide == nullptr) return STATUS_PARAM1_INVALID;
    const int value = sixteenBitTable ? narrow[row][position] : wide[row][position];
    // High byte first: a value of 0x1234 is sent as 0x30, 0x12, 0x34. Only the low 16 bits of an
    // entry from the int tables reach the DAC.
    const unsigned char burst[3] = {kAmpRSTRegister, static_cast<unsigned char>((value >> 8) & 0xFF),
                                    static_cast<unsigned char>(value & 0xFF)};
    // The length of 3 counts the register byte, and the status of the transfer becomes the code of
    // the call.
    return micro.I2CBurstWrite(kAmpRSTDevice, 3, burst);
  });
  // The code is the same STATUS_PARAM1_INVALID that other refusals give; the flag serves only to
  // leave without a result line.
  if (otherChannel) return call.Code();
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// The bound in the signature is not enforced by the language, so the caller must really supply
// kAdjustCDSSettings values. The selected speed's readout_index is the entry checked against it.
unsigned int ktsys_AdjustCDSSamples(unsigned short samples[kAdjustCDSSettings]) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pui8CDSSamples[%p ]\n", static_cast<void*>(samples));
  AdjustTable(call, samples, kAdjustCDSSettings, [](Micro&, AcqData& acq) { return acq.readout_index; },
              &Micro::AdjustCDSSamples);
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// The limit is 64 / 4 = 16 because readout_index counts groups of four: index 15 is the last one
// accepted, and 16 would lie past the table.
unsigned int ktsys_AdjustPAGDivider(unsigned short dividers[kAdjustDividers]) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _pui8PAGDivider[%p ]\n", static_cast<void*>(dividers));
  // Four dividers for each of the first sixteen entries.
  AdjustTable(call, dividers, kAdjustDividers / 4, [](Micro&, AcqData& acq) { return acq.readout_index; },
              &Micro::AdjustPAGDivider);
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// The controller works out the entry here, and it is compared with the full table size, not with a
// quarter of it as for the dividers.
unsigned int ktsys_AdjustPAGOffset(unsigned char offsets[kAdjustAnalogueOffsets]) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _ucOffset[%p ]\n", static_cast<void*>(offsets));
  AdjustTable(call, offsets, kAdjustAnalogueOffsets, AnalogueOffsetEntry, &Micro::AdjustPAGOffset);
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Uses the same entry calculation and limit as the unbinned offsets; only the controller method
// that receives the table differs.
unsigned int ktsys_AdjustBinPAGOffset(unsigned char offsets[kAdjustAnalogueOffsets]) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _ucOffset[%p ]\n", static_cast<void*>(offsets));
  AdjustTable(call, offsets, kAdjustAnalogueOffsets, AnalogueOffsetEntry, &Micro::AdjustBinPAGOffset);
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Digital offsets have an index calculation of their own, so the entry accepted here may differ
// from the analogue one for the same set-up.
unsigned int ktsys_AdjustDigitalPAGOffset(short offsets[kAdjustDigitalOffsets]) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _ps_offset[%p ]\n", static_cast<void*>(offsets));
  AdjustTable(call, offsets, kAdjustDigitalOffsets, DigitalOffsetEntry, &Micro::AdjustDigitalPAGOffset);
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Checks its five pointers itself, since AdjustTable handles a single table. The first null one in
// parameter order decides the code.
unsigned int ktsys_AdjustDigitalPAGDynamicOffset(short* offsets, short* minimum, short* maximum, short* range,
                                                 short* binOffsets) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised()
      .Param(1, offsets != nullptr)
      .Param(2, minimum != nullptr)
      .Param(3, maximum != nullptr)
      .Param(4, range != nullptr)
      .Param(5, binOffsets != nullptr)
      .ActOnController([&](Micro& micro) -> unsigned int {
        AcqData& acq = *Acquisition[call.Slot()];
        // One check covers all five tables because they share one length. A refusal names
        // parameter 1, although the index applies to each of them.
        if (Within(DigitalOffsetEntry(micro, acq), kAdjustDigitalOffsets) != STATUS_SUCCESS)
          return STATUS_PARAM1_INVALID;
        micro.AdjustDigitalPAGDynamicOffset(offsets, minimum, maximum, range, binOffsets, &acq);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Any non-zero value switches it on. The set-up request's outcome is not examined, so success
// means only that it was made.
unsigned int ktsys_AdjustLowFreqNoiseSuppression(unsigned int on) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().ActOnController([&](Micro& micro) -> unsigned int {
    micro.SetupLowFreqNoiseSuppression(on != 0);
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int ktsys_I2CFrontEndControl(unsigned int command) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: command[ %lu ]\n", static_cast<unsigned long>(command));
  // The command is tested before the slot, so a command of 2 gives the parameter code even on an
  // uninitialised slot.
  call.Param(1, command == 0 || command == 1).NotInitialised().ActOnController([&](Micro& micro) {
    return micro.I2CFrontEndControl(command);
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}
