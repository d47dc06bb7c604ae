/*
 * Downloads firmware through three callbacks: one sends vendor requests, one holds or releases the
 * FX2 processor, one counts cameras. DownloadHex() parses and checks the whole file, sends
 * external RAM code through a small loader program if there is any, then writes internal RAM with
 * the processor held. DownloadImage() streams an FX3 image section by section, so its errors can
 * surface after part of it has been sent. Both take the camera count before the first request,
 * because WaitForCameras() judges the restart by the count coming back to that value.
 */
#include "UsbFirmwareLoader.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "KelvoClock.h"
#include "KelvoLog.h"
#include "kelvostatus.h"

namespace {

// 0xA0 is served by the controller itself, so it works with no firmware running. 0xA3 and 0xAC are
// served by the program in ExtRAMLoader() and need it to be running.
constexpr int kRequestWriteRam = 0xA0;
constexpr int kRequestWriteExternalRam = 0xA3;
constexpr int kRequestLoaderProbe = 0xAC;
constexpr int kOut = 0;
constexpr int kIn = 1;
constexpr size_t kMaxHexFile = 16u << 20;  // far above any controller's memory

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads the byte written as two hex digits at text[at].
bool HexByte(const std::string& text, size_t at, uint8_t& out) {
  // Checked before either digit is read, so a file cut off in the middle of a record is refused
  // rather than read past its end.
  if (at + 2 > text.size()) return false;
  int high = HexDigit(text[at]), low = HexDigit(text[at + 1]);
  if (high < 0 || low < 0) return false;
  // "7F" gives 7 * 16 + 15 = 127.
  out = static_cast<uint8_t>(high * 16 + low);
  return true;
}

// The length is not taken from the data, so the two must be kept in step by hand; WriteRecords()
// sends length bytes. The rest of the data array stays zero.
_INTEL_HEX_RECORD Record(uint8_t length, uint16_t address, uint8_t type, std::initializer_list<uint8_t> data) {
  _INTEL_HEX_RECORD r{};
  r.length = length;
  r.address = address;
  r.type = type;
  std::copy(data.begin(), data.end(), r.data);
  return r;
}

bool ReadLE32(std::FILE* file, uint32_t& value) {
  uint8_t bytes[4];
  if (std::fread(bytes, 1, 4, file) != 4) return false;
  // The bytes 00 30 01 40 give 0x40013000. The top byte is widened to unsigned first, since
  // shifting it as an int could reach the sign bit.
  value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return true;
}

}  // namespace

TUsbFirmwareLoader::TUsbFirmwareLoader(VendorRequest request, ResetFX2 reset, CameraCount count)
    : mRequest(std::move(request)), mReset(std::move(reset)), mCount(std::move(count)) {}

// An empty result makes both download methods answer USB_CANNOT_OPEN_HEX, so callers can pass it
// on unchecked. "/opt/fw" and "a.hex" give "/opt/fw/a.hex", with or without a slash at the end of
// the directory.
std::string TUsbFirmwareLoader::FirmwarePath(const char* directory, const char* name) {
  if (directory == nullptr || name == nullptr || directory[0] != '/' || name[0] == '\0') return {};
  std::string path = directory;
  if (path.back() != '/') path += '/';
  return path + name;
}

bool TUsbFirmwareLoader::IsFX3Product(unsigned int product) {
  return product == 0xF3 || product == 0x12 || product == 0x16;
}

// On success the list holds data records followed by exactly one end record, which WriteRecords()
// relies on to stop. On failure it may hold the records read so far and must not be used.
bool TUsbFirmwareLoader::ParseHex(const std::string& text, std::vector<_INTEL_HEX_RECORD>& records) {
  records.clear();
  size_t at = 0;
  for (;;) {
    // Searching for the next colon skips line ends and whatever else stands between records.
    at = text.find(':', at);
    if (at == std::string::npos) return false;  // no end record
    ++at;
    uint8_t header[4];
    for (int i = 0; i < 4; ++i)
      if (!HexByte(text, at + 2 * static_cast<size_t>(i), header[i])) return false;
    _INTEL_HEX_RECORD record{};
    record.length = header[0];
    record.address = static_cast<uint16_t>(header[1] << 8 | header[2]);
    record.type = header[3];
    unsigned int sum = header[0] + header[1] + header[2] + header[3];
    at += 8;
    // The length is one byte, so at most 255 data bytes are written into the 4096-byte array.
    for (unsigned int i = 0; i < record.length; ++i, at += 2) {
      if (!HexByte(text, at, record.data[i])) return false;
      sum += record.data[i];
    }
    uint8_t checksum;
    if (!HexByte(text, at, checksum)) return false;
    at += 2;
    // All bytes of a record, checksum included, must add up to a multiple of 256. For
    // :02008000808579 the bytes before the checksum add up to 0x187, and 0x79 brings that to
    // 0x200.
    if (((sum + checksum) & 0xFF) != 0) return false;
    if (record.type == 3 || record.type == 5) continue;  // start address: nothing to load
    // Address-extension records would move data beyond the controller's
    // 64 KiB: such a file is not for this camera.
    if (record.type != 0 && record.type != 1) return false;
    records.push_back(record);
    if (record.type == 1) return true;
  }
}

const std::vector<_INTEL_HEX_RECORD>& TUsbFirmwareLoader::ExtRAMLoader() {
  // 8051 code for the FX2: takes over the vendor requests (USBCS.RENUM), then
  // polls for setup packets. 0xAC answers one byte 1; 0xA3 copies each EP0
  // data packet to external RAM at the address in wValue; anything else is
  // stalled.
  static const std::vector<_INTEL_HEX_RECORD> loader = {
      Record(16, 0x0000, 0, {0x90, 0xE6, 0x80, 0xE0, 0x44, 0x02, 0xF0, 0x90, 0xE6, 0x5D, 0xE0, 0x30, 0xE0, 0xF9, 0x74, 0x01}),
      Record(16, 0x0010, 0, {0xF0, 0x90, 0xE6, 0xB9, 0xE0, 0xB4, 0xAC, 0x10, 0x90, 0xE7, 0x40, 0x74, 0x01, 0xF0, 0x90, 0xE6}),
      Record(16, 0x0020, 0, {0x8A, 0xE4, 0xF0, 0xA3, 0x04, 0xF0, 0x80, 0x51, 0xB4, 0xA3, 0x48, 0x90, 0xE6, 0xBA, 0xE0, 0xFF}),
      Record(16, 0x0030, 0, {0xA3, 0xE0, 0xFE, 0x90, 0xE6, 0xBE, 0xE0, 0xFD, 0xA3, 0xE0, 0xFC, 0xED, 0x4C, 0x60, 0x3A, 0x90}),
      Record(16, 0x0040, 0, {0xE6, 0x8B, 0xE4, 0xF0, 0x90, 0xE6, 0xA0, 0xE0, 0x20, 0xE1, 0xFC, 0x90, 0xE6, 0x8B, 0xE0, 0xFB}),
      Record(16, 0x0050, 0, {0x7A, 0x00, 0xEB, 0x60, 0x1C, 0x75, 0x83, 0xE7, 0x74, 0x40, 0x2A, 0xF5, 0x82, 0xE0, 0x8E, 0x83}),
      Record(16, 0x0060, 0, {0x8F, 0x82, 0xF0, 0xA3, 0xAE, 0x83, 0xAF, 0x82, 0x0A, 0x1B, 0xED, 0x70, 0x01, 0x1C, 0x1D, 0x80}),
      Record(16, 0x0070, 0, {0xE1, 0x80, 0xC8, 0x90, 0xE6, 0xA0, 0x74, 0x01, 0xF0, 0x90, 0xE6, 0xA0, 0xE0, 0x44, 0x80, 0xF0}),
      Record(2, 0x0080, 0, {0x80, 0x85}),
      Record(0, 0x0000, 1, {}),
  };
  return loader;
}

// Sends the records of one memory area and skips the others, so a mixed image takes two calls, one
// per area. A record belongs to an area by its start address alone. The failure argument is the
// result for a refused request, which lets each caller name its own step.
int TUsbFirmwareLoader::WriteRecords(const std::vector<_INTEL_HEX_RECORD>& records, bool external, int failure) {
  for (const _INTEL_HEX_RECORD& record : records) {
    if (record.type != 0) return USB_SUCCESS;
    if ((record.address > kLoaderLimit) != external) continue;
    char data[sizeof record.data];
    std::memcpy(data, record.data, record.length);
    if (mRequest(external ? kRequestWriteExternalRam : kRequestWriteRam, record.address, 0, record.length, kOut,
                 data) != STATUS_SUCCESS)
      return failure;
  }
  return USB_HEX_CORRUPTED;  // the list ran out without its end record
}

// The first wait gives the restarted camera time to leave the bus; a count taken too early could
// still include it and pass as a finished restart. The pause is left out after the last
// comparison.
bool TUsbFirmwareLoader::WaitForCameras(unsigned int before, unsigned int firstWaitMs, int comparisons,
                                        unsigned int pauseMs) {
  KelvoUtility::SleepMilliseconds(firstWaitMs);
  for (int i = 0; i < comparisons; ++i) {
    if (mCount() == before) return true;
    if (i + 1 < comparisons) KelvoUtility::SleepMilliseconds(pauseMs);
  }
  return false;
}

int TUsbFirmwareLoader::DownloadHex(const std::string& path) {
  if (path.empty()) return USB_CANNOT_OPEN_HEX;
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return USB_CANNOT_OPEN_HEX;
  std::string text;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    text.append(buffer, n);
    // Checked after each block, so an oversized file is given up at most one 64 KiB buffer past
    // the limit.
    if (text.size() > kMaxHexFile) return USB_HEX_CORRUPTED;
  }
  std::vector<_INTEL_HEX_RECORD> records;
  // The whole file is checked before the camera is touched.
  if (!ParseHex(text, records)) return USB_HEX_CORRUPTED;

  const unsigned int before = mCount();
  bool needsLoader = false;
  for (const _INTEL_HEX_RECORD& record : records)
    if (record.type == 0 && record.address > kLoaderLimit) needsLoader = true;

  int result;
  if (needsLoader) {
    if (mReset(1) != STATUS_SUCCESS) return USB_CANNOT_RESET_FX2;
    // The loader must go in while the processor is held, and the release that follows starts it.
    if ((result = WriteRecords(ExtRAMLoader(), false, USB_CANNOT_LOAD_INT_RAM)) != USB_SUCCESS) return result;
    if (mReset(0) != STATUS_SUCCESS) return USB_CANNOT_RESET_FX2;
    KelvoUtility::SleepMilliseconds(100);
    // Starts at 0 so that a request that succeeds without delivering a byte is not taken for the
    // loader's answer of 1.
    char probe = 0;
    if (mRequest(kRequestLoaderProbe, 0, 0, 1, kIn, &probe) != STATUS_SUCCESS) return USB_CANNOT_REQUEST_FX2;
    if (probe == 0) return USB_NOT_A_FX2;
    // External RAM has to come first: the loader runs from internal RAM, which the next pass
    // overwrites with the camera's own code.
    if ((result = WriteRecords(records, true, USB_CANNOT_LOAD_EXT_RAM)) != USB_SUCCESS) return result;
  }
  if (mReset(1) != STATUS_SUCCESS) return USB_CANNOT_RESET_FX2;
  if ((result = WriteRecords(records, false, USB_CANNOT_LOAD_INT_RAM)) != USB_SUCCESS) return result;
  if (mReset(0) != STATUS_SUCCESS) return USB_CANNOT_RESET_FX2;
  // Waits up to 1000 + 500 * 10 = 6000 ms, not counting the time the scans take.
  return WaitForCameras(before, 1000, 501, 10) ? USB_SUCCESS : USB_FX2_DIDNOT_BOOT_UP;
}

int TUsbFirmwareLoader::DownloadImage(const std::string& path) {
  if (path.empty()) return USB_CANNOT_OPEN_HEX;
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return USB_CANNOT_OPEN_HEX;
  const unsigned int before = mCount();

  int result = USB_SUCCESS;
  char signature[4];
  if (std::fread(signature, 1, 4, file.get()) != 4 || signature[0] != 'C' || signature[1] != 'Y') {
    result = USB_IMG_CORRUPTED;
  } else {
    std::vector<char> section;
    for (;;) {
      uint32_t words = 0, address = 0;
      if (!ReadLE32(file.get(), words) || !ReadLE32(file.get(), address)) {
        result = USB_IMG_CORRUPTED;
        break;
      }
      if (words == 0) {
        // A section of zero words ends the image, and its address is the entry point: the write
        // without data tells the controller to start there. The file is not read beyond this.
        if (mRequest(kRequestWriteRam, static_cast<int>(address & 0xFFFF), static_cast<int>(address >> 16), 0, kOut,
                     nullptr) != STATUS_SUCCESS)
          result = USB_CANNOT_LOAD_INT_RAM;
        break;
      }
      // The section's length comes from the file: it sizes nothing until it
      // is known to fit the buffer.
      const uint64_t bytes = static_cast<uint64_t>(words) * 4;
      // 524288 words are exactly 2 MiB and still pass. The product is 64 bits wide because
      // 0x40000000 words would come out as 0 bytes in 32 bits.
      if (bytes > kFx3SectionBuffer) {
        KELVO_LOG(KelvoLog::debug, "FX3 section of %llu bytes exceeds the buffer", static_cast<unsigned long long>(bytes));
        result = USB_IMG_CORRUPTED;
        break;
      }
      section.resize(static_cast<size_t>(bytes));
      if (std::fread(section.data(), 1, section.size(), file.get()) != section.size()) {
        result = USB_IMG_CORRUPTED;
        break;
      }
      // A section of 10000 bytes goes out as 4096, 4096 and 1808, with the address moving on by
      // each chunk. The address is split over two request fields: 0x40013000 is sent as value
      // 0x3000 and index 0x4001.
      for (size_t offset = 0; offset < section.size() && result == USB_SUCCESS; offset += kFx3Chunk) {
        size_t chunk = std::min(kFx3Chunk, section.size() - offset);
        if (mRequest(kRequestWriteRam, static_cast<int>(address & 0xFFFF), static_cast<int>(address >> 16),
                     static_cast<int>(chunk), kOut, section.data() + offset) != STATUS_SUCCESS)
          result = USB_CANNOT_LOAD_INT_RAM;
        address += static_cast<uint32_t>(chunk);
      }
      if (result != USB_SUCCESS) break;
    }
  }
  // The wait also runs after a failed download, and a camera that does not come back takes
  // precedence over the earlier error. It lasts up to 1000 + 20 * 250 = 6000 ms.
  return WaitForCameras(before, 1000, 21, 250) ? result : USB_FX3_DIDNOT_BOOT_UP;
}
