// Small controller commands: operation mode, auxiliary TTL ports, baseline
// clamp, PCI mode, the next-kinetic handshake, the checks of random-track and
// multi-track settings, the dump-gate test, the card model and system
// configuration texts, GPIB, and the transport's events and status.
#include <cstring>

#include "AcqData.h"
#include "AcquisitionMode.h"
#include "CameraFileAccess.h"
#include "Device.h"
#include "GpibOSHandler.h"
#include "I2cAddress.h"
#include "LbSectionName.h"
#include "MasterFileParser.h"
#include "Micro.h"
#include "RTrkEvaluation.h"
#include "SlotState.h"
#include "kelvostatus.h"

using namespace KelvoInstruction;

namespace {

// Turns a single request into an exchange with the camera or a verdict on acquisition settings.
// Controller-card commands fill a TInstruction and pass it to UpLoadInstruction, which returns
// success without sending anything in demo mode or when a USB device is present. Baseline clamping
// on a Brevan type goes through I2C register writes instead, while event and status calls are
// handed to mp_device and need their own answer when it is null. The track checks and the
// dump-gate test work from AcqData, and turn to the detector's master file only after the cheaper
// tests have passed.
constexpr uint32_t kBaselineClampFromVersion = 146;
constexpr uint32_t kBaselineLevelFromVersion = 162;
constexpr int kRandomTrackReadMode = 2;

}  // namespace

unsigned int Micro::SetOperationMode(int mode) {
  TInstruction instruction{kSetOperationMode, static_cast<uint32_t>(mode), 0, 0}, reply;
  const int result = UpLoadInstruction(instruction, reply, nullptr);
  // The transport is told the mode whatever the upload returned; the caller sees only the upload's
  // result.
  if (mp_device != nullptr) mp_device->SetOperationMode(static_cast<unsigned int>(mode));
  return static_cast<unsigned int>(result);
}

unsigned int Micro::ReadAUXPort(int port, int* value) {
  TInstruction instruction{kReadAUXPort, static_cast<uint32_t>(port), 0, 0}, reply;
  const int result = UpLoadInstruction(instruction, reply, nullptr);
  // The port's value comes back in the first reply parameter. On failure the caller's variable
  // keeps its old content.
  if (result == STATUS_SUCCESS && value != nullptr) *value = static_cast<int>(reply.p1);
  return static_cast<unsigned int>(result);
}

unsigned int Micro::WriteAUXPort(int port, int value) {
  TInstruction instruction{kWriteAUXPort, static_cast<uint32_t>(port), static_cast<uint32_t>(value), 0}, reply;
  return static_cast<unsigned int>(UpLoadInstruction(instruction, reply, nullptr));
}

unsigned int Micro::SetPCIMode(int a, int b) {
  TInstruction instruction{kSetPCIMode, static_cast<uint32_t>(a), static_cast<uint32_t>(b), 0}, reply;
  return static_cast<unsigned int>(UpLoadInstruction(instruction, reply, nullptr));
}

unsigned int Micro::ReadyNextKinetic() {
  TInstruction instruction{kReadyNextKinetic, 0, 0, 0}, reply;
  return static_cast<unsigned int>(UpLoadInstruction(instruction, reply, nullptr));
}

unsigned int Micro::BaselineClamp(int on, int level) {
  if (IsBrevanType()) {
    // With FPGA version 2 or lower nothing is written, and the call still succeeds.
    if (GetFPGAVersion() > 2) {
      // Switching off is done by writing level 0. The 16-bit level is split over two registers,
      // high byte first: 300 is 0x012C, so 0x01 and then 0x2C are written.
      const int v = on != 0 ? level : 0;
      I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::BaselineClampHighByte, static_cast<unsigned char>((v >> 8) & 0xFF));
      I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::BaselineClampLowByte, static_cast<unsigned char>(v & 0xFF));
    }
    return STATUS_SUCCESS;
  }
  // A slot outside the table counts as version 0, which sends no instruction and returns success.
  const uint32_t version = m_slot >= 0 && m_slot < kMaxCameraSlots ? sVersion[m_slot][1] : 0;
  int result = STATUS_SUCCESS;
  // Versions 146 to 161 get only the enable instruction; from 162 on the level follows it. Here
  // only the value 1 enables, whereas the Brevan branch accepts any non-zero value.
  if (version >= kBaselineClampFromVersion) {
    TInstruction enable{kBaselineClampEnable, on == 1 ? 1u : 0u, 0, 0}, reply;
    result = UpLoadInstruction(enable, reply, nullptr);
    if (version >= kBaselineLevelFromVersion) {
      TInstruction levelInstruction{kBaselineClampLevel, static_cast<uint32_t>(level), 0, 0};
      result = UpLoadInstruction(levelInstruction, reply, nullptr);
    }
  }
  return static_cast<unsigned int>(result);
}

unsigned int Micro::ValidateRandomTracks(AcqData* data, int* tracks, int count) {
  if (data == nullptr || tracks == nullptr || count < 1) return STATUS_INVALID_TRACKS;
  const bool newer = m_usbDevicePresent || m_engineVersion > 100;
  const int frameTransfer = IsFrameTransferMode(data->mode) ? 1 : 0;
  // The builder derives the name of a master file section from the read-out settings, and the
  // evaluation then judges the tracks against that section. Both must get the same frame transfer
  // and newer flags.
  TlbSectionName builder(kRandomTrackReadMode, data->trigger_source, data->CustomTrackHBin, frameTransfer,
                         newer ? 1 : 0, data->mbNoHSectionUSB, data->mbDumpSectionHead);
  char section[7] = {};
  if (builder.GetSectionString(section) != 0) return STATUS_INVALID_TRACKS;
  TRTrkEvaluation evaluation(data, gblDLLhandle, tracks, count, newer, section, frameTransfer);
  switch (evaluation.getLastError()) {
    case TRTrkEvaluation::Valid: return STATUS_SUCCESS;
    // The master file's figures could not be had: a file problem, not the
    // caller's tracks.
    case TRTrkEvaluation::MasterFileValuesUnavailable: return STATUS_FILE_LOAD_ERROR;
    default: return STATUS_INVALID_TRACKS;
  }
}

unsigned int Micro::ValidateMultiTrackScan(AcqData* data, int height, int tracks, int left, int right, int hbin,
                                           int vbin, int gap, int offset, int skip, int subFrames) {
  if (data == nullptr) return STATUS_PARAM1_INVALID;
  // Spans are summed in 64 bits so that large counts cannot wrap into range.
  const int64_t rows = data->no_vertical_pixels;
  const int64_t columns = data->no_horizontal_pixels;
  const int64_t minimum = data->ChannelMinimumImageLength();

  // The checks run in parameter order and the first failure decides the status. Later checks rely
  // on earlier ones, so their order matters.
  if (height < 1 || height > rows) return STATUS_PARAM1_INVALID;
  if (tracks < 1 || int64_t{tracks} * height > rows) return STATUS_PARAM2_INVALID;
  if (left < 1 || left > columns) return STATUS_PARAM3_INVALID;
  // Both edges are inclusive: left 1 and right 1024 give a width of 1024.
  const int64_t width = int64_t{right} - left + 1;
  if (right < 1 || right > columns || width < minimum) return STATUS_PARAM4_INVALID;
  // The width must divide evenly into bins, and the binned width must still reach the minimum:
  // 1024 columns binned by 4 leave 256.
  if (hbin < 1 || hbin > columns || width % hbin != 0 || width / hbin < minimum) return STATUS_PARAM5_INVALID;
  // Horizontal binning is accepted only when each track is binned vertically over its full height.
  if (hbin > 1 && height != vbin) return STATUS_PARAM6_INVALID;
  // Testing vbin below 1 first keeps the remainder from dividing by zero.
  if (hbin == 1 && (vbin < 1 || height % vbin != 0)) return STATUS_PARAM6_INVALID;
  // Rows from the first track's start to the last one's end, with gaps only between tracks: 5
  // tracks of height 20 and gap 10 give 4 * 30 + 20 = 140.
  const int64_t e1 = (int64_t{tracks} - 1) * (int64_t{gap} + height) + height;
  if (gap < 0 || e1 > rows) return STATUS_PARAM7_INVALID;
  const int64_t e2 = e1 + offset;
  if (offset < 0 || e2 > rows) return STATUS_PARAM8_INVALID;
  // A single step must fit before the sub-frame count is blamed. With 256 rows, e2 = 156 and skip
  // 50, three sub-frames end exactly at row 256 and pass, while a fourth fails with the tenth
  // parameter's status. For one sub-frame skip has no effect.
  if (subFrames > 1 && (skip < 0 || e2 + skip > rows)) return STATUS_PARAM9_INVALID;
  if (subFrames < 1 || e2 + (int64_t{subFrames} - 1) * skip > rows) return STATUS_PARAM10_INVALID;
  return STATUS_SUCCESS;
}

bool Micro::IsDumpGateAvailable(AcqData* data) {
  // The pixel count must be positive because the next test divides by it.
  if (data == nullptr || !data->IsEMGainAvailable() || data->no_horizontal_pixels <= 0) return false;
  if (data->mEMCCDRegisterSize / data->no_horizontal_pixels != 1) return false;
  if (data->mMasterFile == nullptr) return false;
  TMasterFileParser master(data->mMasterFile, m_detectorIni, gblDLLhandle, true);
  // Both parser calls report success as 0, so the section is looked up only after the parser has
  // been set up.
  return master.GetSetupCode() == 0 && master.GetSectionExist("FIHCDN") == 0;
}

void Micro::SetControllerCardModel(const char* text) {
  // Text that does not fit with its terminator is ignored as a whole, not truncated, and the
  // previous model stays.
  if (text == nullptr || std::strlen(text) >= sizeof m_controllerCardModel) return;
  std::memcpy(m_controllerCardModel, text, std::strlen(text) + 1);
}

int Micro::GetFIFOLevel() { return mp_device != nullptr ? mp_device->GetFIFOLevel() : 0; }

void Micro::IsExternalI2CBusAvailable(unsigned int* available) {
  if (mp_device != nullptr) {
    mp_device->IsExternalI2CBusAvailable(available);
  } else if (available != nullptr) {
    *available = 0;
  }
}

unsigned int Micro::SetCameraStatusEnable(unsigned int mask) {
  return mp_device != nullptr ? mp_device->SetCameraStatusEnable(mask)
                              : static_cast<unsigned int>(STATUS_DEVICE_NOT_OPEN);
}

bool Micro::TestForSaturation(unsigned int count) {
  // Saturated means strictly more than a tenth of the data length: for 1000, a count of 101
  // qualifies and 100 does not. While the test is off the stored flag is left alone and the answer
  // is false.
  if (m_saturationTest) m_saturated = count > 0.1 * GetDataLength();
  return m_saturationTest && m_saturated;
}

unsigned int Micro::GPIBSend(int board, short address, char* text) {
  TGpibOSHandler* gpib = GetGpibOSHandler();
  return gpib != nullptr ? gpib->SendText(board, address, text) : static_cast<unsigned int>(STATUS_DEVICE_NOT_OPEN);
}

unsigned int Micro::GPIBReceive(int board, short address, char* buffer, int length) {
  TGpibOSHandler* gpib = GetGpibOSHandler();
  return gpib != nullptr ? gpib->ReceiveText(board, address, buffer, length)
                         : static_cast<unsigned int>(STATUS_DEVICE_NOT_OPEN);
}

// ---- Events and status of the transport ----

#define KELVO_FORWARD(call, ...) \
  return mp_device != nullptr ? mp_device->call(__VA_ARGS__) : static_cast<unsigned int>(STATUS_DEVICE_NOT_OPEN)

// The macro holds the whole return statement, so these bodies need nothing more; without a
// transport they return STATUS_DEVICE_NOT_OPEN.
unsigned int Micro::SetDriverEvent(void* event) { KELVO_FORWARD(SetDriverEvent, event); }
unsigned int Micro::SetESDEvent(void* event) { KELVO_FORWARD(SetESDEvent, event); }
unsigned int Micro::SetAcqStatusEvent(void* event) { KELVO_FORWARD(SetAcqStatusEvent, event); }
unsigned int Micro::SetPhosphorEvent(void* event) { KELVO_FORWARD(SetPhosphorEvent, event); }
unsigned int Micro::SetFrontEndEvent(void* event) { KELVO_FORWARD(SetFrontEndEvent, event); }
unsigned int Micro::SetTECEvent(void* event) { KELVO_FORWARD(SetTECEvent, event); }
unsigned int Micro::SetSaturationEvent(void* event) { KELVO_FORWARD(SetSaturationEvent, event); }
unsigned int Micro::GetESDEventStatus(unsigned int* status) { KELVO_FORWARD(GetESDEventStatus, status); }
unsigned int Micro::GetCameraEventStatus(unsigned int* status) { KELVO_FORWARD(GetCameraEventStatus, status); }
unsigned int Micro::GetCameraEventCount(unsigned int* first, unsigned int* second) {
  KELVO_FORWARD(GetCameraEventCount, first, second);
}

#undef KELVO_FORWARD

// Returns a bool, so a missing transport reads the same as a failed wait set-up.
bool Micro::SetWaitEvent(KelvoUtility::TKelvoEvent* event) {
  return mp_device != nullptr && mp_device->SetWaitEvent(event);
}
