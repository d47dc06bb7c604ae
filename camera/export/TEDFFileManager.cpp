#include "TEDFFileManager.h"

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "ExportText.h"
#include "KelvoLocale.h"
#include "KelvoLog.h"
#include "KelvoMath.h"
#include "SeriesWriter.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A text value goes into one header line: a line break inside it would end
// the line early and let the rest read as keys of its own.
std::string LineText(const char* text) {
  std::string line = text != nullptr ? text : "";
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return line;
}

// Geometry of one block: binned width and height of a sub-image and whether
// the block is a two-dimensional image.
struct BlockShape {
  int width = 0;
  int height = 0;
  bool twoDimensional = false;
  bool valid = false;
  long Dim1() const { return width == 1 ? height : width; }
  long Bytes() const {
    return twoDimensional ? static_cast<long>(width) * height * 4 : Dim1() * 4;
  }
};

BlockShape ShapeOf(const TSubImage& sub, unsigned char readPattern) {
  BlockShape shape;
  if (sub.horizontal_bin < 1 || sub.vertical_bin < 1) return shape;
  shape.width = (sub.right - sub.left + 1) / sub.horizontal_bin;
  shape.height = (sub.top - sub.bottom + 1) / sub.vertical_bin;
  shape.valid = shape.width > 0 && shape.height > 0;
  shape.twoDimensional = readPattern == 4 && shape.width >= 2 && shape.height >= 2;
  return shape;
}

}  // namespace

std::string TEDFFileManager::PerImageFileName(const std::string& path, int number) {
  // Only a dot in the file name itself starts the extension; a dot in a
  // directory name must not move the file into another directory.
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "_%.4d.edf", number);
  return SeriesWriter::TFileNames::StemOf(path) + suffix;
}

long TEDFFileManager::SaveEDFHeader(std::FILE* f, TNimboImage* image, int mode, int imageIndex, int subImageIndex) {
  const TSubImage sub = image->GetSubimageFormat(static_cast<std::uint32_t>(subImageIndex + 1));
  const BlockShape shape = ShapeOf(sub, image->GetReadPattern());
  std::fputs("{\n", f);
  if (mode == 0)
    std::fprintf(f, "HeaderID                  = EH:%6.6ld:000000:000000 ;\n",
                 static_cast<long>(imageIndex) * image->GetNumberSubimages() + subImageIndex + 1);
  else
    std::fprintf(f, "HeaderID                  = EH:%6.6d:000000:000000 ;\n", subImageIndex + 1);
  std::fprintf(f, "VersionNumber             = %f;\n", 1.0);
  std::fputs("ByteOrder                 = LowByteFirst ;\n", f);
  std::fputs("DataType                  = Float ;\n", f);
  if (shape.twoDimensional) {
    std::fprintf(f, "Dim_1                     = %d ;\n", shape.width);
    std::fprintf(f, "Dim_2                     = %d ;\n", shape.height);
  } else {
    std::fprintf(f, "Dim_1                     = %ld ;\n", shape.Dim1());
  }
  std::fprintf(f, "Size                      = %ld ;\n", shape.Bytes());
  std::fputs("Compression               = NoSpecificValue ;\n", f);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::fprintf(f, "Date                      = %2.2d/%2.2d/%d ;\n", local.tm_mday, local.tm_mon + 1,
               local.tm_year + 1900);
  std::fprintf(f, "Time                      = %2.2d:%2.2d:%2.2d ;\n", local.tm_hour, local.tm_min, local.tm_sec);
  if (image->GetReadPattern() == 4) std::fputs("ImageType                 = RawData ;\n", f);
  std::fprintf(f, "Image                     = %d ;\n", imageIndex + 1);
  std::fputs("DetectorName              = KelvoTechnology ;\n", f);
  std::fprintf(f, "EDFSaveMode               = %d ;\n", mode);
  std::fputs("ProposalNumber            = ;\n", f);
  std::fprintf(f, "\nHeaderLength              = %" PRId64 " ;\n", image->GetDataStartOffset());
  std::fprintf(f, "ImageTime                 = %" PRIu32 " ;\n",
               static_cast<std::uint32_t>(image->GetImageTime(static_cast<std::uint32_t>(imageIndex + 1))));
  return shape.valid ? shape.Bytes() : 0;
}

void TEDFFileManager::SaveNimboImageHeader(std::FILE* f, TNimboImage* x) {
  std::fprintf(f, "Type                      = %d ;\n", static_cast<int>(x->GetType()));
  std::fprintf(f, "Active                    = %d ;\n", static_cast<int>(x->GetActive()));
  std::fprintf(f, "StructureVersion          = %d ;\n", static_cast<int>(x->GetVersion()));
  std::fprintf(f, "AcqTime                   = %" PRId64 " ;\n", x->GetTime());
  std::fprintf(f, "Milliseconds              = %11d ;\n", x->GetMilliseconds());
  std::fprintf(f, "Temperature               = %f ;\n", x->GetTemperature());
  std::fprintf(f, "Head                      = %d ;\n", x->GetHead());
  std::fprintf(f, "StoreType                 = %d ;\n", x->GetStoreType());
  std::fprintf(f, "KelvoDataType             = %d ;\n", x->GetDataType());
  std::fprintf(f, "Mode                      = %d ;\n", x->GetMode());
  std::fprintf(f, "TriggerSource             = %d ;\n", x->GetTriggerSource());
  std::fprintf(f, "TriggerLevel              = %f ;\n", x->GetTriggerLevel());
  std::fprintf(f, "ExposureTime              = %f ;\n", x->GetExposureTime());
  std::fprintf(f, "Delay                     = %f ;\n", x->GetDelay());
  std::fprintf(f, "IntegrationCycleTime      = %f ;\n", x->GetIntegrationCycleTime());
  std::fprintf(f, "NoIntegrations            = %ld ;\n", static_cast<long>(x->GetNoIntegrations()));
  std::fprintf(f, "Sync                      = %d ;\n", x->GetSync());
  std::fprintf(f, "KineticCycleTime          = %f ;\n", x->GetKineticCycleTime());
  std::fprintf(f, "PixelReadOutTime          = %g ;\n", x->GetPixelReadoutTime());
  std::fprintf(f, "NoPoints                  = %d ;\n", x->GetNoPoints());
  std::fprintf(f, "FastTrackHeight           = %d ;\n", x->GetFastTrackHeight());
  std::fprintf(f, "Gain                      = %d ;\n", x->GetGain());
  std::fprintf(f, "GateDelay                 = %f ;\n", x->GetGateDelay());
  std::fprintf(f, "GateWidth                 = %f ;\n", x->GetGateWidth());
  std::fprintf(f, "GateStep                  = %f ;\n", x->GetGateStep());
  std::fprintf(f, "TrackHeight               = %d ;\n", x->GetTrackHeight());
  std::fprintf(f, "ReadPattern               = %d ;\n", x->GetReadPattern());
  std::fprintf(f, "ShutterDelay              = %d ;\n", x->GetShutterDelay());
  std::fprintf(f, "CenterRow                 = %d ;\n", x->GetCentreRow());
  std::fprintf(f, "RowOffset                 = %d ;\n", x->GetRowOffset());
  std::fprintf(f, "Operation                 = %d ;\n", x->GetOperation());
  std::fprintf(f, "FlipX                     = %d ;\n", x->GetFlipX());
  std::fprintf(f, "FlipY                     = %d ;\n", x->GetFlipY());
  std::fprintf(f, "Clock                     = %d ;\n", x->GetClock());
  std::fprintf(f, "AClock                    = %d ;\n", x->GetAClock());
  std::fprintf(f, "MCP                       = %d ;\n", x->GetMCP());
  std::fprintf(f, "Prop                      = %d ;\n", x->GetInsertionDelay());
  std::fprintf(f, "IOC                       = %d ;\n", x->GetIOC());
  std::fprintf(f, "Freq                      = %f ;\n", x->GetFreq());
  std::fprintf(f, "VertClockAmp              = %d ;\n", x->GetVertClockAmp());
  std::fprintf(f, "VShiftSpeedU              = %d ;\n",
               KelvoUtility::TKelvoMath::Cast2Int(static_cast<float>(x->GetVShiftSpeed() * 1e9 + 0.5)));
  std::fprintf(f, "OutputAmp                 = %d ;\n", x->GetOutputAmp());
  std::fprintf(f, "PreAmpGain                = %f ;\n", x->GetPreAmpGain());
  std::fprintf(f, "Serial                    = %d ;\n", x->GetSerial());
  std::fprintf(f, "NumPulses                 = %d ;\n", x->GetNumPulses());
  std::fprintf(f, "FrameTransferAcqMode      = %d ;\n", x->GetFrameTransferAcqMode());
  char text[TNimboImageData::cmTextLength];
  x->GetHeadModel(text);
  std::fprintf(f, "HeadModel                 = %s ;\n", LineText(text).c_str());
  x->GetFilename(text);
  std::fprintf(f, "Filename                  = %s ;\n", LineText(text).c_str());
  const TUserText& user = x->GetUserText();
  std::fprintf(f, "UserText                  = %s ;\n", LineText(user.GetLength() != 0 ? user.GetBuffer() : "").c_str());
  char version[32];
  ExportText::SoftwareVersion(*x, false, version, sizeof version);
  std::fprintf(f, "SWVersion                 = %s ;\n", version);
  std::fprintf(f, "UnstabilizedTemp          = %f ;\n", x->GetUnstabilizedTemperature());
  std::fprintf(f, "ElectronicShutterningMode      = %d ;\n", x->GetElectronicShutteringMode());
  std::fprintf(f, "PreAmpGainText                 = %s ;\n", LineText(x->GetPreAmpGainText()).c_str());
  char serial[TCorvellaSave::cmSerialLength + 1] = {};
  std::memcpy(serial, x->GetCorvellaSave().Serial, TCorvellaSave::cmSerialLength);
  std::fprintf(f, "SpectrographSerial             = %s ;\n", LineText(serial).c_str());
  std::fprintf(f, "PIVEnable      = %d ;\n", x->GetPIVEnable());
  std::fprintf(f, "ExtendedDynamicRange           = %d ;\n", x->GetExtendedDynamicRange());
}

void TEDFFileManager::SaveCalibImageHeader(std::FILE* f, TNimboImage* c) {
  std::fputs("\n", f);
  std::fprintf(f, "XType                     = %d ;\n", c->GetXType());
  std::fprintf(f, "XUnit                     = %d ;\n", c->GetXUnit());
  std::fprintf(f, "YType                     = %d ;\n", c->GetYType());
  std::fprintf(f, "YUnit                     = %d ;\n", c->GetYUnit());
  std::fprintf(f, "ZType                     = %d ;\n", c->GetZType());
  // The calibration offers no Z unit of its own to the header.
  std::fprintf(f, "ZUnit                     = %d ;\n", c->GetXUnit());
  std::fprintf(f, "XCal                      = %f %f %f %f ;\n", c->GetXCalConstant(0), c->GetXCalConstant(1),
               c->GetXCalConstant(2), c->GetXCalConstant(3));
  std::fprintf(f, "YCal                      = %f %f %f %f ;\n", static_cast<double>(c->GetYCalConstant(0)),
               static_cast<double>(c->GetYCalConstant(1)), static_cast<double>(c->GetYCalConstant(2)),
               static_cast<double>(c->GetYCalConstant(3)));
  std::fprintf(f, "ZCal                      = %f %f %f %f ;\n", static_cast<double>(c->GetZCalConstant(0)),
               static_cast<double>(c->GetZCalConstant(1)), static_cast<double>(c->GetZCalConstant(2)),
               static_cast<double>(c->GetZCalConstant(3)));
  std::fprintf(f, "RayleighWaveLength        = %f ;\n", c->GetRayleighWavelength());
  std::fprintf(f, "PixelLength               = %f ;\n", c->GetPixelLength());
  std::fprintf(f, "PixelHeight               = %f ;\n", c->GetPixelHeight());
}

void TEDFFileManager::SaveImageHeader(std::FILE* f, TNimboImage* k, int mode) {
  const TKelvoRect rect = k->GetImageFormat();
  std::fputs("\n;Informations on Image and Camera\n", f);
  std::fprintf(f, "ImageFormat               = %d %d %d %d;\n", rect.left, rect.top, rect.right, rect.bottom);
  if (mode == 0)
    std::fprintf(f, "NumberImages              = %ld ;\n", static_cast<long>(k->GetNumberImages()));
  else
    std::fputs("NumberImages              = 1 ;\n", f);
  std::fprintf(f, "NumberSubImages           = %ld ;\n", static_cast<long>(k->GetNumberSubimages()));
  std::fprintf(f, "ImageTotalLength          = %ld ;\n", static_cast<long>(k->GetDataLength()));
  std::fprintf(f, "ImageLength               = %ld ;\n", static_cast<long>(k->GetDataLength()));
}

void TEDFFileManager::SaveSubImageHeader(std::FILE* f, const TSubImage& t) {
  std::fputs("\n", f);
  std::fprintf(f, "SubImageFormat            = %d %d %d %d;\n", t.left, t.top, t.right, t.bottom);
  std::fprintf(f, "VerticalBinning           = %d ;\n", t.vertical_bin);
  std::fprintf(f, "HorizontalBinning         = %d ;\n", t.horizontal_bin);
  std::fputs("\n", f);
}

void TEDFFileManager::SaveShutterHeader(std::FILE* f, const TShutter& s) {
  std::fprintf(f, "ShutterType               = %d ;\n", s.GetType());
  std::fprintf(f, "ShutterMode               = %d ;\n", s.GetMode());
  std::fprintf(f, "ShutterCustomBgMode       = %d ;\n", s.GetCustomBgMode());
  std::fprintf(f, "ShutterCustomMode         = %d ;\n", s.GetCustomMode());
  std::fprintf(f, "ShutterClosingTime        = %f ;\n", s.GetClosingTime());
  std::fprintf(f, "ShutterOpeningTime        = %f ;\n", s.GetOpeningTime());
}

void TEDFFileManager::SaveCorvellaHeader(std::FILE* f, const TCorvellaSave& c) {
  char blaze[TCorvellaSave::cmTextLength + 1] = {};
  char filter[TCorvellaSave::cmTextLength + 1] = {};
  std::memcpy(blaze, c.GratBlaze, TCorvellaSave::cmTextLength);
  std::memcpy(filter, c.FilterString, TCorvellaSave::cmTextLength);
  std::fprintf(f, "CorvellaIsActive          = %d ;\n", c.IsActive);
  std::fprintf(f, "CorvellaWavePresent       = %d ;\n", c.WavePresent);
  std::fprintf(f, "CorvellaWave              = %f ;\n", c.Wave);
  std::fprintf(f, "CorvellaGratPresent       = %d ;\n", c.GratPresent);
  std::fprintf(f, "CorvellaGratIndex         = %d ;\n", c.GratIndex);
  std::fprintf(f, "CorvellaGratLines         = %f ;\n", c.GratLines);
  std::fprintf(f, "CorvellaGratBlaze         = %s ;\n", LineText(blaze).c_str());
  std::fprintf(f, "CorvellaSlitPresent       = %d ;\n", c.SlitPresent[0]);
  std::fprintf(f, "CorvellaSlitWidth         = %f ;\n", c.SlitWidth[0]);
  std::fprintf(f, "CorvellaFlipperPresent    = %d ;\n", c.FlipperPresent[0]);
  std::fprintf(f, "CorvellaFlipperPort       = %d ;\n", c.FlipperPort[0]);
  std::fprintf(f, "CorvellaFilterPresent     = %d ;\n", c.FilterPresent);
  std::fprintf(f, "CorvellaFilterIndex       = %d ;\n", c.FilterIndex);
  std::fprintf(f, "CorvellaFilterString         = %s ;\n", LineText(filter).c_str());
  std::fprintf(f, "CorvellaAccessoryPresent  = %d ;\n", c.AccessoryPresent);
  for (int port = 0; port < 4; ++port)
    std::fprintf(f, "CorvellaPort%dState        = %d ;\n", port + 1, c.PortState[port]);
  std::fprintf(f, "CorvellaOutputSlitPresent = %d ;\n", c.SlitPresent[2]);
  std::fprintf(f, "CorvellaOutputSlitWidth   = %f ;\n", c.SlitWidth[2]);
}

void TEDFFileManager::SaveSpectrographHeader(std::FILE* f, const TSpectrographSave& s) {
  std::fprintf(f, "SpectrographDirectIrisPresent       = %d ;\n", s.DirectIrisPresent);
  std::fprintf(f, "SpectrographDirectIrisPosition       = %d ;\n", s.DirectIrisPosition);
  std::fprintf(f, "SpectrographSideIrisPresent       = %d ;\n", s.SideIrisPresent);
  std::fprintf(f, "SpectrographSideIrisPosition       = %d ;\n", s.SideIrisPosition);
}

void TEDFFileManager::SaveICCDHeader(std::FILE* f, const TICCDSave& s) {
  std::fprintf(f, "ICCDUSBGatrix          = %d ;\n", s.USBGatrix);
  std::fprintf(f, "ICCDgateMode          = %d ;\n", s.GateMode);
  std::fprintf(f, "ICCDmcpGain           = %" PRIu32 " ;\n", s.MCPGain);
  std::fprintf(f, "ICCDinsertionDelay    = %d ;\n", s.InsertionDelay);
  std::fprintf(f, "ICCDtessaline       = %d ;\n", s.Tessaline);
  std::fprintf(f, "ICCDgateDelay         = %lld ;\n", static_cast<long long>(s.GateDelay));
  std::fprintf(f, "ICCDgateWidth         = %lld ;\n", static_cast<long long>(s.GateWidth));
  std::fprintf(f, "ICCDioc               = %d ;\n", s.IOC);
  std::fprintf(f, "ICCDnoPulses          = %" PRIu32 " ;\n", s.IOCPulses);
  std::fprintf(f, "ICCDperiod            = %lld ;\n", static_cast<long long>(s.IOCPeriod));
  for (int k = 0; k < TICCDSave::cmOutputs; ++k) {
    std::fprintf(f, "ICCDddgOutEnabled[%d]     = %d ;\n", k, s.OutEnabled[k]);
    std::fprintf(f, "ICCDddgOutPolarity[%d]    = %d ;\n", k, s.OutPolarity[k]);
    std::fprintf(f, "ICCDddgOutDelay[%d]       = %lld ;\n", k, static_cast<long long>(s.OutDelay[k]));
    std::fprintf(f, "ICCDddgOutWidth[%d]       = %lld ;\n", k, static_cast<long long>(s.OutWidth[k]));
  }
  std::fprintf(f, "ICCDddgStepMode       = %d ;\n", s.DelayStepMode);
  std::fprintf(f, "ICCDddgStepCoeff1     = %f ;\n", s.DelayStepCoeff1);
  std::fprintf(f, "ICCDddgStepCoeff2     = %f ;\n", s.DelayStepCoeff2);
  std::fprintf(f, "ICCDddgWidthStepMode       = %d ;\n", s.WidthStepMode);
  std::fprintf(f, "ICCDddgWidthStepCoeff1     = %f ;\n", s.WidthStepCoeff1);
  std::fprintf(f, "ICCDddgWidthStepCoeff2     = %f ;\n", s.WidthStepCoeff2);
}

bool TEDFFileManager::PadHeader(std::FILE* f) {
  const long position = std::ftell(f);
  if (position < 0) return false;
  long n = 1024 - position % 1024;
  if (n < 3) n += 1024;
  char spaces[2048];
  std::memset(spaces, ' ', sizeof spaces);
  if (std::fwrite(spaces, 1, static_cast<std::size_t>(n - 3), f) != static_cast<std::size_t>(n - 3)) return false;
  return std::fputs("\n}\n", f) >= 0;
}

int TEDFFileManager::WriteBlock(std::FILE* f, TNimboImage* image, int mode, int i, int s) {
  const std::uint32_t subNumber = static_cast<std::uint32_t>(s + 1);
  const std::uint32_t imageNumber = static_cast<std::uint32_t>(i + 1);
  const TSubImage sub = image->GetSubimageFormat(subNumber);
  const long size = SaveEDFHeader(f, image, mode, i, s);
  SaveNimboImageHeader(f, image);
  SaveCalibImageHeader(f, image);
  SaveImageHeader(f, image, mode);
  SaveSubImageHeader(f, sub);
  SaveShutterHeader(f, image->GetShutter());
  SaveCorvellaHeader(f, image->GetCorvellaSave());
  SaveSpectrographHeader(f, image->GetSpectrographSave());
  SaveICCDHeader(f, image->GetICCDSave());
  if (std::fflush(f) != 0 || std::ferror(f) || !PadHeader(f)) return -1;
  if (size <= 0) {
    KELVO_LOG(KelvoLog::error, "EDF: sub-image %d has no valid binning", s + 1);
    return -1;
  }
  // The block's Size must come from the sub-image's own stored values.
  const std::uint64_t first = image->GetSubimageOffset(subNumber);
  const std::uint64_t values = static_cast<std::uint64_t>(size) / sizeof(float);
  if (first + values > static_cast<std::uint64_t>(image->GetDataLength())) return -1;
  const float* data = image->ObtainReadSubImagePtr(subNumber, imageNumber);
  if (data == nullptr) {
    KELVO_LOG(KelvoLog::error, "EDF: image %d has no pixel store", i + 1);
    return -1;
  }
  const std::size_t written = std::fwrite(data, sizeof(float), static_cast<std::size_t>(values), f);
  image->ReleaseImagePtr(imageNumber);
  return written == values ? 0 : -1;
}

int TEDFFileManager::SaveEDF(TNimboImage* image, const char* path, int mode) {
  if (image == nullptr || path == nullptr) return -1;
  KelvoLocale locale("C");
  const int subImages = image->GetNumberSubimages();
  const int images = image->GetSeriesLength();
  SeriesWriter::TOutputFile file;
  const auto open = [&file](const std::string& name) {
    if (file.Open(name)) return true;
    KELVO_LOG(KelvoLog::error, "EDF: cannot open %s", name.c_str());
    return false;
  };
  if (mode == 0 && !open(path)) return -1;
  for (int i = 0; i < images; ++i) {
    if (mode != 0 && !open(PerImageFileName(path, i + 1))) return -1;
    for (int s = 0; s < subImages; ++s)
      if (WriteBlock(file.Handle(), image, mode, i, s) != 0) return -1;
    if (mode != 0) {
      if (!file.Close()) return -1;
    } else if (std::fputc('\n', file.Handle()) == EOF) {
      return -1;
    }
  }
  if (mode == 0 && !file.Close()) return -1;
  return 0;
}

// Reading a file back. Everything taken from the file that sizes the image
// or a copy is checked against the geometry and the file's own size first.
namespace {

// One header block of a file padded to 1024 bytes stays below 10 KiB even
// with the longest user text; a block without its closing "}" within this
// bound is not a header.
constexpr std::size_t kMaxHeaderBytes = 256 * 1024;
// What a reader keeps of the user text.
constexpr std::size_t kMaxUserText = 240;
// Smallest block a file can hold: "{\n", "}\n" and one float.
constexpr std::uint64_t kMinBlockBytes = 8;

bool OnlySpaces(const char* p) {
  while (*p == ' ') ++p;
  return *p == '\0';
}

// The header lines of one block, between its "{" and "}" lines.
class EdfHeader {
public:
  bool Read(std::FILE* f) {
    mLines.clear();
    int c = std::getc(f);
    // Mode 0 ends every image with a line feed before the next block.
    while (c == '\n') c = std::getc(f);
    if (c != '{' || std::getc(f) != '\n') return false;
    std::string line;
    for (std::size_t total = 2; total < kMaxHeaderBytes; ++total) {
      c = std::getc(f);
      if (c == EOF) return false;
      if (c != '\n') {
        line.push_back(static_cast<char>(c));
      } else if (line == "}") {
        return true;
      } else {
        mLines.push_back(std::move(line));
        line.clear();
      }
    }
    return false;
  }

  // The value of the first line that starts with the key and a space: the
  // text after "= " without the closing ";" and the space before it. The
  // whole rest of the line counts, so a text holding ";" comes back whole.
  bool Text(const char* key, std::string& value) const {
    const std::size_t n = std::strlen(key);
    for (const std::string& line : mLines) {
      if (line.size() <= n || line.compare(0, n, key) != 0 || line[n] != ' ') continue;
      std::size_t at = line.find_first_not_of(' ', n);
      if (at == std::string::npos || line[at] != '=') return false;
      ++at;
      if (at < line.size() && line[at] == ' ') ++at;
      std::size_t end = line.size();
      if (end > at && line[end - 1] == ';') {
        --end;
        if (end > at && line[end - 1] == ' ') --end;
      }
      value.assign(line, at, end - at);
      return true;
    }
    return false;
  }

  bool Integers(const char* key, long long* values, int count) const {
    std::string text;
    if (!Text(key, text)) return false;
    const char* p = text.c_str();
    for (int i = 0; i < count; ++i) {
      char* end = nullptr;
      errno = 0;
      values[i] = std::strtoll(p, &end, 10);
      if (end == p || errno == ERANGE) return false;
      p = end;
    }
    return OnlySpaces(p);
  }

  bool Reals(const char* key, double* values, int count) const {
    std::string text;
    if (!Text(key, text)) return false;
    const char* p = text.c_str();
    for (int i = 0; i < count; ++i) {
      char* end = nullptr;
      values[i] = std::strtod(p, &end);
      if (end == p) return false;
      p = end;
    }
    return OnlySpaces(p);
  }

  // A number that fits T; value is left alone otherwise.
  template <class T>
  bool Value(const char* key, T& value) const {
    if constexpr (std::is_floating_point_v<T>) {
      double d = 0.0;
      if (!Reals(key, &d, 1)) return false;
      value = static_cast<T>(d);
    } else {
      long long v = 0;
      if (!Integers(key, &v, 1)) return false;
      using Limits = std::numeric_limits<T>;
      if (v < static_cast<long long>(Limits::min())) return false;
      if (v > 0 && static_cast<unsigned long long>(v) > static_cast<unsigned long long>(Limits::max())) return false;
      value = static_cast<T>(v);
    }
    return true;
  }

private:
  std::vector<std::string> mLines;
};

// Calls the setter with the key's value when the file has one that fits.
template <class Owner, class Object, class T>
void Load(const EdfHeader& h, const char* key, Object& object, void (Owner::*set)(T)) {
  std::decay_t<T> value{};
  if (h.Value(key, value)) (object.*set)(value);
}

// Copies a text into a fixed field, cut so that its terminator fits.
void CopyText(char* field, std::size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// The 64-bit picosecond times are written in signed decimal.
void LoadTime(const EdfHeader& h, const char* key, std::uint64_t& field) {
  long long value = 0;
  if (h.Value(key, value)) field = static_cast<std::uint64_t>(value);
}

void LoadSWVersion(const EdfHeader& h, TNimboImage& x) {
  std::string text;
  if (!h.Text("SWVersion", text)) return;
  unsigned int parts[4];
  const char* p = text.c_str();
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && *p++ != '.') return;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(p, &end, 10);
    // Parts are written as signed numbers of unsigned values.
    if (end == p || errno == ERANGE || v < std::numeric_limits<std::int32_t>::min() ||
        v > static_cast<long long>(std::numeric_limits<std::uint32_t>::max()))
      return;
    parts[i] = static_cast<unsigned int>(v);
    p = end;
  }
  if (OnlySpaces(p)) x.SetSWVersionEx(parts[0], parts[1], parts[2], parts[3]);
}

void LoadNimboImageHeader(const EdfHeader& h, TNimboImage& x) {
  using D = TNimboImageData;
  Load(h, "Type", x, &D::SetType);
  Load(h, "Active", x, &D::SetActive);
  Load(h, "StructureVersion", x, &D::SetVersion);
  Load(h, "AcqTime", x, &D::SetTime);
  Load(h, "Milliseconds", x, &D::SetMilliseconds);
  Load(h, "Temperature", x, &D::SetTemperature);
  Load(h, "Head", x, &D::SetHead);
  Load(h, "StoreType", x, &D::SetStoreType);
  Load(h, "KelvoDataType", x, &D::SetDataType);
  Load(h, "Mode", x, &D::SetMode);
  Load(h, "TriggerSource", x, &D::SetTriggerSource);
  Load(h, "TriggerLevel", x, &D::SetTriggerLevel);
  Load(h, "ExposureTime", x, &D::SetExposureTime);
  Load(h, "Delay", x, &D::SetDelay);
  Load(h, "IntegrationCycleTime", x, &D::SetIntegrationCycleTime);
  Load(h, "NoIntegrations", x, &D::SetNoIntegrations);
  Load(h, "Sync", x, &D::SetSync);
  Load(h, "KineticCycleTime", x, &D::SetKineticCycleTime);
  Load(h, "PixelReadOutTime", x, &D::SetPixelReadoutTime);
  Load(h, "NoPoints", x, &D::SetNoPoints);
  Load(h, "FastTrackHeight", x, &D::SetFastTrackHeight);
  Load(h, "Gain", x, &D::SetGain);
  Load(h, "GateDelay", x, &D::SetGateDelay);
  Load(h, "GateWidth", x, &D::SetGateWidth);
  Load(h, "GateStep", x, &D::SetGateStep);
  Load(h, "TrackHeight", x, &D::SetTrackHeight);
  Load(h, "ReadPattern", x, &D::SetReadPattern);
  Load(h, "ShutterDelay", x, &D::SetShutterDelay);
  Load(h, "CenterRow", x, &D::SetCentreRow);
  Load(h, "RowOffset", x, &D::SetRowOffset);
  Load(h, "Operation", x, &D::SetOperation);
  Load(h, "FlipX", x, &D::SetFlipX);
  Load(h, "FlipY", x, &D::SetFlipY);
  Load(h, "Clock", x, &D::SetClock);
  Load(h, "AClock", x, &D::SetAClock);
  Load(h, "MCP", x, &D::SetMCP);
  Load(h, "Prop", x, &D::SetInsertionDelay);
  Load(h, "IOC", x, &D::SetIOC);
  Load(h, "Freq", x, &D::SetFreq);
  Load(h, "VertClockAmp", x, &D::SetVertClockAmp);
  std::int32_t speed = 0;
  if (h.Value("VShiftSpeedU", speed)) x.SetVShiftSpeed(static_cast<float>(speed * 1e-9));
  Load(h, "OutputAmp", x, &D::SetOutputAmp);
  Load(h, "PreAmpGain", x, &D::SetPreAmpGain);
  Load(h, "Serial", x, &D::SetSerial);
  Load(h, "NumPulses", x, &D::SetNumPulses);
  Load(h, "FrameTransferAcqMode", x, &D::SetFrameTransferAcqMode);
  std::string text;
  if (h.Text("HeadModel", text)) x.SetHeadModel(text.substr(0, TNimboImageData::cmTextLength - 1).c_str());
  if (h.Text("Filename", text)) x.SetFilename(text.substr(0, TNimboImageData::cmTextLength - 1).c_str());
  if (h.Text("UserText", text)) {
    text.resize(std::min(text.size(), kMaxUserText));
    x.GetUserText().SetText(text.c_str(), static_cast<unsigned int>(text.size()));
  }
  LoadSWVersion(h, x);
  Load(h, "UnstabilizedTemp", x, &D::SetUnstabilizedTemperature);
  Load(h, "ElectronicShutterningMode", x, &D::SetElectronicShutteringMode);
  if (h.Text("PreAmpGainText", text))
    x.SetPreAmpGainText(text.substr(0, TNimboImageData::cmTextLength - 1).c_str());
  if (h.Text("SpectrographSerial", text))
    CopyText(x.GetCorvellaSave().Serial, TCorvellaSave::cmSerialLength, text);
  Load(h, "PIVEnable", x, &TKelvoImage::SetPIVEnable);
  Load(h, "ExtendedDynamicRange", x, &TKelvoImage::SetExtendedDynamicRange);
}

void LoadCalibImageHeader(const EdfHeader& h, TNimboImage& c) {
  unsigned char code = 0;
  if (h.Value("XType", code)) c.SetXType(code, nullptr);
  if (h.Value("XUnit", code)) c.SetXUnit(code);
  if (h.Value("YType", code)) c.SetYType(code, nullptr);
  if (h.Value("YUnit", code)) c.SetYUnit(code);
  if (h.Value("ZType", code)) c.SetZType(code, nullptr);
  // "ZUnit" repeats the X unit: the image's Z unit keeps its default.
  double v[4];
  if (h.Reals("XCal", v, 4)) c.SetXCalConstants(v[0], v[1], v[2], v[3]);
  if (h.Reals("YCal", v, 4))
    c.SetYCalConstants(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                       static_cast<float>(v[3]));
  if (h.Reals("ZCal", v, 4))
    c.SetZCalConstants(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                       static_cast<float>(v[3]));
  Load(h, "RayleighWaveLength", c, &TCalibImage::SetRayleighWavelength);
  Load(h, "PixelLength", c, &TCalibImage::SetPixelLength);
  Load(h, "PixelHeight", c, &TCalibImage::SetPixelHeight);
}

void LoadShutterHeader(const EdfHeader& h, TShutter& s) {
  Load(h, "ShutterType", s, &TShutter::SetType);
  Load(h, "ShutterMode", s, &TShutter::SetMode);
  Load(h, "ShutterCustomBgMode", s, &TShutter::SetCustomBgMode);
  Load(h, "ShutterCustomMode", s, &TShutter::SetCustomMode);
  Load(h, "ShutterClosingTime", s, &TShutter::SetClosingTime);
  Load(h, "ShutterOpeningTime", s, &TShutter::SetOpeningTime);
}

void LoadCorvellaHeader(const EdfHeader& h, TCorvellaSave& c) {
  std::string text;
  h.Value("CorvellaIsActive", c.IsActive);
  h.Value("CorvellaWavePresent", c.WavePresent);
  h.Value("CorvellaWave", c.Wave);
  h.Value("CorvellaGratPresent", c.GratPresent);
  h.Value("CorvellaGratIndex", c.GratIndex);
  h.Value("CorvellaGratLines", c.GratLines);
  if (h.Text("CorvellaGratBlaze", text)) CopyText(c.GratBlaze, TCorvellaSave::cmTextLength, text);
  h.Value("CorvellaSlitPresent", c.SlitPresent[0]);
  h.Value("CorvellaSlitWidth", c.SlitWidth[0]);
  h.Value("CorvellaFlipperPresent", c.FlipperPresent[0]);
  h.Value("CorvellaFlipperPort", c.FlipperPort[0]);
  h.Value("CorvellaFilterPresent", c.FilterPresent);
  h.Value("CorvellaFilterIndex", c.FilterIndex);
  if (h.Text("CorvellaFilterString", text)) CopyText(c.FilterString, TCorvellaSave::cmTextLength, text);
  h.Value("CorvellaAccessoryPresent", c.AccessoryPresent);
  for (int port = 0; port < 4; ++port) {
    char key[32];
    std::snprintf(key, sizeof key, "CorvellaPort%dState", port + 1);
    h.Value(key, c.PortState[port]);
  }
  h.Value("CorvellaOutputSlitPresent", c.SlitPresent[2]);
  h.Value("CorvellaOutputSlitWidth", c.SlitWidth[2]);
}

void LoadSpectrographHeader(const EdfHeader& h, TSpectrographSave& s) {
  h.Value("SpectrographDirectIrisPresent", s.DirectIrisPresent);
  h.Value("SpectrographDirectIrisPosition", s.DirectIrisPosition);
  h.Value("SpectrographSideIrisPresent", s.SideIrisPresent);
  h.Value("SpectrographSideIrisPosition", s.SideIrisPosition);
}

void LoadICCDHeader(const EdfHeader& h, TICCDSave& s) {
  h.Value("ICCDUSBGatrix", s.USBGatrix);
  h.Value("ICCDgateMode", s.GateMode);
  h.Value("ICCDmcpGain", s.MCPGain);
  h.Value("ICCDinsertionDelay", s.InsertionDelay);
  h.Value("ICCDtessaline", s.Tessaline);
  LoadTime(h, "ICCDgateDelay", s.GateDelay);
  LoadTime(h, "ICCDgateWidth", s.GateWidth);
  h.Value("ICCDioc", s.IOC);
  h.Value("ICCDnoPulses", s.IOCPulses);
  LoadTime(h, "ICCDperiod", s.IOCPeriod);
  for (int k = 0; k < TICCDSave::cmOutputs; ++k) {
    char key[40];
    std::snprintf(key, sizeof key, "ICCDddgOutEnabled[%d]", k);
    h.Value(key, s.OutEnabled[k]);
    std::snprintf(key, sizeof key, "ICCDddgOutPolarity[%d]", k);
    h.Value(key, s.OutPolarity[k]);
    std::snprintf(key, sizeof key, "ICCDddgOutDelay[%d]", k);
    LoadTime(h, key, s.OutDelay[k]);
    std::snprintf(key, sizeof key, "ICCDddgOutWidth[%d]", k);
    LoadTime(h, key, s.OutWidth[k]);
  }
  h.Value("ICCDddgStepMode", s.DelayStepMode);
  h.Value("ICCDddgStepCoeff1", s.DelayStepCoeff1);
  h.Value("ICCDddgStepCoeff2", s.DelayStepCoeff2);
  h.Value("ICCDddgWidthStepMode", s.WidthStepMode);
  h.Value("ICCDddgWidthStepCoeff1", s.WidthStepCoeff1);
  h.Value("ICCDddgWidthStepCoeff2", s.WidthStepCoeff2);
}

// The sub-image a block describes, when its extents and binning give at
// least one stored value and its counts stay within the image model's
// 32-bit arithmetic.
bool ReadSubImage(const EdfHeader& h, TSubImage& sub) {
  long long f[4];
  if (!h.Integers("SubImageFormat", f, 4) || !h.Value("VerticalBinning", sub.vertical_bin) ||
      !h.Value("HorizontalBinning", sub.horizontal_bin))
    return false;
  constexpr long long kMin = std::numeric_limits<std::int32_t>::min();
  constexpr long long kMax = std::numeric_limits<std::int32_t>::max();
  for (long long v : f)
    if (v < kMin || v > kMax) return false;
  const long long width = f[2] - f[0] + 1;
  const long long height = f[1] - f[3] + 1;
  if (width < 1 || width > kMax || height < 1 || height > kMax || sub.vertical_bin < 1 || sub.horizontal_bin < 1)
    return false;
  if (static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) >
      std::numeric_limits<std::uint32_t>::max())
    return false;
  sub.left = static_cast<std::int32_t>(f[0]);
  sub.top = static_cast<std::int32_t>(f[1]);
  sub.right = static_cast<std::int32_t>(f[2]);
  sub.bottom = static_cast<std::int32_t>(f[3]);
  return ShapeOf(sub, 4).valid;
}

// A block's Size must be the bytes of one of the two shapes the writer gives
// the sub-image, and those values must stand for a good part of the
// sub-image: the image made for them is then never more than four times
// the data the file holds.
bool SizeFits(const TSubImage& sub, long long size) {
  const long long plane = ShapeOf(sub, 4).Bytes();
  const long long line = ShapeOf(sub, 0).Bytes();
  if (size != plane && size != line) return false;
  const std::uint64_t values = static_cast<std::uint64_t>(size) / sizeof(float);
  const std::uint64_t stored = SubImageValueCount(sub);
  return values <= stored && stored <= 4 * values;
}

// 0, or -2 for a block without a Size that fits its sub-image.
int BlockSize(const EdfHeader& h, const TSubImage& sub, long long& size) {
  return h.Value("Size", size) && SizeFits(sub, size) ? 0 : -2;
}

int LoadImage(std::FILE* f, std::uint64_t fileSize, std::unique_ptr<TNimboImage>& result) {
  EdfHeader first;
  if (!first.Read(f)) return -3;
  int mode = -1;
  long long rect[4];
  long long images = 0;
  long long subImages = 0;
  if (!first.Value("EDFSaveMode", mode) || (mode != 0 && mode != 1) || !first.Integers("ImageFormat", rect, 4) ||
      !first.Value("NumberImages", images) || !first.Value("NumberSubImages", subImages))
    return -3;
  for (long long v : rect)
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return -3;
  const std::uint64_t maxBlocks = fileSize / kMinBlockBytes;
  if (images < 1 || subImages < 1 || static_cast<std::uint64_t>(images) > maxBlocks ||
      static_cast<std::uint64_t>(subImages) > maxBlocks / static_cast<std::uint64_t>(images))
    return -3;

  // The first image's blocks give the sub-images; their data are skipped
  // here and read in the second pass, once the image exists.
  std::vector<TSubImage> subs;
  std::vector<long long> sizes;
  std::uint64_t frameValues = 0;
  std::uint64_t frameBytes = 0;
  EdfHeader block;
  for (long long s = 0; s < subImages; ++s) {
    const EdfHeader& h = s == 0 ? first : block;
    if (s > 0 && !block.Read(f)) return -3;
    TSubImage sub{};
    if (!ReadSubImage(h, sub)) return -3;
    long long size = 0;
    if (BlockSize(h, sub, size) != 0) return -2;
    const off_t at = ftello(f);
    if (at < 0 || static_cast<std::uint64_t>(at) + static_cast<std::uint64_t>(size) > fileSize ||
        fseeko(f, static_cast<off_t>(size), SEEK_CUR) != 0)
      return -3;
    subs.push_back(sub);
    sizes.push_back(size);
    frameValues += SubImageValueCount(sub);
    frameBytes += static_cast<std::uint64_t>(size);
  }
  const std::uint64_t count = static_cast<std::uint64_t>(images);
  if (frameValues > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) ||
      frameValues * count > std::numeric_limits<std::uint32_t>::max() || frameBytes * count > fileSize)
    return -3;

  auto image = std::make_unique<TNimboImage>(
      TKelvoRect(static_cast<int>(rect[0]), static_cast<int>(rect[1]), static_cast<int>(rect[2]),
                 static_cast<int>(rect[3])),
      static_cast<int>(subImages), subs.data(), static_cast<int>(images), false, true, DataStore::PixelFloat);
  std::int64_t headerLength = 0;
  if (first.Value("HeaderLength", headerLength)) image->SetDataStartOffset(headerLength);
  LoadNimboImageHeader(first, *image);
  LoadCalibImageHeader(first, *image);
  LoadShutterHeader(first, image->GetShutter());
  LoadCorvellaHeader(first, image->GetCorvellaSave());
  LoadSpectrographHeader(first, image->GetSpectrographSave());
  LoadICCDHeader(first, image->GetICCDSave());

  if (fseeko(f, 0, SEEK_SET) != 0) return -3;
  for (long long i = 0; i < images; ++i) {
    const std::uint32_t imageNumber = static_cast<std::uint32_t>(i + 1);
    for (long long s = 0; s < subImages; ++s) {
      if (!block.Read(f)) return -3;
      TSubImage sub{};
      if (!ReadSubImage(block, sub) || sub != subs[static_cast<std::size_t>(s)]) return -3;
      long long size = 0;
      if (BlockSize(block, sub, size) != 0 || size != sizes[static_cast<std::size_t>(s)]) return -2;
      if (s == 0) {
        std::uint32_t time = 0;
        if (block.Value("ImageTime", time)) image->SetImageTime(imageNumber, time);
      }
      float* data = image->ObtainWriteSubImagePtr(static_cast<std::uint32_t>(s + 1), imageNumber);
      if (data == nullptr) return -3;
      const std::size_t values = static_cast<std::size_t>(size) / sizeof(float);
      const std::size_t read = std::fread(data, sizeof(float), values, f);
      image->ReleaseImagePtr(imageNumber);
      if (read != values) return -3;
    }
  }
  result = std::move(image);
  return 0;
}

}  // namespace

int TEDFFileManager::LoadEDF(TNimboImage** image, const char* path) {
  if (image == nullptr) return -3;
  *image = nullptr;
  if (path == nullptr) return -1;
  KelvoLocale locale("C");
  FilePtr file(std::fopen(path, "rb"));
  struct stat info;
  if (!file || fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
    KELVO_LOG(KelvoLog::error, "EDF: cannot open %s", path);
    return -1;
  }
  std::unique_ptr<TNimboImage> loaded;
  int result = -3;
  try {
    result = LoadImage(file.get(), static_cast<std::uint64_t>(info.st_size), loaded);
  } catch (...) {
    result = -3;
  }
  if (result != 0) {
    KELVO_LOG(KelvoLog::error, "EDF: %s is not a readable EDF file (%d)", path, result);
    return result;
  }
  *image = loaded.release();
  return 0;
}
