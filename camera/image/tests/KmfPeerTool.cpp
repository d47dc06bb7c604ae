// Writes what the library produces for the multi-channel file's independent
// checks, which judge it with Python's own XML, numpy, astropy and datetime:
//   footer <dir>  the footer of a Background acquisition to <dir>/footer.xml
//   file <dir>    a whole file to <dir>/image.kmf, its frames as bare floats
//                 to <dir>/expected.f32 and, in <dir>/layout.txt, what the
//                 library's reader makes of it
//   query         answers one request per line of standard input:
//                   convert value fromType fromUnit toType toUnit rayleigh
//                   xcal pixel c0 c1 c2 c3 xType xUnit rayleigh
//                   days dayOfYear year
//                   irig <one frame's hex text>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "KmfFile.h"
#include "TKmfDataXML.h"

namespace {

// The IRIG codes the written images carry: frame k holds 16 bytes that the
// checks can recompute, so the footer's hex text is judged by value.
void FillIRIG(TNimboImage& image, int frames) {
  image.GetIRIGData().SetSeriesLength(frames);
  image.GetIRIGData().SetIRIGAvailablity(true);
  for (int k = 0; k < frames; ++k) {
    unsigned char code[16];
    for (int i = 0; i < 16; ++i) code[i] = static_cast<unsigned char>((k * 37 + i * 11) & 0xFF);
    image.GetIRIGData().SetIRIGData(k, code);
  }
}

int WriteFooter(const std::string& dir) {
  TSubImage sub{1, 1, 8, 1, 1, 1};
  TNimboImage image(TKelvoRect(1, 1, 8, 1), 1, &sub, 2, false, true, DataStore::PixelFloat);
  image.SetMilliseconds(250);
  image.SetPreAmpGainText("Gain <4x> & \"more\"");
  image.SetKelvoImageLineScanSpeed(0.1f);
  FillIRIG(image, 2);
  TKmfDataXML xml;
  KmfFile::BuildFooter(xml, &image, 1);
  std::ofstream out(dir + "/footer.xml", std::ios::binary | std::ios::trunc);
  out << xml.Text();
  return out ? 0 : 1;
}

int WriteWholeFile(const std::string& dir) {
  const TSubImage subs[3] = {{1, 4, 8, 1, 2, 2}, {1, 10, 8, 5, 3, 1}, {3, 20, 6, 11, 1, 4}};
  const int frames = 6;
  TNimboImage image(TKelvoRect(1, 20, 8, 1), 3, subs, frames, false, true, DataStore::PixelFloat);
  image.SetMilliseconds(250);
  FillIRIG(image, frames);
  std::vector<float> expected;
  for (int i = 1; i <= frames; ++i) {
    std::vector<float> frame(static_cast<std::size_t>(image.GetDataLength()));
    // Exactly representable, with sign changes and values far from 1, so a
    // byte order or offset slip cannot pass.
    for (std::size_t k = 0; k < frame.size(); ++k)
      frame[k] = static_cast<float>((static_cast<int>(k) * 7919 + i * 104729) % 200001 - 100000) * 0.125f;
    image.SetImageData(frame.data(), static_cast<std::uint32_t>(frame.size()), static_cast<std::uint32_t>(i));
    expected.insert(expected.end(), frame.begin(), frame.end());
  }
  const std::string path = dir + "/image.kmf";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!KmfFile::WriteFile(out, image, 2) || !out) return 1;
  }
  std::ofstream raw(dir + "/expected.f32", std::ios::binary | std::ios::trunc);
  raw.write(reinterpret_cast<const char*>(expected.data()), static_cast<std::streamsize>(expected.size() * 4));

  std::ifstream in(path, std::ios::binary);
  KmfFile::Contents contents;
  if (!KmfFile::ReadFile(in, contents, true) || !contents.sources[1]) return 1;
  std::ofstream layout(dir + "/layout.txt", std::ios::trunc);
  layout << "store_position 1\n"
         << "frames " << frames << "\n"
         << "frame_length " << image.GetDataLength() << "\n"
         << "data_start " << contents.sources[1]->GetDataStartOffset() << "\n";
  return raw && layout ? 0 : 1;
}

void Answer(const std::string& line) {
  std::istringstream in(line);
  std::string kind;
  in >> kind;
  if (kind == "convert") {
    float value, rayleigh;
    int fromType, fromUnit, toType, toUnit;
    in >> value >> fromType >> fromUnit >> toType >> toUnit >> rayleigh;
    std::printf("%.9g\n", TCalibImage::Convert(value, fromType, fromUnit, toType, toUnit, rayleigh));
  } else if (kind == "xcal") {
    float pixel, rayleigh;
    double c[4];
    int type, unit;
    in >> pixel >> c[0] >> c[1] >> c[2] >> c[3] >> type >> unit >> rayleigh;
    TSubImage sub{1, 1, 1024, 1, 1, 1};
    TCalibImage image(TKelvoRect(1, 1, 1024, 1), 1, &sub, 1, false, false, DataStore::PixelFloat);
    image.SetXType(static_cast<unsigned char>(type), nullptr);
    image.SetXUnit(static_cast<unsigned char>(unit));
    image.SetXCalConstants(c[0], c[1], c[2], c[3]);
    image.SetRayleighWavelength(rayleigh);
    std::printf("%.9g\n", image.GetXCal(pixel));
  } else if (kind == "days") {
    int day, year, month = 0;
    in >> day >> year;
    TIRIGDataHandler::DaysToMonths(&day, &month, year);
    std::printf("%d %d\n", month, day);
  } else if (kind == "irig") {
    std::string hex;
    in >> hex;
    TIRIGDataHandler handler;
    handler.SetSeriesLength(1);
    handler.SetAllIRIGDataAsHex(hex.c_str());
    char text[32] = "?";
    handler.GetTranslatedIRIGData(text, 0);
    // One answer per line: the decoded text's own line feed is shown as \n.
    std::string shown;
    for (const char* c = text; *c; ++c) shown += *c == '\n' ? std::string("\\n") : std::string(1, *c);
    std::printf("%s\n", shown.c_str());
  } else {
    std::printf("?\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "footer" && argc == 3) return WriteFooter(argv[2]);
  if (mode == "file" && argc == 3) return WriteWholeFile(argv[2]);
  if (mode == "query" && argc == 2) {
    std::string line;
    while (std::getline(std::cin, line))
      if (!line.empty()) Answer(line);
    return 0;
  }
  std::fprintf(stderr, "usage: %s footer <dir> | file <dir> | query\n", argv[0]);
  return 2;
}
