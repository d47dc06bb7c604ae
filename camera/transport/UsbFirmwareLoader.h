// Firmware download of the USB cameras' controllers: Intel HEX images for
// FX2-based cameras (with a small loader program for code above 0x2000) and
// "CY" boot images for FX3-based cameras. The transport supplies the
// requests; this class owns the file formats and the download sequences.
#ifndef KELVO_TRANSPORT_USBFIRMWARELOADER_H
#define KELVO_TRANSPORT_USBFIRMWARELOADER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One record of an Intel HEX image.
struct _INTEL_HEX_RECORD {
  uint8_t length;
  uint16_t address;
  uint8_t type;  // 0 data, 1 end
  uint8_t data[4096];
};

class TUsbFirmwareLoader {
 public:
  // Download results.
  static constexpr int USB_SUCCESS = 0;
  static constexpr int USB_HEX_CORRUPTED = 1;
  static constexpr int USB_CANNOT_RESET_FX2 = 2;
  static constexpr int USB_CANNOT_LOAD_INT_RAM = 3;
  static constexpr int USB_CANNOT_LOAD_EXT_RAM = 4;
  static constexpr int USB_CANNOT_REQUEST_FX2 = 5;
  static constexpr int USB_NOT_A_FX2 = 6;
  static constexpr int USB_FX2_DIDNOT_BOOT_UP = 7;
  static constexpr int USB_CANNOT_OPEN_HEX = 8;
  static constexpr int USB_IMG_CORRUPTED = 9;
  static constexpr int USB_FX3_DIDNOT_BOOT_UP = 10;

  static constexpr uint16_t kLoaderLimit = 0x2000;     // code above goes through the loader
  static constexpr size_t kFx3SectionBuffer = 2u << 20;  // largest FX3 section accepted
  static constexpr size_t kFx3Chunk = 4096;

  // One vendor request: answers STATUS_SUCCESS on success.
  using VendorRequest =
      std::function<unsigned int(int request, int value, int index, int length, int direction, char* data)>;
  // Holds (1) or releases (0) the FX2 processor: answers STATUS_SUCCESS on
  // success.
  using ResetFX2 = std::function<unsigned int(unsigned char value)>;
  // The number of attached USB cameras (a bus rescan).
  using CameraCount = std::function<unsigned int()>;

  TUsbFirmwareLoader(VendorRequest request, ResetFX2 reset, CameraCount count);

  // The file of a firmware image: an absolute configuration directory joined
  // with the name; empty when the directory is not absolute, so an image is
  // never taken from the working directory.
  static std::string FirmwarePath(const char* directory, const char* name);
  // Whether a product carries an FX3 controller.
  static bool IsFX3Product(unsigned int product);

  // Downloads an Intel HEX file to an FX2 camera.
  int DownloadHex(const std::string& path);
  // Downloads a "CY" boot image to an FX3 camera.
  int DownloadImage(const std::string& path);

  // Parses Intel HEX text up to its end record; every record's checksum must
  // hold. False for a malformed, truncated or unterminated file.
  static bool ParseHex(const std::string& text, std::vector<_INTEL_HEX_RECORD>& records);
  // The loader program that serves 0xA3 (write external RAM) and 0xAC.
  static const std::vector<_INTEL_HEX_RECORD>& ExtRAMLoader();

 private:
  int WriteRecords(const std::vector<_INTEL_HEX_RECORD>& records, bool external, int failure);
  bool WaitForCameras(unsigned int before, unsigned int firstWaitMs, int comparisons, unsigned int pauseMs);

  VendorRequest mRequest;
  ResetFX2 mReset;
  CameraCount mCount;
};

#endif
