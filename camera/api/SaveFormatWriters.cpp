// The FITS, EDF and TIFF writers under the saves: the pixels read through
// the sources as the writer asks for each image, the FITS key record, the
// conversions and the writers' calls. A failed read is never saved as a file
// of zeros: the writer answers the read's code and writes nothing.
#include "SaveFormatWriters.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "AcquiredSeries.h"
#include "FitsStagedHandle.h"
#include "LibraryVersion.h"
#include "PaletteFile.h"
#include "PixelConvert.h"
#include "SavePixels.h"
#include "SaveSources.h"
#include "SaveWriters.h"
#include "SeriesWriter.h"
#include "TEDFFileManager.h"
#include "TExportTIFF.h"
#include "TNimboImage.h"
#include "WorkCrew.h"
#include "kelvostatus.h"

namespace {

// The FITS key record has room for this many sub-image rectangles.
constexpr int kFitsMostSubImages = 49;
// Bytes of one IRIG time code and of the text the FITS key carries.
constexpr std::size_t kIRIGCodeBytes = 17;

uint64_t PixelsPerImage(const TNimboImage& image) {
  return image.GetDataLength() > 0 ? static_cast<uint64_t>(image.GetDataLength()) : 0;
}

// Gives the image its frames from the acquisition, read through the sources
// image by image as the writer asks for them, ahead as chosen; the series,
// whose first read (Open) tells whether the acquisition can be read.
TAcquiredSeries& AttachAcquisition(TNimboImage& image, TSaveSources& sources, TAcquiredSeries::TRead read,
                                   TAcquiredSeries::TAhead ahead) {
  auto frames = std::make_unique<TAcquiredFrames>(sources, PixelsPerImage(image), image.GetNumberImages(), read, ahead);
  TAcquiredSeries& series = frames->Series();
  image.SetFrameProvider(std::move(frames));
  return series;
}

TKelvoRect RectOf(const TSubImage& s) { return TKelvoRect(s.left, s.top, s.right, s.bottom); }

// The FITS element type of a float pixel: truncated toward zero, low 16 or
// 32 bits kept.
template <class T>
T FitsPixel(float v) {
  if constexpr (std::is_same_v<T, float>) {
    return v;
  } else {
    const uint32_t bits = static_cast<uint32_t>(KelvoPixel::FloatToInt32(v));
    if constexpr (sizeof(T) == 2) {
      return static_cast<T>(static_cast<uint16_t>(bits));
    } else {
      return static_cast<T>(bits);
    }
  }
}

// The handle's key record from the header image.
void SendFitsKeys(FitsStagedHandle* h, TNimboImage& image, TSaveSources& sources, int operation, int cameraType) {
  const TSubImage first = image.GetSubimageFormat(1);
  const TKelvoRect rect = image.GetImageFormat();
  const TKelvoRect firstRect = RectOf(first);
  sendrect(h, &rect, &firstRect);
  const int readMode = image.GetReadPattern();
  if (readMode == 2) {
    for (int i = 1; i <= image.GetNumberSubimages(); ++i) {
      const TKelvoRect sub = RectOf(image.GetSubimageFormat(static_cast<uint32_t>(i)));
      sendsubrect(h, i, &sub);
    }
  }
  sendexposure(h, image.GetExposureTime());
  sendtemperature(h, image.GetTemperature());
  sendreadouttime(h, image.GetPixelReadoutTime());
  senddatatype(h, image.GetYType());

  const int mode = image.GetMode();
  const int series = image.GetSeriesLength();
  const int saved = (mode == 3 || mode == 4 || mode == 6) ? series : 1;
  sendacqmode(h, mode);
  sendreadmode(h, readMode);
  sendhorizontalbin(h, 1);

  float calibration[4];
  for (int i = 0; i < 4; ++i) calibration[i] = static_cast<float>(image.GetXCalConstant(i));
  sendcalibration(h, calibration);
  sendxtype(h, image.GetXType());
  sendxunit(h, image.GetXUnit());

  sendgain(h, image.GetGain());
  sendvertclockamp(h, image.GetVertClockAmp());
  sendvshiftspeed(h, image.GetVShiftSpeed());
  sendoutputamp(h, image.GetOutputAmp());
  sendpreampgain(h, image.GetPreAmpGain());
  sendserial(h, image.GetSerial());
  sendunstabletemperature(h, image.GetUnstabilizedTemperature());
  sendbaselineclamp(h, image.GetBaselineClamp());
  sendprescan(h, image.GetPreScan());
  sendWavelength(h, image.GetWavelength());
  sendSensitivity(h, image.GetSensitivity());
  sendCountConvert(h, image.GetCountConvert());
  sendCountConvertMode(h, image.GetCountConvertMode());
  sendThreshold(h, image.GetThreshold());
  sendFilterMode(h, image.GetFilterMode());
  sendAveragingFilterMode(h, image.GetAveragingFilterMode());
  sendAveragingFactor(h, image.GetAveragingFactor());
  sendFrameCount(h, image.GetFrameCount());
  sendPhotonCountingEnabled(h, image.GetPhotonCountingEnabled());

  // The availability is that of the last image asked; the key carries at
  // most the key's room of frame 0's text, which is empty without IRIG data.
  TIRIGDataHandler& irig = image.GetIRIGData();
  bool available = false;
  for (int i = 0; i < series; ++i) {
    unsigned char code[kIRIGCodeBytes] = {};
    available = sources.IRIGData(code, static_cast<unsigned int>(i)) == STATUS_SUCCESS;
    irig.SetIRIGAvailablity(available);
    if (available) {
      irig.SetSeriesLength(series);
      irig.SetIRIGData(i, code);
    }
  }
  sendIRIGDataAvailable(h, available ? 1 : 0);
  char irigText[kFitsIRIGDataSize + 1] = {};
  std::strncpy(irigText, irig.GetFrameIRIGDataAsHex(0), kFitsIRIGDataSize);
  sendIRIGData(h, irigText);

  switch (readMode) {
    case 0:
    case 4:
      sendhorizontalbin(h, first.horizontal_bin);
      sendntracks(h, 1);
      sendverticalbin(h, first.vertical_bin);
      break;
    case 1:
      sendhorizontalbin(h, first.horizontal_bin);
      sendntracks(h, image.GetNumberTracks());
      sendverticalbin(h, first.vertical_bin);
      sendrowoffset(h, image.GetRowOffset());
      break;
    case 2:
      sendhorizontalbin(h, first.horizontal_bin);
      sendntracks(h, image.GetNumberTracks());
      break;
    case 3:
      sendcentrerow(h, image.GetCentreRow());
      sendrowoffset(h, image.GetRowOffset());
      sendntracks(h, 1);
      sendverticalbin(h, first.vertical_bin);
      break;
    default:
      break;
  }

  sendtriggermode(h, image.GetTriggerSource());
  char headModel[TNimboImageData::cmTextLength + 1] = {};
  image.GetHeadModel(headModel);
  sendheadmodel(h, headModel);
  sendacqtime(h, static_cast<time_t>(image.GetTime()));
  std::vector<char> text(image.GetUserText().GetLength() + 1);
  image.GetUserText().GetText(text.data(), static_cast<unsigned int>(text.size()));
  sendusertext(h, text.data());
  sendnkin(h, 1);

  const int trigger = image.GetTriggerSource();
  switch (mode) {
    case 0:
      senddelay(h, image.GetDelay());
      break;
    case 2:
      if (trigger == 0) sendact(h, image.GetIntegrationCycleTime());
      sendnacc(h, image.GetNoIntegrations());
      break;
    case 3:
    case 6:
      if (trigger == 0) {
        sendact(h, image.GetIntegrationCycleTime());
        sendkct(h, image.GetKineticCycleTime());
      }
      sendnacc(h, image.GetNoIntegrations());
      sendnkin(h, saved);
      break;
    case 4:
      sendfkheight(h, image.GetFastTrackHeight());
      sendnfk(h, saved);
      break;
    default:
      break;
  }

  sendoperation(h, operation);
  if (operation == 5) {
    sendgatewidth(h, image.GetGateWidth());
    sendgatedelay(h, image.GetGateDelay());
    sendgatestep(h, image.GetGateStep());
  }
  constexpr int kUsbGatedCamera = 15;
  if (cameraType == kUsbGatedCamera) sendICCDInfo(h, &image.GetICCDSave());
  sendportreadoutmode(h, image.GetKelvoImagePortReadoutMode());
}

// Converts images first..last (from 1) one after another into out.
template <class T>
void ConvertImages(TNimboImage& image, uint32_t first, uint32_t last, uint64_t pixels, T* out) {
  for (uint32_t i = first; i <= last; ++i, out += pixels) {
    const float* in = image.ObtainReadImagePtr(i);
    if (in != nullptr) {
      for (uint64_t p = 0; p < pixels; ++p) out[p] = FitsPixel<T>(in[p]);
    } else {
      std::fill(out, out + pixels, T{});
    }
    image.ReleaseImagePtr(i);
  }
}

// Writes the file by read mode and number of images; 0 or the first cfitsio
// failure (a staged file is closed whatever failed), or -1 when the read
// mode gives no file or a buffer cannot be had.
template <class T>
int WriteFitsPixels(FitsStagedHandle* h, const char* path, TNimboImage& image, int code, int saved) {
  const uint64_t pixels = PixelsPerImage(image);
  const int readMode = image.GetReadPattern();
  if (readMode == 0 || readMode == 3) {
    const uint32_t images = saved == 1 ? 1 : image.GetNumberImages();
    TSeriesBuffer<T> buffer = SeriesBuffer<T>(pixels * images);
    if (!buffer) return -1;
    ConvertImages(image, 1, images, pixels, buffer.get());
    return saved == 1 ? writespectrum(h, path, buffer.get(), code) : writeimage(h, path, buffer.get(), code);
  }
  if (readMode != 1 && readMode != 2 && readMode != 4) return -1;
  TSeriesBuffer<T> buffer = SeriesBuffer<T>(pixels);
  if (!buffer) return -1;
  if (saved == 1) {
    ConvertImages(image, 1, 1, pixels, buffer.get());
    return writeimage(h, path, buffer.get(), code);
  }
  int status = stagedwritestart(h, path, code);
  if (status != 0) return status;
  for (uint32_t i = 1; i <= image.GetNumberImages() && status == 0; ++i) {
    // Float pixels go to the file as they are stored: the copy would cost as
    // much as the write.
    const float* stored = std::is_same_v<T, float> ? image.ObtainReadImagePtr(i) : nullptr;
    if (stored != nullptr) {
      status = stagedwritenewimage(h, stored, static_cast<int64_t>(i) - 1);
    } else {
      ConvertImages(image, i, i, pixels, buffer.get());
      status = stagedwritenewimage(h, buffer.get(), static_cast<int64_t>(i) - 1);
    }
    if constexpr (std::is_same_v<T, float>) image.ReleaseImagePtr(i);
  }
  const int end = stagedwriteend(h);
  return status != 0 ? status : end;
}

}  // namespace

unsigned int WriteFitsFile(const char* path, TSaveSources& sources, TNimboImage& image, int operation, int cameraType,
                           int type) {
  // The writer removes what is at the name before it creates the file: a
  // FIFO, socket or device there is no earlier save to replace, and is left
  // as it is.
  if (SeriesWriter::IsSpecialFile(path)) return STATUS_PARAM1_INVALID;
  if (image.GetNumberSubimages() > kFitsMostSubImages) return STATUS_PARAM1_INVALID;
  if (PixelsPerImage(image) * image.GetNumberImages() > UINT32_MAX) return STATUS_MEMORY_OR_FILE_ERROR;

  struct THandle {
    FitsStagedHandle* h = stagedgetnextavailablehandle();
    ~THandle() { stagedwritefree(h); }
  } handle;
  FitsStagedHandle* h = handle.h;
  if (h == nullptr) return STATUS_PARAM1_INVALID;
  // A pooled handle still holds the key record of its last file: this save's
  // file carries only its own keys.
  h->ResetKeyValuesToDefault();
  unsigned int major = 0, minor = 0, build = 0, revision = 0;
  getSDKVersion(major, minor, build, revision);
  const int version[4] = {static_cast<int>(major), static_cast<int>(minor), static_cast<int>(build),
                          static_cast<int>(revision)};
  senddllver(h, version);

  // The writer takes floats alone, and cfitsio's own work on an image is long
  // beside its read: the reader reads the next piece and makes its floats.
  TAcquiredSeries& series =
      AttachAcquisition(image, sources, TAcquiredSeries::TRead::AcquiredData, TAcquiredSeries::TAhead::Floats);
  const unsigned int read = series.Open();
  if (read != STATUS_SUCCESS) return read;
  SendFitsKeys(h, image, sources, operation, cameraType);

  const int mode = image.GetMode();
  const int saved = (mode == 3 || mode == 4 || mode == 6) ? image.GetSeriesLength() : 1;
  int status = -1;
  switch (type) {
    case 0:
      status = WriteFitsPixels<uint16_t>(h, path, image, kFitsCodeUShort, saved);
      break;
    case 1:
      status = WriteFitsPixels<uint32_t>(h, path, image, kFitsCodeULong, saved);
      break;
    case 2:
      status = WriteFitsPixels<int16_t>(h, path, image, kFitsCodeShort, saved);
      break;
    case 3:
      status = WriteFitsPixels<int32_t>(h, path, image, kFitsCodeLong, saved);
      break;
    case 4:
      status = WriteFitsPixels<float>(h, path, image, kFitsCodeFloat, saved);
      break;
    default:
      break;
  }
  // A read that failed part way through left images out of the file.
  if (series.Status() != STATUS_SUCCESS) return series.Status();
  return status == 0 ? STATUS_SUCCESS : STATUS_PARAM1_INVALID;
}

unsigned int WriteEdfFile(const char* path, TSaveSources& sources, TNimboImage& image, int mode) {
  // A FIFO, socket or device at a file's name is no file to save to.
  if (SeriesWriter::IsSpecialFile(path)) return STATUS_PARAM1_INVALID;
  for (uint32_t i = 1; mode != 0 && i <= image.GetNumberImages(); ++i)
    if (SeriesWriter::IsSpecialFile(TEDFFileManager::PerImageFileName(path, static_cast<int>(i))))
      return STATUS_PARAM1_INVALID;
  // The reader reads the next piece while the writer converts and writes;
  // measured, reading its counts gains more than making its floats too.
  TAcquiredSeries& series =
      AttachAcquisition(image, sources, TAcquiredSeries::TRead::AcquiredData, TAcquiredSeries::TAhead::Counts);
  const unsigned int read = series.Open();
  if (read != STATUS_SUCCESS) return read;
  const int saved = TEDFFileManager::SaveEDF(&image, path, mode);
  if (series.Status() != STATUS_SUCCESS) return series.Status();
  return saved == 0 ? STATUS_SUCCESS : STATUS_PARAM1_INVALID;
}

namespace {

// The exporter's settings are one record for the process: a save holds this
// from filling them to the end of its export.
std::mutex gTiffInfoLock;

// The 256 entries of the palette file, or false when it does not exist.
bool LoadTiffPalette(const char* path, std::array<tagKELVOPALETTEENTRY, 256>& palette) {
  std::error_code error;
  if (path == nullptr || !std::filesystem::exists(path, error)) return false;
  const std::array<TPaletteEntry, 256> entries = ReadPaletteFile(path);
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = {entries[i].red, entries[i].green, entries[i].blue, 0};
  return true;
}

// The extremes over every image of the area of a sub-image that is the
// whole of each image's values (one sub-image whose bins divide it): those of
// the counts as floats, searched in the counts as they are read, without
// their floats. False, nothing searched, for any other layout.
bool CountExtremes(TAcquiredSeries& series, TNimboImage& image, TWorkCrew* crew, float& lowest, float& highest) {
  if (image.GetNumberSubimages() != 1 || series.Pixels() == 0 || series.Images() == 0) return false;
  const TSubImage s = image.GetSubimageFormat(1);
  const int64_t width = int64_t{s.right} - s.left + 1;
  const int64_t height = int64_t{s.top} - s.bottom + 1;
  if (s.horizontal_bin < 1 || s.vertical_bin < 1 || width < 1 || height < 1 || width % s.horizontal_bin != 0 ||
      height % s.vertical_bin != 0 ||
      static_cast<uint64_t>(width / s.horizontal_bin) * static_cast<uint64_t>(height / s.vertical_bin) !=
          series.Pixels())
    return false;
  // Each band of the crew's search keeps extremes of its own.
  const uint64_t pixels = series.Pixels();
  std::vector<std::array<int32_t, 2>> extremes(TWorkCrew::Bands(crew, pixels, TWorkCrew::kLeastShared),
                                               {INT32_MAX, INT32_MIN});
  for (uint32_t i = 1; i <= series.Images(); ++i) {
    const int32_t* counts = series.Image(i);
    // A failed read is answered after the search, as the frames' search
    // leaves it.
    if (counts == nullptr) return false;
    TWorkCrew::Split(crew, pixels, TWorkCrew::kLeastShared, [&](unsigned band, uint64_t first, uint64_t n) {
      SavePixels::CountExtremes(counts + first, n, extremes[band][0], extremes[band][1]);
    });
  }
  int32_t low = INT32_MAX;
  int32_t high = INT32_MIN;
  for (const auto& found : extremes) {
    low = std::min(low, found[0]);
    high = std::max(high, found[1]);
  }
  // A float of a count is monotonic in the count: the extremes of the floats
  // are the floats of the extremes.
  lowest = static_cast<float>(low);
  highest = static_cast<float>(high);
  return true;
}

}  // namespace

unsigned int WriteTiffFile(const char* path, const char* paletteFile, TSaveSources& sources, TNimboImage& image,
                           int position, int type, int mode) {
  const int32_t images = static_cast<int32_t>(image.GetNumberImages());
  if (position < 0 || position > images) return STATUS_PARAM3_INVALID;
  // A FIFO, socket or device at the name is no file to save to.
  if (SeriesWriter::IsSpecialFile(path)) return STATUS_PARAM1_INVALID;
  // Both passes (the search for the extremes, then the export) read every
  // image; the reader reads the next image while the writer works on one:
  // its counts for the search, and for the export its floats, so that the
  // conversion to floats is off the writer's thread too. Where cores are
  // spare, a crew shares out the search, the floats and the scaling of each
  // image instead: the reader then only reads, and the series is saved
  // about as fast as it can be read twice.
  TAcquiredSeries& series =
      AttachAcquisition(image, sources, TAcquiredSeries::TRead::Images, TAcquiredSeries::TAhead::Counts);
  const std::unique_ptr<TWorkCrew> crew =
      PixelsPerImage(image) >= TWorkCrew::kLeastShared ? TWorkCrew::Start(TWorkCrew::ThreadsBeside(2, 4)) : nullptr;
  const TKelvoRect rect = image.GetImageFormat();
  // Only the exporter's passed-limits scaling takes these: it finds its own
  // for the area's range and uses the full range otherwise.
  constexpr int kGivenLimits = 2;
  int low = 0;
  int high = 0;
  int exportMode = mode;
  if (mode == 0 && position == 0) {
    // The exporter would search the extremes of its area (the first
    // sub-image) over every image in a pass of its own: found in the pass
    // that reads every image first, they are handed over as passed limits,
    // which are exact for pixels that are counts.
    const TSubImage first = image.GetSubimageFormat(1);
    float lowest = 0.0f;
    float highest = 0.0f;
    if (!CountExtremes(series, image, crew.get(), lowest, highest))
      image.GetExtremes(TKelvoRect(first.left, first.top, first.right, first.bottom), 0, lowest, highest);
    low = KelvoPixel::FloatToInt32(lowest);
    high = KelvoPixel::FloatToInt32(highest);
    exportMode = kGivenLimits;
  } else if (mode == kGivenLimits) {
    TKelvoPoint where;
    low = KelvoPixel::FloatToInt32(image.GetMinimum(rect, static_cast<uint32_t>(position), where));
    high = KelvoPixel::FloatToInt32(image.GetMaximum(rect, static_cast<uint32_t>(position), where));
  }
  // Every image is read before the file, whatever the position; the
  // exporter reads again the images it writes.
  for (uint32_t i = series.ReadThrough() + 1; i <= static_cast<uint32_t>(images); ++i)
    if (series.Image(i) == nullptr) return STATUS_MEMORY_OR_FILE_ERROR;
  if (series.Status() != STATUS_SUCCESS) return STATUS_MEMORY_OR_FILE_ERROR;
  series.SetAhead(crew ? TAcquiredSeries::TAhead::Counts : TAcquiredSeries::TAhead::Floats);

  constexpr int kPaletteColour = 2;
  std::array<tagKELVOPALETTEENTRY, 256> palette{};
  if (type == kPaletteColour && !LoadTiffPalette(paletteFile, palette)) return STATUS_PARAM2_INVALID;

  std::lock_guard<std::mutex> guard(gTiffInfoLock);
  TTiffInfo& info = *TExportTIFF::GetTiffInfo();
  info.ImageType = type;
  info.ScaleMode = exportMode;
  info.AreaMode = 0;
  info.SeriesMode = position != 0 ? 1 : 0;
  // The crew goes with this save; the image may outlive it.
  series.SetCrew(crew.get());
  const TExportTIFF exporter(low, high, position, rect, type == kPaletteColour ? palette.data() : nullptr, &image,
                             path, nullptr, crew.get());
  series.SetCrew(nullptr);
  info.ScaleMode = mode;
  if (series.Status() != STATUS_SUCCESS) return STATUS_MEMORY_OR_FILE_ERROR;
  return exporter.Failed() ? STATUS_PARAM1_INVALID : STATUS_SUCCESS;
}

