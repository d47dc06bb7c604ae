#include "TEDFFileManager.h"

#include <cinttypes>
#include <cstring>
#include <ctime>
#include <memory>

#include "ExportText.h"
#include "KelvoLocale.h"
#include "KelvoLog.h"
#include "KelvoMath.h"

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
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string prefix = extension ? path.substr(0, dot) : path;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "_%.4d.edf", number);
  return prefix + suffix;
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
  FilePtr file;
  if (mode == 0) {
    file.reset(std::fopen(path, "wb"));
    if (!file) {
      KELVO_LOG(KelvoLog::error, "EDF: cannot open %s", path);
      return -1;
    }
  }
  for (int i = 0; i < images; ++i) {
    if (mode != 0) {
      const std::string name = PerImageFileName(path, i + 1);
      file.reset(std::fopen(name.c_str(), "wb"));
      if (!file) {
        KELVO_LOG(KelvoLog::error, "EDF: cannot open %s", name.c_str());
        return -1;
      }
    }
    for (int s = 0; s < subImages; ++s)
      if (WriteBlock(file.get(), image, mode, i, s) != 0) return -1;
    if (mode != 0) {
      if (std::fclose(file.release()) != 0) return -1;
    } else if (std::fputc('\n', file.get()) == EOF) {
      return -1;
    }
  }
  if (mode == 0 && std::fclose(file.release()) != 0) return -1;
  return 0;
}
