// What the camera's programmable parts are given before it can be driven:
// the controller program (a big-endian COFF object) and the FPGA bitstream of
// a PCI card, sent through the instruction protocol, and the firmware of a
// USB camera's controller chip, which the USB transport downloads.
#include <algorithm>
#include <cstring>
#include <istream>
#include <string>
#include <vector>

#include "CameraFileAccess.h"
#include "Device.h"
#include "KelvoClock.h"
#include "KelvoLog.h"
#include "KelvoSystemSettings.h"
#include "Micro.h"
#include "kelvostatus.h"

namespace {

constexpr uint32_t kCodeSection = 0x20;
constexpr uint32_t kDataSection = 0x40;
constexpr size_t kFileHeaderBytes = 20;
constexpr size_t kOptionalHeaderBytes = 28;
constexpr size_t kSectionHeaderBytes = 40;
// Instruction p1 counts bytes in 32 bits; a bitstream is sent whole.
constexpr uint64_t kLargestPayload = 0xFFFFFFF0ull;

uint16_t Big16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Big32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

bool ReadExactly(std::istream& in, unsigned char* out, size_t n) {
  in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
  return static_cast<size_t>(in.gcount()) == n;
}

// The stream's length in bytes, or -1 when it cannot be told.
int64_t StreamSize(std::istream& in) {
  in.clear();
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  in.seekg(0, std::ios::beg);
  return end < 0 || !in ? -1 : static_cast<int64_t>(end);
}

// A payload buffer of whole words, zero beyond the bytes read, so the
// protocol's word sender never reads past it. Never empty: an empty section
// still goes out as a payload (no words, then the checksum the card waits
// for).
std::vector<unsigned char> WordBuffer(uint64_t bytes) {
  return std::vector<unsigned char>(std::max<uint64_t>(4, (bytes + 3) / 4 * 4), 0);
}

bool ReadSection(std::istream& in, const Micro::TCoffSection& section, std::vector<unsigned char>& out) {
  out = WordBuffer(section.size);
  in.clear();
  in.seekg(static_cast<std::streamoff>(section.fileOffset), std::ios::beg);
  return section.size == 0 || ReadExactly(in, out.data(), section.size);
}

}  // namespace

std::string Micro::ConfigurationFile(const char* name) const {
  if (name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr || std::strstr(name, "..") != nullptr)
    return {};
  const char* slash = std::strrchr(m_detectorIni, '/');
  if (slash == nullptr) return {};
  return std::string(m_detectorIni, static_cast<size_t>(slash - m_detectorIni) + 1) + name;
}

// ---- Controller program ----

bool Micro::LoadHeader(std::istream& in, uint64_t fileSize) {
  TProgramHeader header;
  unsigned char file[kFileHeaderBytes], optional[kOptionalHeaderBytes];
  if (!ReadExactly(in, file, sizeof file) || !ReadExactly(in, optional, sizeof optional)) return false;
  header.magic = Big16(file);
  header.sections = Big16(file + 2);
  header.timeStamp = Big32(file + 4);
  header.symbolOffset = Big32(file + 8);
  header.symbols = Big32(file + 12);
  header.optionalSize = Big16(file + 16);
  header.flags = Big16(file + 18);
  // The optional header is always taken as 28 bytes, whatever its size
  // field says; the section headers follow it.
  header.optionalMagic = Big16(optional);
  header.versionStamp = Big16(optional + 2);
  header.textSize = Big32(optional + 4);
  header.dataSize = Big32(optional + 8);
  header.bssSize = Big32(optional + 12);
  header.entryPoint = Big32(optional + 16);
  header.textStart = Big32(optional + 20);
  header.dataStart = Big32(optional + 24);

  for (unsigned i = 0; i < header.sections; ++i) {
    unsigned char raw[kSectionHeaderBytes];
    if (!ReadExactly(in, raw, sizeof raw)) return false;
    TCoffSection section;
    std::memcpy(section.name, raw, 8);
    section.physicalAddress = Big32(raw + 8);
    section.virtualAddress = Big32(raw + 12);
    section.size = Big32(raw + 16);
    section.fileOffset = Big32(raw + 20);
    section.relocationOffset = Big32(raw + 24);
    section.lineNumberOffset = Big32(raw + 28);
    section.relocationCount = Big16(raw + 32);
    section.lineNumberCount = Big16(raw + 34);
    section.flags = Big32(raw + 36);
    section.present = true;
    // A later match replaces an earlier one.
    if ((section.flags & kCodeSection) != 0 && std::strstr(section.name, "text") != nullptr) header.text = section;
    if ((section.flags & kDataSection) != 0 && std::strstr(section.name, "data") != nullptr) header.data = section;
  }
  m_programHeader = header;
  // Sizes and offsets come from the file: a section must lie inside it
  // before anything is allocated or read for it.
  for (const TCoffSection* section : {&header.text, &header.data})
    if (section->present && uint64_t{section->fileOffset} + section->size > fileSize) return false;
  return true;
}

int Micro::UpLoadCode(unsigned char* code) {
  TInstruction instruction{KelvoInstruction::kUpLoadCode, m_programHeader.text.size,
                           m_programHeader.text.physicalAddress, m_programHeader.entryPoint};
  TInstruction reply;
  return UpLoadInstruction(instruction, reply, code);
}

int Micro::UpLoadData(unsigned char* data) {
  TInstruction instruction{KelvoInstruction::kUpLoadData, m_programHeader.data.size,
                           m_programHeader.data.physicalAddress, 0};
  TInstruction reply;
  return UpLoadInstruction(instruction, reply, data);
}

int Micro::UpLoadFile(const char* name) {
  const std::string path = ConfigurationFile(name);
  if (path.empty()) return STATUS_FILE_LOAD_ERROR;
  TCameraFileAccess access(path.c_str(), m_detectorIni, gblDLLhandle);
  std::istream* in = access.GetStream(true);
  if (in == nullptr) return STATUS_FILE_LOAD_ERROR;
  const int64_t size = StreamSize(*in);
  if (size < 0 || !LoadHeader(*in, static_cast<uint64_t>(size))) return STATUS_FILE_LOAD_ERROR;

  std::vector<unsigned char> text, data;
  if (!ReadSection(*in, m_programHeader.text, text)) return STATUS_FILE_LOAD_ERROR;
  int result = UpLoadCode(text.data());
  if (result == STATUS_SUCCESS && m_programHeader.data.size > 0) {
    if (!ReadSection(*in, m_programHeader.data, data)) return STATUS_FILE_LOAD_ERROR;
    result = UpLoadData(data.data());
  }
  return result;
}

// ---- FPGA bitstream ----

int Micro::UpFlexFile(const char* name) {
  const std::string path = ConfigurationFile(name);
  if (path.empty()) return STATUS_FPGA_FILE_ERROR;
  TCameraFileAccess access(path.c_str(), m_detectorIni, gblDLLhandle);
  std::istream* in = access.GetStream(true);
  if (in == nullptr) return STATUS_FPGA_FILE_ERROR;
  const int64_t size = StreamSize(*in);
  if (size < 0 || static_cast<uint64_t>(size) > kLargestPayload) return STATUS_FPGA_FILE_ERROR;
  // The bitstream goes out in whole words; the bytes that complete the last
  // one are zero.
  std::vector<unsigned char> bitstream = WordBuffer(static_cast<uint64_t>(size));
  if (size > 0 && !ReadExactly(*in, bitstream.data(), static_cast<size_t>(size))) return STATUS_FPGA_FILE_ERROR;

  if (mp_device != nullptr) mp_device->DisableDMAandMailInt();
  const uint32_t length = static_cast<uint32_t>((static_cast<uint64_t>(size) + 3) / 4 * 4);
  TInstruction instruction{KelvoInstruction::kUpFlexFile, length, 0, 0};
  TInstruction reply;
  int result = UpLoadInstruction(instruction, reply, bitstream.data());
  if (result == STATUS_SUCCESS && reply.p1 != 0) result = STATUS_FPGA_ERROR;
  if (m_falcorGeneration != 0 && !mDemoMode) KelvoUtility::SleepMilliseconds(kBitstreamSettleMs);
  if (mp_device != nullptr) mp_device->ReenableDMAandMailInt();
  return result;
}

// ---- USB firmware ----

bool Micro::DoesUSBCameraRequireFirmware() {
  int id = 0;
  GetProductID(&id);
  KELVO_LOG(KelvoLog::debug, "ProductId[ %d ]", id);
  switch (id) {
    case 1: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 12: case 13: case 14: case 15: case 17:
    case 18: case 21: case 22: case 26: return true;
    default: return false;
  }
}

void Micro::GetFirmwareFile(unsigned short productId, char* buffer, int length) {
  if (buffer == nullptr || length <= 0) return;
  const bool fx3 = mp_device != nullptr && mp_device->IsFX3Device(productId);
  std::strncpy(buffer, fx3 ? "KelvoCam.img" : "KelvoCam.hex", static_cast<size_t>(length));
}

void Micro::GetAlternatePath(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  const char* slash = std::strrchr(m_detectorIni, '/');
  const size_t n = slash == nullptr ? 0 : std::min(static_cast<size_t>(slash - m_detectorIni) + 1, size - 1);
  std::memcpy(buffer, m_detectorIni, n);
  buffer[n] = '\0';
}

int Micro::USBLoadFile(const char* name, char* directory) {
  KELVO_LOG(KelvoLog::debug, "Params: filename[ %s ] AlternatePath[ %s ]", name != nullptr ? name : "NULL",
            directory != nullptr ? directory : "NULL");
  const int result = mp_device != nullptr ? mp_device->LoadFile(name, directory) : -1;
  KELVO_LOG(KelvoLog::debug, "Result: i_ret[ %d ]", result);
  return result;
}

bool Micro::ReconnectToCamera() {
  USBRefresh();
  bool pipes = USBGetPipes();
  for (int i = 0; i < kReconnectTries && !pipes; ++i) {
    KelvoUtility::SleepMilliseconds(kReconnectPauseMs);
    USBRefresh();
    pipes = USBGetPipes();
  }
  return pipes;
}

bool Micro::LoadFirmware() {
  bool result = false;
  const bool debug = KelvoUtility::TKelvoSystemSettings(m_detectorIni).IsDebug();
  if (DoesUSBCameraRequireFirmware() || debug) {
    unsigned short vendor = 0, product = 0, firmware = 0, serial = 0;
    USBGetDeviceDetails(&vendor, &product, &firmware, &serial);
    // A camera whose controller runs firmware from its own memory takes no
    // download; one that still runs what we gave it last is given it again
    // only when its pipes are gone.
    const bool download =
        !IsFirmwarePreloaded(firmware) && (m_usbFirmwareVersion != firmware || !USBGetPipes());
    if (!download) {
      result = true;
    } else {
      KELVO_LOG(KelvoLog::debug, "Loading USB Firmware...");
      char name[64] = {};
      char directory[sizeof m_detectorIni] = {};
      GetFirmwareFile(product, name, sizeof name - 1);
      GetAlternatePath(directory, sizeof directory);
      if (USBLoadFile(name, directory) == 0) {
        result = ReconnectToCamera();
        if (m_usbFirmwareVersion != firmware) USBGetDeviceDetails(nullptr, nullptr, &m_usbFirmwareVersion, nullptr);
      }
    }
    if (result) m_firmwareLoaded = true;
  }
  KELVO_LOG(KelvoLog::debug, "Result: bRet[ %s ]", result ? "true" : "false");
  return result;
}

// ---- USB pass-throughs ----

bool Micro::USBGetPipes() { return mp_device != nullptr && mp_device->GetPipes(); }

void Micro::USBRefresh() {
  if (mp_device != nullptr) mp_device->Refresh();
}

int Micro::USBGetMaxPacketSize() { return mp_device != nullptr ? mp_device->GetMaxPacketSize() : 0; }

unsigned int Micro::USBGetDeviceDetails(unsigned short* vendor, unsigned short* product, unsigned short* firmware,
                                        unsigned short* serial) {
  if (mp_device == nullptr) return STATUS_DEVICE_NOT_OPEN;
  return mp_device->GetDeviceDetails(vendor, product, firmware, serial);
}

int Micro::USBLoadRPDFile(char* file, TKelvoProgress* progress) {
  return mp_device != nullptr ? mp_device->USBLoadRPDFile(file, progress) : -1;
}

int Micro::VerifyRPDFile(char* file) { return mp_device != nullptr ? mp_device->VerifyRPDFile(file) : -1; }

int Micro::USBDownload(char* data) { return mp_device != nullptr ? mp_device->Download(data, 0) : -1; }

int Micro::USBReadBack(int length, char* out) { return mp_device != nullptr ? mp_device->ReadBack(length, out) : -1; }
