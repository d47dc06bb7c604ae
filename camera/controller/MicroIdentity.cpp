// Who the camera is and how the controller comes up: model text, USB driver
// and firmware identity, the card's hardware and program versions, camera
// power on PCIe cards, the per-frame metadata size, the orientation of
// retrieved images, head EEPROM write protection and the thin operations
// through which the exported calls reach the transport.
#include <algorithm>
#include <cstring>
#include <string>

#include "CameraCapabilities.h"
#include "Device.h"
#include "I2cAddress.h"
#include "Micro.h"
#include "PrivateProfile.h"
#include "SlotState.h"
#include "kelvostatus.h"

using namespace KelvoInstruction;

namespace {

// Answers questions about the camera and its card, and passes exported calls on to the transport
// object. Most methods forward to that object when it exists and otherwise report that the device
// is not open, though some treat its absence as success. Card queries and power control travel as
// mailbox instructions, with their answers unpacked from the reply's words. Image orientation and
// storage mode are kept in the controller's own fields, and the card's program version is also
// saved in a table by slot. Power changes ask for the current state first, and EEPROM protection
// takes a different path for each camera family.
constexpr unsigned int kPowerQuery = 2;
constexpr unsigned int kPowerOn = 1;
constexpr unsigned int kPowerOff = 0;
constexpr int kHostToDevice = 0;
// This request and the next differ only in their code; both carry the same keyword as data.
constexpr int kEepromOpen = 0xC1;
constexpr int kEepromProtect = 0xC2;
// Device address that receives the two guard bytes on a Falcor Ultra, in place of the keyword
// request.
constexpr unsigned char kFalcorUltraEepromGuard = 0x2F;
// Bytes copied from the caller's record, and also the length given in the instruction.
constexpr unsigned int kSensorFormatBytes = 24;

}  // namespace

// ---- Identity ----

bool Micro::PopulateUSBDevicePresent() {
  struct Model {
    int id;
    const char* text;
  };
  // Two ids, 17 and 18, share one text. An id not in the table falls through to the Fennick name
  // below.
  static const Model kModels[] = {
      {5, "Kelvo Brevan"},      {12, "Kelvo Carrow"},     {22, "Kelvo Carrow-XL"},
      {26, "Kelvo Carrow-L"},   {7, "Kelvo Tovi"},        {8, "Kelvo Ostrel"},
      {15, "Kelvo USB Gatrix"}, {9, "Kelvo USB ICCD"},    {13, "Kelvo Pellan"},
      {21, "Kelvo Pellan CCD"}, {17, "Kelvo Falcor Ultra"}, {18, "Kelvo Falcor Ultra"},
      {14, "Kelvo Mirela"},
  };
  // Starts at 0, which matches no entry, so an id left unset by GetProductID also ends at the
  // fallback name.
  int id = 0;
  GetProductID(&id);
  for (const Model& model : kModels) {
    if (model.id == id) {
      // Copies at most one byte less than the field and never touches the last one, so the text
      // relies on that last byte already being zero.
      std::strncpy(m_cameraModel, model.text, sizeof m_cameraModel - 1);
      // For a listed model the result is the driver check, not whether a match was found; the
      // fallback below returns false without asking.
      return IsDeprecatedUSBDriver();
    }
  }
  std::strncpy(m_cameraModel, "Kelvo Fennick", sizeof m_cameraModel - 1);
  return false;
}

unsigned int Micro::GetDriverVersion(char* text) {
  return mp_device != nullptr ? mp_device->GetDriverVersion(text) : static_cast<unsigned int>(STATUS_DEVICE_NOT_OPEN);
}

bool Micro::IsDeprecatedUSBDriver() { return mp_device != nullptr && mp_device->IsDeprecatedUSBDriver(); }

unsigned int Micro::GetEEPROMID(int* id) {
  return mp_device != nullptr ? mp_device->GetEEPROMID(id) : static_cast<unsigned int>(STATUS_DEVICE_NOT_OPEN);
}

unsigned int Micro::GetFirmwareDetails(int* a, int* b, int* c) {
  return mp_device != nullptr ? mp_device->GetFirmwareDetails(a, b, c)
                              : static_cast<unsigned int>(STATUS_DEVICE_NOT_OPEN);
}

int Micro::SetUSBFirmwareMode(int mode) {
  return mp_device != nullptr ? mp_device->SetUSBFirmwareMode(mode) : static_cast<int>(STATUS_DEVICE_NOT_OPEN);
}

unsigned int Micro::GetNumberUSBdevices(int* count) {
  return mp_device != nullptr ? mp_device->GetNumberUSBdevices(count)
                              : static_cast<unsigned int>(STATUS_DEVICE_NOT_OPEN);
}

bool Micro::isUSBLibraryLoaded() { return mp_device != nullptr && mp_device->usbLibraryLoaded(); }

// Reports success even without a transport, since there is then nothing to close.
unsigned int Micro::AllUSBdevicesRemoved() {
  if (mp_device != nullptr) mp_device->CloseUSBDevice();
  return STATUS_SUCCESS;
}

unsigned int Micro::OneUSBdeviceAdded() {
  if (mp_device != nullptr) mp_device->OpenUSBDevice();
  return STATUS_SUCCESS;
}

unsigned int Micro::KelvoVendorRequest(int request, int value, int index, int length, int direction, char* data) {
  if (mp_device == nullptr) return STATUS_DEVICE_NOT_OPEN;
  return mp_device->KelvoVendorRequest(request, value, index, length, direction, data);
}

// A failure of either read is reported as STATUS_I2C_ERROR, whatever the cause. If only the second
// fails, major already holds the value read and minor is 0.
unsigned int Micro::GetEngineVersionFromFPGA(unsigned char& major, unsigned char& minor) {
  if (I2CRead(Ti2cAddress::EngineFPGA, Ti2cAddress::MajorVersion, &major) != STATUS_SUCCESS) return STATUS_I2C_ERROR;
  if (I2CRead(Ti2cAddress::EngineFPGA, Ti2cAddress::MinorVersion, &minor) != STATUS_SUCCESS) return STATUS_I2C_ERROR;
  return STATUS_SUCCESS;
}

unsigned int Micro::GetHardware(THardware* record) {
  if (record == nullptr) return STATUS_PARAM1_INVALID;
  *record = THardware{};
  // On a USB camera no instruction is sent: the caller gets an all-zero record and success.
  if (m_usbDevicePresent) return STATUS_SUCCESS;
  TInstruction instruction{kGetHardware, 0, 0, 0}, reply;
  const int result = UpLoadInstruction(instruction, reply, nullptr);
  if (result == STATUS_SUCCESS) {
    // Each reply word carries two 16-bit values, high half first: 0x00030012 gives 3 and then
    // 0x12.
    record->words[0] = static_cast<uint16_t>(reply.p1 >> 16);
    record->words[1] = static_cast<uint16_t>(reply.p1 & 0xFFFF);
    record->words[2] = static_cast<uint16_t>(reply.p2 >> 16);
    record->words[3] = static_cast<uint16_t>(reply.p2 & 0xFFFF);
    record->extra = reply.p3;
  }
  return static_cast<unsigned int>(result);
}

// Uses the overload below for the query, so it updates the slot's saved version too. After a
// failure the record holds zeros.
unsigned int Micro::GetUpSoftware(TUpSoftware* record) {
  unsigned int first = 0, second = 0;
  const unsigned int result = GetUpSoftware(&first, &second);
  if (record != nullptr) {
    record->first = static_cast<uint16_t>(first);
    record->second = static_cast<uint16_t>(second);
  }
  return result;
}

unsigned int Micro::GetUpSoftware(unsigned int* first, unsigned int* second) {
  unsigned int high = 0, low = 0;
  int result = STATUS_SUCCESS;
  // A USB camera skips the query and reports version 0, 0 with success.
  if (!m_usbDevicePresent) {
    TInstruction instruction{kGetUpSoftware, 0, 0, 0}, reply;
    result = UpLoadInstruction(instruction, reply, nullptr);
    if (result == STATUS_SUCCESS) {
      high = reply.p1 >> 16;
      low = reply.p1 & 0xFFFF;
    }
  }
  // Saved whatever the result, so a failed query replaces an earlier version with zeros. The slot
  // is checked because it indexes a shared table.
  if (ValidSlot(m_slot)) {
    sVersion[m_slot][0] = high;
    sVersion[m_slot][1] = low;
  }
  if (first != nullptr) *first = high;
  if (second != nullptr) *second = low;
  return static_cast<unsigned int>(result);
}

unsigned int Micro::SetSensorFormat(const void* format) {
  if (format == nullptr) return STATUS_PARAM1_INVALID;
  unsigned char record[kSensorFormatBytes];
  // Copied because the upload takes a writable payload while the caller's data is const. The
  // caller must supply at least 24 readable bytes.
  std::memcpy(record, format, sizeof record);
  TInstruction instruction{kSetSensorFormat, kSensorFormatBytes, 0, 0}, reply;
  return static_cast<unsigned int>(UpLoadInstruction(instruction, reply, record));
}

// ---- Camera power ----

unsigned int Micro::PCICameraPower(unsigned int state, unsigned int* answer) {
  TInstruction instruction{kCameraPower, state, 0, 0}, reply;
  const int result = UpLoadInstruction(instruction, reply, nullptr);
  // The answer is left alone on failure, so callers set their variable beforehand.
  if (result == STATUS_SUCCESS && answer != nullptr) *answer = reply.p1;
  return static_cast<unsigned int>(result);
}

unsigned int Micro::PowerOnCamera() {
  // A card without power control counts as success, so callers can make this call for any card.
  if (!CameraPowerSupported()) return STATUS_SUCCESS;
  unsigned int state = 0;
  const unsigned int asked = PCICameraPower(kPowerQuery, &state);
  if (asked != STATUS_SUCCESS) return asked;
  // Any state other than 0 means the camera is already powered, and no second power-on is sent.
  if (state != 0) return STATUS_SUCCESS;
  // The card stops answering while it powers the camera up.
  const unsigned int result = PCICameraPower(kPowerOn, &state);
  return result == STATUS_CAMERA_NOT_RESPONDING ? static_cast<unsigned int>(STATUS_SUCCESS) : result;
}

unsigned int Micro::PowerOffCamera() {
  if (!CameraPowerSupported()) return STATUS_SUCCESS;
  unsigned int state = 0;
  const unsigned int asked = PCICameraPower(kPowerQuery, &state);
  if (asked != STATUS_SUCCESS) return asked;
  if (state == 0) return STATUS_SUCCESS;
  const unsigned int result = PCICameraPower(kPowerOff, &state);
  // Silence from the card means something different here than in PowerOnCamera: there it counts as
  // success, here it is reported as camera not found.
  return result == STATUS_CAMERA_NOT_RESPONDING ? static_cast<unsigned int>(STATUS_CAMERA_NOT_FOUND) : result;
}

// ---- Metadata and events of the transport ----

void Micro::setSizeOfMetaData() {
  // Every path below sets the size again. On a Brevan it depends on the FPGA: version 20 gives 82
  // bytes from revision 27, 72 for revisions 25 and 26, and 0 for anything older; other versions
  // also give 0.
  unsigned int bytes = 72;
  if (IsMirelaPresent()) {
    bytes = 40;
  } else if (!IsBrevanPresent()) {
    bytes = IsCarrowXLPresent() || IsCarrowLRPresent() ? 96 : 72;
  } else if (GetFPGAVersion() == 20 && GetFPGARevision() > 26) {
    bytes = 82;
  } else if (GetFPGAVersion() == 20 && GetFPGARevision() >= 25) {
    bytes = 72;
  } else {
    bytes = 0;
  }
  if (mp_device != nullptr) mp_device->SetSizeOfMetaData(bytes);
}

// Asked by the transport's own thread while the application may select
// another camera: the controller's own slot, never the current one.
bool Micro::IsFIFOFullEventSupported() {
  // Read once into a local, so the slot that is checked is the same one that indexes the table.
  const int slot = m_slot;
  return ValidSlot(slot) && gblpCameraCaps[slot] != nullptr && gblpCameraCaps[slot]->FeaturesFIFOFullEvent();
}

// ---- Orientation ----

unsigned int Micro::SetDataHFlip(int on) {
  // Values other than 0 and 1 are refused, and the earlier setting stays in force.
  if (on != 0 && on != 1) return STATUS_PARAM1_INVALID;
  m_hFlip = on;
  return STATUS_SUCCESS;
}

unsigned int Micro::SetDataVFlip(int on) {
  if (on != 0 && on != 1) return STATUS_PARAM1_INVALID;
  m_vFlip = on;
  return STATUS_SUCCESS;
}

unsigned int Micro::SetDataRotate(int rotate) {
  // Accepts 0, 1 and 2. The value is only stored here, not applied to any image.
  if (rotate < 0 || rotate > 2) return STATUS_PARAM1_INVALID;
  m_rotate = rotate;
  return STATUS_SUCCESS;
}

namespace {
// Shared by the three getters below; the status names the first parameter because the pointer is
// their only one.
unsigned int Report(int value, int* out) {
  if (out == nullptr) return STATUS_PARAM1_INVALID;
  *out = value;
  return STATUS_SUCCESS;
}
}  // namespace

unsigned int Micro::GetDataHFlip(int* on) { return Report(m_hFlip, on); }
unsigned int Micro::GetDataVFlip(int* on) { return Report(m_vFlip, on); }
unsigned int Micro::GetDataRotate(int* rotate) { return Report(m_rotate, rotate); }

// ---- Pass-throughs ----

unsigned int Micro::GetVirtualDMAAddress(void*& first, void*& second) {
  return mp_device != nullptr ? mp_device->GetVirtualDMAAddress(first, second)
                              : static_cast<unsigned int>(STATUS_DEVICE_NOT_OPEN);
}

unsigned int Micro::GetPhysicalDMAAddress(unsigned int& first, unsigned int& second) {
  // Both addresses are cleared first, so without a transport the caller gets zeros along with
  // success.
  first = second = 0;
  if (mp_device != nullptr) mp_device->GetPhysicalDMAAddress(first, second);
  return STATUS_SUCCESS;
}

unsigned int Micro::GetIRQ(int& irq) {
  return mp_device != nullptr ? mp_device->GetIRQ(irq)
                              : static_cast<unsigned int>(STATUS_DEVICE_NOT_OPEN);
}

int Micro::GetMetaDataInfo(SYSTEMTIME* start, float* time, unsigned int image) {
  return mp_device != nullptr ? mp_device->GetMetaDataInfo(start, time, image) : STATUS_DEVICE_NOT_OPEN;
}

int Micro::GetRelativeFrameTime(unsigned long long* time, unsigned int image) {
  return mp_device != nullptr ? mp_device->GetRelativeFrameTime(time, image) : STATUS_DEVICE_NOT_OPEN;
}

int Micro::GetNumberMissedExternalTriggers(unsigned short* missed, unsigned int image) {
  return mp_device != nullptr ? mp_device->GetNumberMissedExternalTriggers(missed, image) : STATUS_DEVICE_NOT_OPEN;
}

int Micro::GetIRIGData(TIRIGDataArray& data, unsigned int image) {
  return mp_device != nullptr ? mp_device->GetIRIGData(data, image) : STATUS_DEVICE_NOT_OPEN;
}

int Micro::GetRawMetaDataInfo(unsigned int* a, unsigned long long* b, unsigned int image) {
  return mp_device != nullptr ? mp_device->GetRawMetaDataInfo(a, b, image) : STATUS_DEVICE_NOT_OPEN;
}

// Keeps the low 16 bits of the transport's answer: 0x00010002 is reported as 2. Without a
// transport the answer is 0, not an error status.
int Micro::GetMetaDataVersion() { return mp_device != nullptr ? mp_device->GetMetaDataVersion() & 0xFFFF : 0; }

unsigned int Micro::SetWindowHandle(int window) {
  if (mp_device != nullptr) mp_device->SetWindowHandle(window);
  return STATUS_SUCCESS;
}

void Micro::SetStorageMode(int mode) {
  if (mp_device != nullptr) mp_device->SetStorageMode(mode);
  // The transport is told every time, but only a real change marks the acquisition as unprepared.
  // Setting the same mode again keeps the preparation.
  if (mode != m_storageMode) {
    m_storageMode = mode;
    m_acquisitionPrepared = false;
  }
}

unsigned int Micro::SetNextAddress(int* address, int a, int b, int c, int d, int e) {
  return mp_device != nullptr ? mp_device->SetNextAddress(address, a, b, c, d, e)
                              : static_cast<unsigned int>(STATUS_DEVICE_NOT_OPEN);
}

unsigned int Micro::SetUserEvent(void* event) {
  return mp_device != nullptr ? mp_device->SetUserEvent(event) : static_cast<unsigned int>(STATUS_DEVICE_NOT_OPEN);
}

unsigned int Micro::UnMapPhysicalAddress() {
  return mp_device != nullptr ? mp_device->UnMapPhysicalAddress() : static_cast<unsigned int>(STATUS_DEVICE_NOT_OPEN);
}

void Micro::FlushFIFO() {
  if (mp_device != nullptr) mp_device->FlushFIFO(false);
}

// The slot check comes first because it guards the index into the shared table.
bool Micro::IsMessagePending() { return ValidSlot(m_slot) && KelvoMessagePending[m_slot] >= 1; }

unsigned int Micro::PostMessagePending() {
  // With no message pending, or no transport to resend it, there is nothing to do and the call
  // succeeds.
  if (IsMessagePending() && mp_device != nullptr) return mp_device->ResendLastMessage();
  return STATUS_SUCCESS;
}

// ---- Head EEPROM write protection ----

unsigned int Micro::I2CEepromProtection(int mode) {
  // Protection needs a USB transport with its library loaded; a PCI camera gets this status for
  // every mode.
  if (!m_usbDevicePresent || mp_device == nullptr || !mp_device->usbLibraryLoaded())
    return STATUS_CAMERA_NOT_RESPONDING;
  // Success without any request being sent.
  if (IsOstrelPresent()) return STATUS_SUCCESS;
  // Only 1 opens the EEPROM. Any other mode, including 0 or an unexpected number, protects it.
  const bool open = mode == 1;
  if (IsFalcorUltraPresent()) {
    // The second byte alone differs: 0x00 opens, 0xFF protects.
    const unsigned char guard[2] = {0x00, static_cast<unsigned char>(open ? 0x00 : 0xFF)};
    return mp_device->I2CBurstWrite(kFalcorUltraEepromGuard, 2, guard);
  }
  // The firmware compares the request's data with its own copy of the
  // keyword; the vendor-request log never writes these requests' data.
  char setting[64] = {};
  // The keyword comes from the detector's ini file, with the built-in default if the entry is
  // absent.
  GetPrivateProfileString("System", "EepromGuardKeyword", kDefaultEepromGuardKeyword, setting, sizeof setting,
                          m_detectorIni);
  // Zero-filled and of fixed length: a shorter setting is padded with zeros and a longer one is
  // cut. The request always sends all kEepromGuardLength bytes, so no terminator is needed.
  char keyword[kEepromGuardLength] = {};
  std::memcpy(keyword, setting, std::min(std::strlen(setting), sizeof keyword));
  return mp_device->KelvoVendorRequest(open ? kEepromOpen : kEepromProtect, 0, 0, kEepromGuardLength, kHostToDevice,
                                       keyword);
}
