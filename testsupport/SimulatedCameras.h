// Simulated cameras for end-to-end tests of the camera library, and the
// configuration folders they are brought up from.
//
// TSimulatedUsbCamera plugs a camera into the stand-in libusb-0.1 (its folder
// first on LD_LIBRARY_PATH) with a head EEPROM image from the independent
// encoder; TSimulatedPciCards makes card nodes with their programs started.
// A test that links the library's archives counts the cameras (_init) after
// plugging them; one that loads libkelvo.so plugs them before loading it.
#ifndef KELVO_TESTSUPPORT_SIMULATEDCAMERAS_H
#define KELVO_TESTSUPPORT_SIMULATEDCAMERAS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "UsbCamSimApi.h"

namespace pcisim {
class SimCard;
class SimPciWorld;
}  // namespace pcisim

namespace simcam {

// A configuration folder of the test's own with a detector INI whose
// [System] section holds system (lines "Key=value\n") plus any further text,
// and the master and pattern files the simulated USB cameras' head EEPROMs
// name.
std::string ConfigFolder(const std::string& tag, const std::string& system, const std::string& moreSections = "");

// The same files written into a folder that exists already.
bool WriteConfigFiles(const std::string& dir, const std::string& system, const std::string& moreSections = "");

// Names, in the first two pages of a head EEPROM image (either may be null),
// the files WriteConfigFiles writes: the head's device text (page 1), one AD
// channel with its pattern file and the master file (page 2).
void NameConfigFiles(uint8_t* page1, uint8_t* page2);

// Replaces the master file that ConfigFolder wrote in dir by one whose
// header the parser accepts (file, structure and program versions, sensor
// name), followed by more header lines ("Key = value\n") and the trigger
// sections given as text.
bool WriteMasterFile(const std::string& dir, const std::string& moreHeader, const std::string& sections);

// The head EEPROM image a simulated USB camera of a product is plugged in
// with: the encoder's pages naming the files ConfigFolder writes, laid out
// for the product (empty when the encoder fails).
std::vector<uint8_t> HeadEEPROMImage(int product, int version = 42);

// The files a PCI card's bring-up uploads, written into a configuration
// folder: the controller program files of the independent program writer
// (full.out, nodata.out, codeless.out) and FPGA files with distinct contents
// under each name given.
bool WriteCardFiles(const std::string& dir, const std::vector<std::string>& fpgaNames);
// The names, among those given, of the files of dir whose contents the card
// received as FPGA bitstreams, in the order of the uploads.
std::vector<std::string> FpgaUploads(pcisim::SimCard& card, const std::string& dir,
                                     const std::vector<std::string>& names);
// The name, among those given, of the controller program file of dir whose
// code section the card received last ("" when none matches).
std::string ProgramUpload(pcisim::SimCard& card, const std::string& dir, const std::vector<std::string>& names);

// The independent encoder's head EEPROM pages of a product (structure
// version 42 unless given): 14 pages of 256 bytes.
std::vector<uint8_t> HeadEEPROMPages(int product, int version = 42);

// Whether a simulated camera's head carries its EEPROM.
enum class THeadEEPROM { kPresent, kAbsent };
// Whether a simulated camera's controller runs its firmware from its own
// memory (no download at bring-up) or waits for the library's.
enum class TFirmware { kInMemory, kDownloaded };

// Plugs a camera of a product into the stand-in with a head EEPROM image (an
// empty one: the head carries no EEPROM); answers the device, or -1.
int PlugUsbCamera(UsbCamSimApi& sim, int product, const std::vector<uint8_t>& image,
                  TFirmware firmware = TFirmware::kInMemory);
// The same, taking a camera of that product and firmware that the stand-in
// plugged as it loaded (USBSIM_PLUG_AT_LOAD) and no one took yet, if there
// is one: in a program linked with the camera library, the library counted
// that camera as it loaded.
int TakeOrPlugUsbCamera(UsbCamSimApi& sim, int product, const std::vector<uint8_t>& image,
                        TFirmware firmware = TFirmware::kInMemory);
// Unplugs the cameras the stand-in plugged as it loaded that no one took;
// answers how many.
int UnplugUntakenUsbCameras();

// A simulated USB camera of a product on the stand-in USB library. Loads the
// stand-in's control calls (Ready() false when the library on the path is
// not the stand-in; loading hands the cameras this program's library clock),
// sets that clock's time scale to 1/1000 (back to 1 at the end) and plugs
// the camera in with the encoder's head EEPROM, whose file names are set to
// those ConfigFolder writes (one AD channel), or with none. Its firmware
// runs from its own memory unless it is to be downloaded. A camera of that
// product and firmware that the stand-in plugged as it loaded is taken in
// place of a new one (TakeOrPlugUsbCamera). Several cameras share one
// stand-in.
class TSimulatedUsbCamera {
 public:
  explicit TSimulatedUsbCamera(int product, int version = 42, THeadEEPROM eeprom = THeadEEPROM::kPresent,
                               TFirmware firmware = TFirmware::kInMemory);
  ~TSimulatedUsbCamera();
  TSimulatedUsbCamera(const TSimulatedUsbCamera&) = delete;
  TSimulatedUsbCamera& operator=(const TSimulatedUsbCamera&) = delete;

  bool Ready() const { return mReady; }
  int Device() const { return mDevice; }
  // The head EEPROM the camera holds, laid out for its product; a test may
  // change it and store it on the camera again before the bring-up.
  std::vector<uint8_t>& Pages() { return mPages; }
  bool StorePages();
  // Changes bytes of one of the encoder's pages (numbered as the encoder
  // numbers them: 0 page 1, 1 page 2, 7 General10, 8 General16, ...) and
  // stores the image again.
  bool PatchEncoderPage(int page, int offset, const void* data, std::size_t length);
  // The head reads its sensor to 0.01 degrees (16-bit words, 0 is -100
  // degrees), takes its set point at once and as given (no rate control, no
  // offset), has cooler limits lowest to highest and the stand-in's thermal
  // model on its bus.
  bool AttachThermalHead(int16_t lowest, int16_t highest);
  // The fastest readout speeds (MHz) the head offers through its EM
  // amplifier, its conventional amplifier and at all, in place of the
  // encoder's random figures, every speed of its speed list switched on.
  bool SetSpeedLimits(float em, float conventional, float fastest);
  // The sensor's outputs (1 or 2): the head's amplifiers. The head EEPROM
  // is laid out again for that number and stored.
  bool SetSensorOutputs(int outputs);
  UsbCamSimApi& Sim() { return mSim; }
  // The requests the cameras received, of one kind (USBSIM_OP_ANY: all).
  std::vector<usbsim_record> Records(int op = USBSIM_OP_ANY);

 private:
  UsbCamSimApi mSim;
  bool mReady = false;
  int mDevice = -1;
  int mProduct, mVersion;
  int mOutputs = 1;
  std::vector<uint8_t> mEncoded;
  std::vector<uint8_t> mPages;
};

// Makes a simulated colour camera's head (product 7 or 8) read as a colour
// head: its sensor name holds "246" and its head EEPROM's colour page the
// mosaic offsets x and y. Stores the pages on the camera; false when that
// fails.
bool MakeColourHead(TSimulatedUsbCamera& camera, uint8_t x, uint8_t y);
// Only the mosaic offsets x and y on the colour page of a product 7 or 8
// camera's head EEPROM, the head staying one without colour. Stores the
// pages; false when that fails.
bool SetMosaicOffsets(TSimulatedUsbCamera& camera, uint8_t x, uint8_t y);

// Gives a simulated camera's head a device text of up to five characters
// (page 1), which ends the head's model name and names its pattern file, and
// stores the pages; false when that fails. WriteDevicePatternFile then
// writes that pattern file into the configuration folder, a copy of the one
// ConfigFolder wrote followed by the pattern sections given.
bool SetHeadDevice(TSimulatedUsbCamera& camera, const std::string& device);
bool WriteDevicePatternFile(const std::string& dir, const std::string& device, const std::string& patterns = "");

// Adds a horizontal speed section for each speed (MHz) of the first AD
// channel to the pattern file a configuration folder holds: the channel's
// speed list then holds them, as a head's own pattern file gives it.
bool AddChannelSpeeds(const std::string& dir, const std::vector<float>& speeds);

// Simulated PCI cards: card nodes under a private prefix, each with its
// program started on the head of a product, classic (a card of the first
// generation, whose head has no engine FPGA) when classic is true. Sets the
// library's time scale to 1/1000 (back to 1 at the end). One per test.
class TSimulatedPciCards {
 public:
  TSimulatedPciCards();
  ~TSimulatedPciCards();
  TSimulatedPciCards(const TSimulatedPciCards&) = delete;
  TSimulatedPciCards& operator=(const TSimulatedPciCards&) = delete;

  pcisim::SimCard& Add(int node, uint16_t headProduct = 0x0D, bool classic = false);
  pcisim::SimPciWorld& World() { return *mWorld; }

 private:
  std::unique_ptr<pcisim::SimPciWorld> mWorld;
};

// Full images of width x height 16-bit pixels, unbinned, little-endian,
// frames of them numbered from first, one frame per transfer.
inline usbsim_frame_layout FullFrames(unsigned width, unsigned height, unsigned first = 1, unsigned frames = 1) {
  usbsim_frame_layout l{};
  l.width = width;
  l.height = height;
  l.bytes_per_pixel = 2;
  l.hbin = l.vbin = 1;
  l.left = l.bottom = 1;
  l.first_frame = first;
  l.frames = frames;
  l.frames_per_transfer = 1;
  return l;
}

}  // namespace simcam

#endif
