// Writes the FITS files that check_fits_astropy.py reads back with astropy.
// Pixel values follow FitsPattern so that the check can recompute them.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FitsStagedHandle.h"
#include "FitsTestPattern.h"
#include "FitsTestSupport.h"

namespace {

std::string gDir;

std::string Path(const char* name) { return gDir + "/" + name; }

int Fail(const char* what, int status) {
  std::fprintf(stderr, "%s failed: %d\n", what, status);
  return 1;
}

// A 512 x 128 x 10 kinetic series of which only images 0..3 arrive.
int WritePartialSeries() {
  FitsStagedHandle* h = stagedgetnextavailablehandle();
  SendImageSeries(h, 10);
  sendnacc(h, 2);
  sendact(h, 0.5f);
  sendkct(h, 1.25f);
  sendexposure(h, 0.1f);
  sendheadmodel(h, "DV887_BV");
  sendacqtime(h, 1700000000);
  std::string text;
  for (int i = 0; i < 150; ++i) text += static_cast<char>('a' + i % 26);
  text[70] = '\n';
  sendusertext(h, text.c_str());
  int status = stagedwritestart(h, Path("series.fits").c_str(), kFitsCodeUShort);
  if (status != 0) return Fail("series start", status);
  std::vector<uint16_t> image(512 * 128);
  for (int n = 0; n < 4; ++n) {
    FillPattern(image.data(), image.size(), n);
    status = stagedwritenewimage(h, image.data(), n);
    if (status != 0) return Fail("series image", status);
  }
  sendexposure(h, 0.2f);  // the end pass updates the key in place
  status = stagedwriteend(h);
  stagedwritefree(h);
  return status != 0 ? Fail("series end", status) : 0;
}

template <typename T>
int WriteTyped(const char* name, int code) {
  FitsStagedHandle* h = stagedgetnextavailablehandle();
  const TKelvoRect rect(1, 4, 16, 1);
  sendrect(h, &rect, &rect);
  sendreadmode(h, 4);
  sendacqmode(h, 1);
  sendhorizontalbin(h, 1);
  sendverticalbin(h, 1);
  std::vector<T> pixels(16 * 4);
  FillPattern(pixels.data(), pixels.size(), 0);
  const int status = writeimage(h, Path(name).c_str(), pixels.data(), code);
  stagedwritefree(h);
  return status != 0 ? Fail(name, status) : 0;
}

// Kinetic series with an external trigger: no cycle times in the header.
// Random tracks in read mode 2.
int WriteTracks() {
  FitsStagedHandle* h = stagedgetnextavailablehandle();
  const TKelvoRect rect(1, 256, 1024, 1);
  const TKelvoRect tracks[] = {{1, 19, 1024, 10}, {1, 39, 1024, 30}, {1, 59, 1024, 50}};
  sendrect(h, &rect, &tracks[0]);
  for (int i = 0; i < 3; ++i) sendsubrect(h, i + 1, &tracks[i]);
  sendreadmode(h, 2);
  sendacqmode(h, 3);
  sendtriggermode(h, 1);
  sendhorizontalbin(h, 1);
  sendntracks(h, 3);
  sendnkin(h, 2);
  std::vector<int32_t> pixels(1024 * 3);
  int status = stagedwritestart(h, Path("tracks.fits").c_str(), kFitsCodeLong);
  for (int n = 0; n < 2 && status == 0; ++n) {
    FillPattern(pixels.data(), pixels.size(), n);
    status = stagedwritenewimage(h, pixels.data(), n);
  }
  if (status == 0) status = stagedwriteend(h);
  stagedwritefree(h);
  return status != 0 ? Fail("tracks", status) : 0;
}

// A full vertical binning spectrum of a crop narrower than the detector: the
// axis is the crop's width.
int WriteSpectrum() {
  FitsStagedHandle* h = stagedgetnextavailablehandle();
  const TKelvoRect rect(1, 256, 1024, 1);
  const TKelvoRect crop(101, 256, 300, 1);
  sendrect(h, &rect, &crop);
  sendreadmode(h, 0);
  sendacqmode(h, 1);
  sendhorizontalbin(h, 2);
  sendverticalbin(h, 256);
  std::vector<float> pixels(100);
  FillPattern(pixels.data(), pixels.size(), 0);
  const int status = writespectrum(h, Path("spectrum.fits").c_str(), pixels.data(), kFitsCodeFloat);
  stagedwritefree(h);
  return status != 0 ? Fail("spectrum", status) : 0;
}

// A USB gated camera: the intensifier record's keys, its gate times replacing
// those of the key record's float fields in place.
int WriteGated() {
  FitsStagedHandle* h = stagedgetnextavailablehandle();
  const TKelvoRect rect(1, 4, 8, 1);
  sendrect(h, &rect, &rect);
  sendreadmode(h, 4);
  sendacqmode(h, 1);
  sendhorizontalbin(h, 1);
  sendverticalbin(h, 1);
  sendoperation(h, 5);
  sendgatewidth(h, 1500000.0f);
  sendgatedelay(h, 25000.0f);
  TICCDSave iccd;
  iccd.USBGatrix = 1;
  iccd.GateMode = 2;
  iccd.MCPGain = 4000000000u;
  iccd.GateWidth = 12345678901234ULL;
  iccd.GateDelay = 0;
  iccd.IOCPulses = 3;
  iccd.OutEnabled[1] = 1;
  iccd.OutPolarity[1] = 1;
  iccd.OutWidth[1] = 50000;
  iccd.OutDelay[2] = 70000;
  iccd.DelayStepMode = 1;
  iccd.DelayStepCoeff1 = 0.125;
  iccd.WidthStepCoeff2 = -2.5;
  sendICCDInfo(h, &iccd);
  std::vector<float> pixels(32);
  FillPattern(pixels.data(), pixels.size(), 0);
  const int status = writeimage(h, Path("gated.fits").c_str(), pixels.data(), kFitsCodeFloat);
  stagedwritefree(h);
  return status != 0 ? Fail("gated", status) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s output-folder\n", argv[0]);
    return 2;
  }
  gDir = argv[1];
  int failures = WritePartialSeries();
  failures += WriteTyped<uint16_t>("type20.fits", kFitsCodeUShort);
  failures += WriteTyped<int16_t>("type21.fits", kFitsCodeShort);
  failures += WriteTyped<uint32_t>("type40.fits", kFitsCodeULong);
  failures += WriteTyped<int32_t>("type41.fits", kFitsCodeLong);
  failures += WriteTyped<float>("type42.fits", kFitsCodeFloat);
  failures += WriteTracks();
  failures += WriteSpectrum();
  failures += WriteGated();
  return failures == 0 ? 0 : 1;
}
