// Writes the seed files of the head EEPROM fuzz targets with the library's
// own writers, through the controllers of simulated cameras: an image
// written to a PCI head's X24C16 chip and to the USB EEPROM of two camera
// families (folder chip), and as the INI text copy (folder text). A whole
// copy is several times the text target's input limit, so its seeds are the
// copies of the products whose sections differ cut at their sections, each
// piece within the limit and every piece of a long section under its name.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AcqData.h"
#include "EEFalcorData.h"
#include "KelvoClock.h"
#include "KelvoFuzzFiles.h"
#include "SimulatedHeads.h"

namespace {

// Indices into the fuzz target's product table.
constexpr std::uint8_t kPci = 0, kCarrow = 6, kUsbGatrix = 9, kFalcorUltra = 10, kCarrowXL = 13, kCarrowLR = 14;
// The text target's input limit, less its product byte.
constexpr std::size_t kTextBody = 8192 - 1;

void Describe(EEFalcorData& image, std::uint32_t version) {
  std::memcpy(image.IDSTRING, "Kelvo", 6);
  image.StructureVersion = version;
  std::snprintf(image.SERIALNO, sizeof image.SERIALNO, "%s", "00004242");
  std::snprintf(image.HEAD, sizeof image.HEAD, "%s", "DU897");
  image.IMAGEAREA[0] = 512;
  image.IMAGEAREA[1] = 512;
  image.PIXELSIZE[0] = image.PIXELSIZE[1] = 16.0f;
  image.SENSOROUTPUTS = 2;
  image.MAXHSSPEED = 17.0f;
  for (int g = 0; g < 3; ++g)
    for (int c = 0; c < 4; ++c)
      for (int s = 0; s < 8; ++s) image.COMPNORMAL[g][c][s] = 100 * g + 10 * c + s;
}

// A chip seed: byte 0 the chip (and the settings flag), byte 1 the product.
// A text seed: byte 0 the product.
bool Seed(const std::string& path, int form, std::uint8_t product, const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> input;
  if (form >= 0) input.push_back(static_cast<std::uint8_t>(form));
  input.push_back(product);
  return KelvoFuzz::WriteSeed(path, input, body.data(), body.size());
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::vector<std::uint8_t> text;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(file)) != EOF) text.push_back(static_cast<std::uint8_t>(c));
    std::fclose(file);
  }
  return text;
}

// The copy cut into pieces of at most kTextBody bytes: whole sections, as
// many in a row as fit; a section longer than that in runs of its lines,
// each run under the section's own header.
std::vector<std::string> SectionPieces(const std::vector<std::uint8_t>& copy) {
  std::vector<std::string> sections;
  std::string line;
  for (std::size_t i = 0; i < copy.size(); ++i) {
    line += static_cast<char>(copy[i]);
    if (copy[i] != '\n' && i + 1 < copy.size()) continue;
    if (line[0] == '[' || sections.empty()) sections.emplace_back();
    sections.back() += line;
    line.clear();
  }
  std::vector<std::string> pieces(1);
  const auto add = [&pieces](const std::string& text) {
    if (!pieces.back().empty() && pieces.back().size() + text.size() > kTextBody) pieces.emplace_back();
    pieces.back() += text;
  };
  for (const std::string& section : sections) {
    if (section.size() <= kTextBody) {
      add(section);
      continue;
    }
    const std::string header = section.substr(0, section.find('\n') + 1);
    std::string run = header;
    for (std::size_t at = header.size(); at < section.size();) {
      const std::size_t end = std::min(section.find('\n', at), section.size() - 1) + 1;
      if (run.size() + (end - at) > kTextBody) {
        add(run);
        run = header;
      }
      run.append(section, at, end - at);
      at = end;
    }
    add(run);
  }
  return pieces;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = KelvoFuzz::SeedFolder(argc, argv);
  if (dir.empty()) return 2;
  const std::string chips = dir + "chip/", texts = dir + "text/";
  std::filesystem::create_directories(chips);
  std::filesystem::create_directories(texts);
  KelvoUtility::TManualTimeScope manual;
  // The settings step each write ends with finds no master or pattern file
  // beside the detector INI; these images need not go through it.
  TSimulatedHeads heads(KelvoFuzz::ScratchDir("head_eeprom_seeds") + "none.ini");
  AcqData acq;
  bool ok = true;

  {
    Micro& micro = heads.Of(-1);
    heads.FillX24C16(nullptr, 0);
    EEFalcorData image(&micro, &acq);
    Describe(image, 20);
    ok = image.WriteToEEPROM() == 0 && ok;
    ok = Seed(chips + "x24c16", kPci, kPci, heads.X24C16()) && ok;
  }
  const struct {
    std::uint8_t index;
    int product;
    std::uint32_t version;
    const char* name;
  } usb[] = {{kCarrow, 12, 36, "usb_carrow"}, {kFalcorUltra, 17, 41, "usb_falcor_ultra"}};
  for (const auto& u : usb) {
    Micro& micro = heads.Of(u.product);
    heads.FillUsb(u.product, nullptr, 0);
    EEFalcorData image(&micro, &acq);
    Describe(image, u.version);
    ok = image.WriteToEEPROM() == 0 && ok;
    int pages = 0;
    image.GetNumberEEPROMPages(&pages);
    ok = Seed(chips + u.name, 1 | 0x80, u.index, heads.UsbEeprom(u.product, static_cast<std::size_t>(pages) * 256)) &&
         ok;
  }
  // The copies whose sections differ: the PCI controller's section, a
  // classic USB head, the gated camera's section and the two heads with
  // keys of their own, at the structure versions that have them all.
  const struct {
    std::uint8_t index;
    int product;
    std::uint32_t version;
    const char* name;
  } copies[] = {{kPci, -1, 20, "pci"},
                {kCarrow, 12, 36, "carrow"},
                {kUsbGatrix, 15, 41, "usb_gated"},
                {kCarrowXL, 22, 41, "carrow_xl"},
                {kCarrowLR, 26, 42, "carrow_lr"}};
  Micro& micro = heads.Of(12);
  for (const auto& c : copies) {
    EEFalcorData image(&micro, &acq);
    Describe(image, c.version);
    acq.bUSBActive = c.product >= 0;
    const std::string path = dir + "text_copy.ini.tmp";
    char copy[512];
    std::snprintf(copy, sizeof copy, "%s", path.c_str());
    ok = image.EEStruct::WriteToFile(copy, &acq, c.product) == 0 && ok;
    const std::vector<std::uint8_t> text = ReadAll(path);
    std::remove(path.c_str());
    ok = KelvoFuzz::SeedWritten(!text.empty(), texts + c.name) && ok;
    const std::vector<std::string> pieces = SectionPieces(text);
    for (std::size_t i = 0; i < pieces.size(); ++i)
      ok = Seed(texts + c.name + "_" + std::to_string(i), -1, c.index,
                std::vector<std::uint8_t>(pieces[i].begin(), pieces[i].end())) &&
           ok;
  }
  return ok ? 0 : 1;
}
