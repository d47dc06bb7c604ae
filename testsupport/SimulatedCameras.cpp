#include "SimulatedCameras.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>

#include "KelvoClock.h"
#include "KelvoTestFiles.h"
#include "SimPciDriver.h"
#include "SimProductTable.h"

namespace simcam {
namespace {

constexpr int kEepromPages = 14;
constexpr unsigned kHeadEepromDevice = 0x51;
// The colour cameras' heads carry their EEPROM at the next device address.
constexpr unsigned kColourHeadEepromDevice = 0x52;

unsigned HeadEepromDevice(int product) {
  return product == 7 || product == 8 ? kColourHeadEepromDevice : kHeadEepromDevice;
}
constexpr unsigned kFirstImageAddress = 8;
// A release the cameras' controllers run from their own memory: no firmware
// download at bring-up.
constexpr unsigned kPreloadedRelease = 0x0040;
// A release whose controller waits for the library's firmware.
constexpr unsigned kDownloadedRelease = 0x0001;
constexpr double kTestTimeScale = 0.001;

// The files the head EEPROM of a simulated USB camera names: one AD channel
// of type 'A' whose pattern file is "PAT" + device "4" + "_1A", and the
// master file. The encoder's own names are random words.
constexpr char kDeviceText[] = "4";
constexpr char kPatternName[] = "PAT";
constexpr char kPatternFile[] = "PAT4_1A.txt";
constexpr char kMasterFile[] = "master.txt";
constexpr int kPage1 = 0, kPage2 = 256;
constexpr int kDeviceOffset = 50, kDeviceWidth = 5;
constexpr int kChannelTypeOffset = 77, kPatternOffset = 203, kPatternWidth = 6;
constexpr int kMasterOffset = 227, kMasterWidth = 28;
constexpr int kGeneral16Page = 8, kCircuitVersionOffset = 190;
// The page a head of the smaller EEPROM keeps its General16 words on.
constexpr int kSmallHeadCircuitPage = 12;

void PutText(uint8_t* page, int at, int width, const char* text) {
  for (int i = 0; i < width; ++i) page[at + i] = 0;
  for (int i = 0; i < width && text[i] != '\0'; ++i) page[at + i] = static_cast<uint8_t>(text[i]);
}

void NameKnownFiles(std::vector<uint8_t>& pages) {
  simcam::NameConfigFiles(pages.data() + kPage1, pages.data() + kPage2);
  // The head's temperature circuit is the first one (version 0), which every
  // head the library knows can have; the encoder's word there is random.
  pages[static_cast<std::size_t>(kGeneral16Page * 256 + kCircuitVersionOffset)] = 0;
  pages[static_cast<std::size_t>(kGeneral16Page * 256 + kCircuitVersionOffset + 1)] = 0;
}

bool IsIn(int product, std::initializer_list<int> products) {
  for (int p : products)
    if (p == product) return true;
  return false;
}

// The encoder's pages (page 1, page 2, three compensation pages, HR
// compensation, AFE, General10, General16 to General18, gater and gate width
// pages) placed where the camera's reader looks for them on a product's
// EEPROM: the pages in between (verniers, CCD voltages and the like) stay 0.
// The head gets the sensor outputs given (one or two): a larger EEPROM keeps
// a vernier page for the second output where a one-output head of structure
// version 41 on leaves a page empty.
std::vector<uint8_t> LaidOutForProduct(std::vector<uint8_t> encoded, int product, int version, int outputs = 1) {
  constexpr int kP1 = 0, kP2 = 1, kComp = 2, kHR = 5, kAFE = 6, kGeneral10 = 7, kGeneral16 = 8, kGatrix = 11,
                kGateWidth = 12;
  constexpr std::size_t kPage = 256;
  constexpr int kOutputsOffset = 64;
  encoded[kPage * kP2 + kOutputsOffset] = static_cast<uint8_t>(outputs);
  const bool larger = IsIn(product, {5, 7, 8, 9, 12, 13, 14, 15, 17, 18, 21, 22, 26});
  int pages = larger ? 16 : 10;
  if (IsIn(product, {17, 18})) pages = 34;
  else if (IsIn(product, {22, 26})) pages = 32;
  else if (product == 21) pages = 22;
  std::vector<uint8_t> image(kPage * static_cast<std::size_t>(pages), 0);
  int at = 0;
  auto place = [&](int encoderPage) {
    if (encoderPage >= 0 && at < pages)
      std::copy_n(encoded.begin() + static_cast<std::ptrdiff_t>(kPage * encoderPage), kPage,
                  image.begin() + static_cast<std::ptrdiff_t>(kPage * at));
    ++at;
  };
  for (int page : {kP1, kP2, kComp, kComp + 1, kComp + 2, kHR}) place(page);
  if (larger) place(-1);
  if (IsIn(product, {17, 18})) place(-1);
  if (IsIn(product, {9, 15})) place(-1);
  if (IsIn(product, {17, 18})) place(-1);
  if (IsIn(product, {7, 8})) place(-1);
  if (outputs == 2 && larger) place(-1);
  if (outputs == 1 && version > 40) place(-1);
  if (IsIn(product, {5, 12, 22, 26, 13, 21, 17, 18, 14, 15})) place(-1);
  for (int page : {kGeneral10, kAFE, kGatrix, kGateWidth}) place(page);
  if (pages > 16 && version > 29)
    for (int page : {kGeneral16, kGeneral16 + 1, kGeneral16 + 2}) place(page);
  return image;
}

// A pattern file whose vertical shift pattern has eight lines (the fourth
// bit marks the last).
std::string PatternText() {
  std::string text = "// pattern\n<VS-all>\n";
  for (int i = 1; i < 8; ++i) text += "0000\n";
  return text + "0001\n<\\VS-all>\n";
}

constexpr uint32_t kUpFlexFileCode = 26;
constexpr uint32_t kUpLoadCodeCode = 1, kUpLoadDataCode = 6;

// The bytes of an upload's data words, in the order given.
std::string WordBytes(const std::vector<uint32_t>& words, bool bigEndian) {
  std::string bytes;
  for (uint32_t word : words)
    for (int i = 0; i < 4; ++i) {
      const int shift = bigEndian ? 24 - 8 * i : 8 * i;
      bytes.push_back(static_cast<char>((word >> shift) & 0xFF));
    }
  return bytes;
}

// Whether the uploaded words carry the file's bytes (the last word padded
// with zeros).
bool CarriesFile(const std::vector<uint32_t>& words, const std::string& file) {
  if (file.empty() || (file.size() + 3) / 4 != words.size()) return false;
  for (bool bigEndian : {false, true}) {
    std::string bytes = WordBytes(words, bigEndian);
    if (bytes.compare(0, file.size(), file) == 0) return true;
  }
  return false;
}

}  // namespace

void NameConfigFiles(uint8_t* page1, uint8_t* page2) {
  if (page1 != nullptr) PutText(page1, kDeviceOffset, kDeviceWidth, kDeviceText);
  if (page2 == nullptr) return;
  for (int c = 0; c < 4; ++c) {
    page2[kChannelTypeOffset + c] = c == 0 ? 'A' : 0;
    PutText(page2, kPatternOffset + kPatternWidth * c, kPatternWidth, c == 0 ? kPatternName : "");
  }
  PutText(page2, kMasterOffset, kMasterWidth, kMasterFile);
}

bool WriteConfigFiles(const std::string& dir, const std::string& system, const std::string& moreSections) {
  return KelvoTest::WriteFile(dir + "/detector.ini", "[System]\n" + system + moreSections) &&
         KelvoTest::WriteFile(dir + "/" + kMasterFile, "// master\n") &&
         KelvoTest::WriteFile(dir + "/" + kPatternFile, PatternText());
}

bool WriteMasterFile(const std::string& dir, const std::string& moreHeader, const std::string& sections) {
  return KelvoTest::WriteFile(dir + "/" + kMasterFile,
                              "// master\nFileVersion = 3\nStructureVersion = 2\nVersion = 5\n" + moreHeader +
                                  "CCD = SIM\n\n" + sections);
}

std::string ConfigFolder(const std::string& tag, const std::string& system, const std::string& moreSections) {
  const std::string dir = KelvoTest::UniqueDir(tag);
  WriteConfigFiles(dir, system, moreSections);
  return dir;
}

std::vector<uint8_t> HeadEEPROMPages(int product, int version) {
  const std::string out = KelvoTest::UniquePath("bringup_head_" + std::to_string(product) + ".bin");
  int status = -1;
  KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + KELVO_HEAD_ENCODER + " " + out + " " +
                            std::to_string(product) + " " + std::to_string(version) + " USB",
                        &status);
  std::ifstream in(out, std::ios::binary);
  std::vector<uint8_t> pages((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(out.c_str());
  if (status != 0) pages.clear();
  return pages;
}

namespace {

// The encoder's pages of a product with the file names ConfigFolder writes.
bool EncodeNamed(int product, int version, std::vector<uint8_t>& encoded) {
  encoded = HeadEEPROMPages(product, version);
  if (encoded.size() != kEepromPages * 256u) return false;
  NameKnownFiles(encoded);
  return true;
}

}  // namespace

std::vector<uint8_t> HeadEEPROMImage(int product, int version) {
  std::vector<uint8_t> encoded;
  return EncodeNamed(product, version, encoded) ? LaidOutForProduct(encoded, product, version)
                                                : std::vector<uint8_t>();
}

namespace {

unsigned ReleaseOf(TFirmware firmware) {
  return firmware == TFirmware::kInMemory ? kPreloadedRelease : kDownloadedRelease;
}

// Gives a plugged camera its head EEPROM image; answers the device, or -1
// (the camera unplugged) when the image could not be stored.
int FitHead(UsbCamSimApi& sim, int device, int product, const std::vector<uint8_t>& image) {
  // A head without an EEPROM answers no request of its device.
  const unsigned eepromDevice = HeadEepromDevice(product);
  bool stored = image.empty() ? sim.remove_eeprom(device, eepromDevice) == 0
                              : sim.set_eeprom(device, eepromDevice, kFirstImageAddress, image.data(),
                                               static_cast<unsigned>(image.size())) >= 0;
  // A ten-page head keeps its temperature-circuit version on page 12, past
  // the pages its image spans, where a blank chip would read 65535: the
  // head holds the first circuit (version 0) there.
  const std::size_t circuitAt = kSmallHeadCircuitPage * 256u + kCircuitVersionOffset;
  if (stored && !image.empty() && image.size() <= circuitAt) {
    const unsigned char firstCircuit[2] = {0, 0};
    stored = sim.set_eeprom(device, eepromDevice, kFirstImageAddress + static_cast<unsigned>(circuitAt), firstCircuit,
                            sizeof firstCircuit) >= 0;
  }
  if (stored) return device;
  sim.unplug(device);
  return -1;
}

}  // namespace

int PlugUsbCamera(UsbCamSimApi& sim, int product, const std::vector<uint8_t>& image, TFirmware firmware) {
  const int device = sim.add_device(1, usbsim::kMakerVendor, static_cast<unsigned>(product), ReleaseOf(firmware));
  return device > 0 ? FitHead(sim, device, product, image) : -1;
}

int TakeOrPlugUsbCamera(UsbCamSimApi& sim, int product, const std::vector<uint8_t>& image, TFirmware firmware) {
  const int taken = sim.take_plugged_at_load(static_cast<unsigned>(product), ReleaseOf(firmware));
  return taken > 0 ? FitHead(sim, taken, product, image) : PlugUsbCamera(sim, product, image, firmware);
}

int UnplugUntakenUsbCameras() {
  UsbCamSimApi sim;
  return sim.Load() ? sim.unplug_untaken_at_load() : 0;
}

TSimulatedUsbCamera::TSimulatedUsbCamera(int product, int version, THeadEEPROM eeprom, TFirmware firmware)
    : mProduct(product), mVersion(version) {
  mReady = mSim.Load();
  if (!mReady) return;
  // Loading handed the cameras the library's clock: they keep its time.
  KelvoUtility::SetTimeScale(kTestTimeScale);
  const bool encoded = EncodeNamed(product, version, mEncoded);
  if (encoded) mPages = LaidOutForProduct(mEncoded, product, version);
  mDevice = encoded ? TakeOrPlugUsbCamera(mSim, product,
                                          eeprom == THeadEEPROM::kAbsent ? std::vector<uint8_t>() : mPages, firmware)
                    : -1;
  mReady = mDevice > 0;
}

bool TSimulatedUsbCamera::StorePages() {
  return mSim.set_eeprom(mDevice, HeadEepromDevice(mProduct), kFirstImageAddress, mPages.data(),
                         static_cast<unsigned>(mPages.size())) >= 0;
}

TSimulatedUsbCamera::~TSimulatedUsbCamera() {
  if (mSim.library == nullptr) return;
  if (mDevice > 0) mSim.unplug(mDevice);
  KelvoUtility::SetTimeScale(1.0);
}

bool TSimulatedUsbCamera::PatchEncoderPage(int page, int offset, const void* data, std::size_t length) {
  const std::size_t at = static_cast<std::size_t>(page) * 256u + static_cast<std::size_t>(offset);
  if (page < 0 || offset < 0 || at + length > mEncoded.size()) return false;
  std::memcpy(mEncoded.data() + at, data, length);
  mPages = LaidOutForProduct(mEncoded, mProduct, mVersion, mOutputs);
  return StorePages();
}

bool TSimulatedUsbCamera::SetSensorOutputs(int outputs) {
  if (outputs != 1 && outputs != 2) return false;
  mOutputs = outputs;
  mPages = LaidOutForProduct(mEncoded, mProduct, mVersion, mOutputs);
  return StorePages();
}

bool TSimulatedUsbCamera::AttachThermalHead(int16_t lowest, int16_t highest) {
  constexpr int kGeneral10 = 7, kGeneral16 = 8;
  const float conversion[4] = {0.01f, -100.0f, 0.01f, -100.0f};
  const uint8_t noRateControl = 0;
  const uint8_t noOffsets[2] = {128, 128};
  const int16_t limits[2] = {lowest, highest};
  usbsim_thermal thermal{0.01, -100.0, 0.01, -100.0, 20.0};
  return PatchEncoderPage(kGeneral16, 134, conversion, sizeof conversion) &&
         PatchEncoderPage(kGeneral10, 142, &noRateControl, 1) && PatchEncoderPage(0, 113, noOffsets, sizeof noOffsets) &&
         PatchEncoderPage(kGeneral10, 56, limits, sizeof limits) && mSim.attach_thermal(mDevice, &thermal) == 0;
}

bool TSimulatedUsbCamera::SetSpeedLimits(float em, float conventional, float fastest) {
  // Page 2 holds the three limits one after the other, General10 a switch
  // byte for each of the first sixteen speeds.
  constexpr int kPage2 = 1, kSpeedLimitsOffset = 65, kGeneral10 = 7, kAvailableSpeedOffset = 108;
  const float limits[3] = {em, conventional, fastest};
  uint8_t available[16];
  std::fill(std::begin(available), std::end(available), uint8_t{1});
  return PatchEncoderPage(kPage2, kSpeedLimitsOffset, limits, sizeof limits) &&
         PatchEncoderPage(kGeneral10, kAvailableSpeedOffset, available, sizeof available);
}

std::vector<usbsim_record> TSimulatedUsbCamera::Records(int op) {
  std::vector<usbsim_record> out;
  for (unsigned i = 0; i < mSim.record_count(); ++i) {
    usbsim_record record;
    mSim.get_record(i, &record);
    if (op == USBSIM_OP_ANY || record.op == op) out.push_back(record);
  }
  return out;
}

bool SetMosaicOffsets(TSimulatedUsbCamera& camera, uint8_t x, uint8_t y) {
  // The colour page (after the pages every USB camera has) and where its
  // mosaic offsets lie on it.
  constexpr std::size_t kColourPage = 7, kDeltaXOffset = 88, kDeltaYOffset = 89;
  std::vector<uint8_t>& pages = camera.Pages();
  if (pages.size() < (kColourPage + 1) * 256) return false;
  pages[kColourPage * 256 + kDeltaXOffset] = x;
  pages[kColourPage * 256 + kDeltaYOffset] = y;
  return camera.StorePages();
}

bool MakeColourHead(TSimulatedUsbCamera& camera, uint8_t x, uint8_t y) {
  // The sensor name on page 1 makes the head a colour one.
  constexpr std::size_t kSensorOffset = 55;
  const char sensor[] = {'C', '2', '4', '6', 0};
  std::vector<uint8_t>& pages = camera.Pages();
  if (pages.size() < kSensorOffset + sizeof sensor) return false;
  std::copy(sensor, sensor + sizeof sensor, pages.begin() + kSensorOffset);
  return SetMosaicOffsets(camera, x, y);
}

bool SetHeadDevice(TSimulatedUsbCamera& camera, const std::string& device) {
  char field[kDeviceWidth] = {};
  std::memcpy(field, device.data(), std::min(device.size(), sizeof field));
  return camera.PatchEncoderPage(0, kDeviceOffset, field, sizeof field);
}

bool WriteDevicePatternFile(const std::string& dir, const std::string& device, const std::string& patterns) {
  return KelvoTest::WriteFile(dir + "/" + kPatternName + device + "_1A.txt",
                              KelvoTest::ReadFile(dir + "/" + kPatternFile) + patterns);
}

bool AddChannelSpeeds(const std::string& dir, const std::vector<float>& speeds) {
  std::string text = KelvoTest::ReadFile(dir + "/" + kPatternFile);
  for (float speed : speeds) {
    char name[32];
    std::snprintf(name, sizeof name, "HS-exp1A%g", static_cast<double>(speed));
    text += std::string("<") + name + ">\n0000\n<\\" + name + ">\n";
  }
  return KelvoTest::WriteFile(dir + "/" + kPatternFile, text);
}

TSimulatedPciCards::TSimulatedPciCards() : mWorld(std::make_unique<pcisim::SimPciWorld>()) {
  KelvoUtility::SetTimeScale(kTestTimeScale);
}

TSimulatedPciCards::~TSimulatedPciCards() { KelvoUtility::SetTimeScale(1.0); }

pcisim::SimCard& TSimulatedPciCards::Add(int node, uint16_t headProduct, bool classic) {
  pcisim::SimCard& card = mWorld->AddCard(node);
  card.StartProgram(headProduct);
  // Byte 69 of the card's NVRAM names the card generation; 'A' is a classic
  // card, whose head has no engine FPGA.
  if (classic) card.SetNvram(69, 'A');
  return card;
}


bool WriteCardFiles(const std::string& dir, const std::vector<std::string>& fpgaNames) {
  int status = -1;
  KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + KELVO_COFF_WRITER + " " + dir, &status);
  if (status != 0) return false;
  for (std::size_t i = 0; i < fpgaNames.size(); ++i) {
    std::string bytes = "FPGA " + fpgaNames[i] + " ";
    for (int n = 0; n < 61; ++n) bytes.push_back(static_cast<char>((n * 7 + static_cast<int>(i) * 13) & 0xFF));
    if (!KelvoTest::WriteFile(dir + "/" + fpgaNames[i], bytes)) return false;
  }
  return true;
}

std::vector<std::string> FpgaUploads(pcisim::SimCard& card, const std::string& dir,
                                     const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& instruction : card.Executed()) {
    if (instruction.code != kUpFlexFileCode) continue;
    std::string match = "?";
    for (const std::string& name : names)
      if (CarriesFile(instruction.data, KelvoTest::ReadFile(dir + "/" + name))) match = name;
    out.push_back(match);
  }
  return out;
}

std::string ProgramUpload(pcisim::SimCard& card, const std::string& dir, const std::vector<std::string>& names) {
  std::vector<pcisim::SimCard::Instruction> sent;
  for (const auto& instruction : card.Executed())
    if (instruction.code == kUpLoadCodeCode || instruction.code == kUpLoadDataCode) sent.push_back(instruction);
  std::ifstream expected(dir + "/expected.txt");
  std::vector<std::pair<std::string, pcisim::SimCard::Instruction>> lines;
  for (std::string line; std::getline(expected, line);) {
    std::istringstream in(line);
    std::string file;
    pcisim::SimCard::Instruction instruction;
    in >> file >> std::hex >> instruction.code >> instruction.p1 >> instruction.p2 >> instruction.p3;
    for (uint32_t word; in >> word;) instruction.data.push_back(word);
    lines.emplace_back(file, instruction);
  }
  for (const std::string& name : names) {
    std::vector<pcisim::SimCard::Instruction> want;
    for (const auto& line : lines)
      if (line.first == name) want.push_back(line.second);
    if (want.empty() || want.size() > sent.size()) continue;
    bool same = true;
    const std::size_t from = sent.size() - want.size();
    for (std::size_t i = 0; i < want.size() && same; ++i) {
      const auto& s = sent[from + i];
      same = s.code == want[i].code && s.p1 == want[i].p1 && s.p2 == want[i].p2 && s.p3 == want[i].p3 &&
             s.data == want[i].data;
    }
    if (same) return name;
  }
  return "";
}

}  // namespace simcam
