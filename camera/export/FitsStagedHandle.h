// FITS files written through a pool of staged write handles.
//
// A handle holds the key record (every value the FITS header carries) and at
// most one open FITS file. A writer takes a free handle, fills the key record
// through the send... setters and then writes a whole file in one call
// (writeimage, writespectrum) or opens a file and adds images to it one at a
// time (stagedwritestart, stagedwritenewimage / stagedwriteFKimages,
// stagedwriteend), and finally gives the handle back (stagedwritefree).
//
// Every file operation returns 0 or the first cfitsio status that failed.
// A handle whose stagedwritestart failed holds no open file; the image and
// end calls then write nothing and return 0.
#ifndef KELVO_EXPORT_FITSSTAGEDHANDLE_H
#define KELVO_EXPORT_FITSSTAGEDHANDLE_H

#include <fitsio.h>

#include <cstdint>
#include <ctime>
#include <map>

#include "KelvoCriticalSection.h"
#include "KelvoGeometry.h"
#include "TICCDSave.h"

// Data type codes of the callers' pixel buffers (cfitsio's own numbers).
enum : int {
  kFitsCodeUShort = 20,  // TUSHORT
  kFitsCodeShort = 21,   // TSHORT
  kFitsCodeULong = 40,   // TULONG: 32-bit unsigned pixels
  kFitsCodeLong = 41,    // TLONG: 32-bit signed pixels
  kFitsCodeFloat = 42,   // TFLOAT
};

constexpr int kFitsRandomTrackLines = 10;
constexpr int kFitsRandomTrackLineSize = 71;
constexpr int kFitsUserTextLength = 272;
constexpr int kFitsIRIGDataSize = 50;

// The values the header keys carry (defaults as a freshly loaded library has them).
struct TFitsKeyRecord {
  float exposure = 0;
  float delay = 0;
  float act = 0;
  float kct = 0;
  float temperature = 0;
  float readouttime = 0;
  float vshiftspeed = 0;
  float preampgain = 0;
  float gatewidth = 0;
  float gatedelay = 0;
  float gatestep = 0;
  float unstabletemperature = 0;
  int datatype = 0;
  int acqmode = 0;
  int readmode = 0;
  int nacc = 0;
  int triggermode = 0;
  int fkheight = 0;
  int operation = 0;
  int horizontalbin = 1;
  int verticalbin = 1;
  int ntracks = 1;
  int rowoffset = 0;
  int centrerow = 0;
  int xtype = 0;
  int xunit = 0;
  int randomTrackStart = 0;
  int randomTrackEnd = 0;
  int calibrationWaveNm = 0;
  float RayleighWavelength = 0;
  char randomTracks[kFitsRandomTrackLines][kFitsRandomTrackLineSize] = {};
  int64_t nkin = 1;
  int64_t nfk = 0;
  int gain = 0;
  int emrealgain = 0;
  int vertclockamp = 0;
  int outputamp = 0;
  int serial = 0;
  int baselineclamp = 0;
  int prescan = 0;
  uint32_t frametime = 0;
  int flipX = 0;
  int flipY = 0;
  float Sensitivity = 0;
  float Wavelength = 0;
  int CountConvertMode = 0;
  int CountConvert = 0;
  float Threshold = 0;
  int FilterMode = 0;
  int PhotonCountingEnabled = 0;
  float PhotonCountingThreshold[4] = {0, 0, 0, 0};
  int NoThresholds = 0;
  int AveragingFilterMode = 0;
  int AveragingFactor = 0;
  int FrameCount = 0;
  int ElectronicShutteringMode = 0;
  TICCDSave ICCDInfo;
  int portreadoutmode = 0;
  int ExposureWindowHeight = 0;
  float LineScanSpeed = 0;
  int AlternatingReadoutDirection = 0;
  int ScanSpeedControl = 0;
  int ReadoutDirection = 0;
  int FKVBinMode = 0;
  int FKTimeScanMode = 0;
  int64_t axes[4] = {0, 0, 0, 0};
  float calibration[4] = {0, 1, 0, 0};
  int dllver[4] = {0, 0, 0, 0};
  TKelvoRect rect{1, 256, 1024, 1};
  TKelvoRect subrect{1, 256, 1024, 1};
  char headmodel[256] = {};
  char usertext[kFitsUserTextLength + 1] = {};
  char PreAmpGainText[240] = {};
  char SpectrographSerial[20] = {};
  char SpectrographName[32] = {};
  char IRIGData[kFitsIRIGDataSize] = {};
  int IRIGDataAvailable = 0;
  int PIVEnable = 0;
  int ExtendedDynamicRange = 0;
  int Milliseconds = 0;
  int DirectIrisPresent = 0;
  int SideIrisPresent = 0;
  int DirectIrisPos = 0;
  int SideIrisPos = 0;
  int CorvellaIsActive = 0;
  int SpectrographIsActive = 0;
  time_t acqtime = 0;
  std::map<int, TKelvoRect> subrects;
};

class FitsStagedHandle {
 public:
  FitsStagedHandle() = default;
  FitsStagedHandle(const FitsStagedHandle&) = delete;
  FitsStagedHandle& operator=(const FitsStagedHandle&) = delete;

  // The header key table; returns 0 or the first cfitsio status that failed.
  int writekeys(fitsfile* file);
  int WriteUserTextEntries(fitsfile* file);
  int WriteUSBGatrixKeys(fitsfile* file);
  // Reads the key table of an open file back into the key record.
  int readkeys(fitsfile* file);
  int ReadUSBGatrixKeys(fitsfile* file);
  void ResetKeyValuesToDefault();
  // Calendar fields in UTC (full year >= 1970, month 1..12) to seconds since
  // 1970; -1 for fields outside that range.
  static time_t mktime_utc(const struct tm* fields);

  bool active = false;
  int64_t axisCount = 0;
  int dataType = 0;
  KelvoUtility::TKelvoCriticalSection lock;
  int64_t imageCount = 0;
  fitsfile* file = nullptr;
  int64_t pixelsPerImage = 0;
  TFitsKeyRecord keys;

 private:
  void BuildRandomTrackLines();
};

constexpr int kFitsHandleCount = 256;

extern "C" {

FitsStagedHandle* stagedgetnextavailablehandle();
int stagedwritefree(FitsStagedHandle* handle);
int64_t getmaxsizeimagedata();

int stagedwritestart(FitsStagedHandle* handle, const char* name, int code);
int stagedwritenewimage(FitsStagedHandle* handle, const void* pixels, int64_t index);
int stagedwriteFKimages(FitsStagedHandle* handle, const void* pixels);
int stagedwriteend(FitsStagedHandle* handle);
int writeimage(FitsStagedHandle* handle, const char* name, const void* pixels, int code);
int writespectrum(FitsStagedHandle* handle, const char* name, const void* pixels, int code);

// Read side: mirrors the write side.
int stagedreadstart(FitsStagedHandle* handle, const char* name);
int stagedreadkeys(FitsStagedHandle* handle);
// buffer must hold one image (the pixels of one image of the open file).
int stagedreadgetimage(FitsStagedHandle* handle, float* buffer, int64_t index);
int stagedreadend(FitsStagedHandle* handle);
// Size of the buffer readimage needs is what getnumberpoints gives.
int readimage(const char* name, float* buffer, int64_t bufferLength);
int getnumberkeys(const char* name, int* count);
// One formatted card: keyword (at most 75 characters), " = ", value (at most 70).
#define FITS_HEADER_LINE_LENGTH 160
// Formats every card as "keyword = value" into lines and ends the list with an
// empty line, so lines needs getnumberkeys + 1 entries; with fewer, nothing is
// written and ARRAY_TOO_BIG is returned.
int readheader(const char* name, char (*lines)[FITS_HEADER_LINE_LENGTH], int lineCount);
int getnumberpoints(const char* name, int64_t* count);

// Key record setters and getters.
void sendrect(FitsStagedHandle* handle, const TKelvoRect* image, const TKelvoRect* subimage);
FitsStagedHandle* sendrectp(FitsStagedHandle* handle, const TKelvoRect* image, const TKelvoRect* subimage);
void getrect(FitsStagedHandle* handle, TKelvoRect* image, TKelvoRect* subimage);
void sendsubrect(FitsStagedHandle* handle, int index, const TKelvoRect* rect);
// False when the map has no rectangle of that index.
bool getsubrect(FitsStagedHandle* handle, int index, TKelvoRect* rect);
void sendPhotonCountingThreshold(FitsStagedHandle* handle, int index, float value);
void getPhotonCountingThreshold(FitsStagedHandle* handle, int index, float* value);
void sendcalibration(FitsStagedHandle* handle, const float* coefficients);
void getcalibration(FitsStagedHandle* handle, double* coefficients);
void senddllver(FitsStagedHandle* handle, const int* version);
void getdllver(FitsStagedHandle* handle, int* version);
void getaxes(FitsStagedHandle* handle, int64_t* axes);
void sendusertext(FitsStagedHandle* handle, const char* text);
void sendIRIGData(FitsStagedHandle* handle, const char* data);
void getIRIGData(FitsStagedHandle* handle, char* data);
void getIRIGDataAvailable(FitsStagedHandle* handle, unsigned char* value);
void sendIRIGDataAvailable(FitsStagedHandle* handle, int value);
void sendframetime(FitsStagedHandle* handle, uint32_t milliseconds);
void sendICCDInfo(FitsStagedHandle* handle, const TICCDSave* info);
void getICCDInfo(FitsStagedHandle* handle, TICCDSave* info);

#define KELVO_FITS_TEXT_FIELDS(X) \
  X(headmodel, headmodel)         \
  X(PreAmpGainText, PreAmpGainText) \
  X(SpectrographName, SpectrographName) \
  X(SpectrographSerial, SpectrographSerial) \
  X(usertext, usertext)

// Text setters keep at most the field's size less its terminator; getters
// copy at most size - 1 characters and always terminate.
#define KELVO_FITS_DECLARE_TEXT(suffix, field)                     \
  void get##suffix(FitsStagedHandle* handle, char* text, size_t size);
KELVO_FITS_TEXT_FIELDS(KELVO_FITS_DECLARE_TEXT)
#undef KELVO_FITS_DECLARE_TEXT
void sendheadmodel(FitsStagedHandle* handle, const char* text);
void sendPreAmpGainText(FitsStagedHandle* handle, const char* text);
void sendSpectrographName(FitsStagedHandle* handle, const char* text);
void sendSpectrographSerial(FitsStagedHandle* handle, const char* text);

#define KELVO_FITS_SCALAR_FIELDS(X)                                                        \
  X(float, delay, delay) X(float, act, act) X(float, kct, kct) X(float, exposure, exposure) \
  X(float, temperature, temperature) X(float, readouttime, readouttime)                     \
  X(float, gatewidth, gatewidth) X(float, gatedelay, gatedelay) X(float, gatestep, gatestep) \
  X(float, vshiftspeed, vshiftspeed) X(float, preampgain, preampgain)                       \
  X(float, unstabletemperature, unstabletemperature) X(float, Wavelength, Wavelength)       \
  X(float, Sensitivity, Sensitivity) X(float, Threshold, Threshold)                         \
  X(float, RayleighWavelength, RayleighWavelength) X(float, LineScanSpeed, LineScanSpeed)   \
  X(int, nacc, nacc) X(int, fkheight, fkheight) X(int, horizontalbin, horizontalbin)        \
  X(int, verticalbin, verticalbin) X(int, ntracks, ntracks) X(int, rowoffset, rowoffset)    \
  X(int, centrerow, centrerow) X(int, triggermode, triggermode) X(int, acqmode, acqmode)    \
  X(int, readmode, readmode) X(int, datatype, datatype) X(int, operation, operation)        \
  X(int, xtype, xtype) X(int, xunit, xunit) X(int, calibrationWaveNm, calibrationWaveNm)    \
  X(int, gain, gain) X(int, emrealgain, emrealgain) X(int, vertclockamp, vertclockamp)      \
  X(int, outputamp, outputamp) X(int, serial, serial) X(int, baselineclamp, baselineclamp)  \
  X(int, prescan, prescan) X(int, flipX, flipX) X(int, flipY, flipY)                        \
  X(int, CountConvert, CountConvert) X(int, CountConvertMode, CountConvertMode)             \
  X(int, FilterMode, FilterMode) X(int, PhotonCountingEnabled, PhotonCountingEnabled)       \
  X(int, NoThresholds, NoThresholds) X(int, AveragingFilterMode, AveragingFilterMode)       \
  X(int, AveragingFactor, AveragingFactor) X(int, FrameCount, FrameCount)                   \
  X(int, ElectronicShutteringMode, ElectronicShutteringMode)                                \
  X(int, portreadoutmode, portreadoutmode) X(int, ExposureWindowHeight, ExposureWindowHeight) \
  X(int, AlternatingReadoutDirection, AlternatingReadoutDirection)                          \
  X(int, ScanSpeedControl, ScanSpeedControl) X(int, ReadoutDirection, ReadoutDirection)     \
  X(int, FKVBinMode, FKVBinMode) X(int, FKTimeScanMode, FKTimeScanMode)                     \
  X(int, PIVEnable, PIVEnable) X(int, ExtendedDynamicRange, ExtendedDynamicRange)           \
  X(int, Milliseconds, Milliseconds) X(int, DirectIrisPresent, DirectIrisPresent)           \
  X(int, DirectIrisPos, DirectIrisPos) X(int, SideIrisPresent, SideIrisPresent)             \
  X(int, SideIrisPos, SideIrisPos) X(int, CorvellaIsActive, CorvellaIsActive)               \
  X(int, SpectrographIsActive, SpectrographIsActive)                                        \
  X(int64_t, nkin, nkin) X(int64_t, nfk, nfk) X(time_t, acqtime, acqtime)

#define KELVO_FITS_DECLARE_SCALAR(type, suffix, field) \
  void send##suffix(FitsStagedHandle* handle, type value);  \
  void get##suffix(FitsStagedHandle* handle, type* value);
KELVO_FITS_SCALAR_FIELDS(KELVO_FITS_DECLARE_SCALAR)
#undef KELVO_FITS_DECLARE_SCALAR

}  // extern "C"

// Additional user keys: a list that a key file could extend. Nothing in the
// library switches it on.
int GetUseAdditionalKeys();
void UseAdditionalKeys(int use);
int GetNumAdditionalKeys();
int WriteAdditionalFITSKeys(fitsfile* file);

#endif
