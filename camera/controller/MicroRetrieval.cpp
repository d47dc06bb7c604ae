// Image retrieval through the controller: a stored image or the newest image
// of the transfer ring, with defective columns repaired, flipped and rotated
// as the caller chose and converted to the caller's pixel width; and the
// small per-acquisition helpers of the engine FPGA.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "AcqData.h"
#include "AcquisitionMode.h"
#include "AcquisitionSetupProxy.h"
#include "DataFlip.h"
#include "DataRotate.h"
#include "Device.h"
#include "DudColumnCorrector.h"
#include "I2cAddress.h"
#include "KelvoGeometry.h"
#include "Micro.h"
#include "PixelConvert.h"
#include "SlotState.h"
#include "kelvostatus.h"

static_assert(Micro::kMaxDefectColumns == DudColumnCorrector::kMaxDefects,
              "the corrector reads as many defect columns as the controller keeps");

namespace {

// The flip and rotate routine of each pair of pixel widths.
int Flip(uint16_t* d, const uint16_t* s, int w, int h, int fh, int fv) {
  return TDataFlip::DataFlip16To16(d, s, w, h, fh, fv);
}
int Flip(uint16_t* d, const uint32_t* s, int w, int h, int fh, int fv) {
  return TDataFlip::DataFlip32To16(d, s, w, h, fh, fv);
}
int Flip(uint32_t* d, const uint32_t* s, int w, int h, int fh, int fv) {
  return TDataFlip::DataFlip32To32(d, s, w, h, fh, fv);
}
int Flip(uint32_t* d, const uint16_t* s, int w, int h, int fh, int fv) {
  return TDataFlip::DataFlip16To32(d, s, w, h, fh, fv);
}
int Rotate(uint16_t* d, const uint16_t* s, int w, int h, int r) { return TDataRotate::DataRotate16To16(d, s, w, h, r); }
int Rotate(uint16_t* d, const uint32_t* s, int w, int h, int r) { return TDataRotate::DataRotate32To16(d, s, w, h, r); }
int Rotate(uint32_t* d, const uint32_t* s, int w, int h, int r) { return TDataRotate::DataRotate32To32(d, s, w, h, r); }
int Rotate(uint32_t* d, const uint16_t* s, int w, int h, int r) { return TDataRotate::DataRotate16To32(d, s, w, h, r); }

// count pixels; a 32-bit value copied to 16 bits keeps its low 16 bits. A
// whole image this large goes to the caller with streaming stores, as the
// flips and rotations write it.
template <typename D, typename S>
void Convert(D* d, const S* s, size_t count) {
  const bool streaming = count * sizeof(D) >= KelvoPixel::kStreamingBytes;
  KelvoPixel::Copy(s, s + count, d, streaming);
  if (streaming) KelvoPixel::FenceStreams();
}

template <typename T>
void Repair(T* pixels, const int* columns, size_t count, const TSubImage& area, int sensorWidth) {
  dudColumnCorrector.InterpolateSensorDefectsWithAmplifier(pixels, columns, static_cast<int>(count), area,
                                                           sensorWidth);
}

// The vector grown to at least length elements; null when it cannot grow.
template <typename T>
T* Grown(std::vector<T>& pixels, size_t length) {
  try {
    if (pixels.size() < length) pixels.resize(length);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return pixels.data();
}

}  // namespace

template <>
uint32_t* Micro::Scratch<uint32_t>(size_t length) {
  return Grown(m_scratch32, length);
}

template <>
uint16_t* Micro::Scratch<uint16_t>(size_t length) {
  return Grown(m_scratch16, length);
}

// Orients src (w × h) into dst: rotated then flipped when both are set (the
// flip works on the rotated picture, h wide and w high), else the one set,
// else a plain copy of count pixels.
template <typename D, typename S>
unsigned int Micro::Orient(D* dst, const S* src, int w, int h, size_t count, const TOrientation& orientation) {
  const bool flip = orientation.Flip();
  const bool rotate = orientation.Rotate();
  if (flip && rotate) {
    D* turned = Scratch<D>(static_cast<size_t>(w) * static_cast<size_t>(h));
    if (turned == nullptr) return STATUS_MEMORY_OR_FILE_ERROR;
    Rotate(turned, src, w, h, orientation.rotate);
    Flip(dst, turned, h, w, orientation.hFlip, orientation.vFlip);
  } else if (flip) {
    Flip(dst, src, w, h, orientation.hFlip, orientation.vFlip);
  } else if (rotate) {
    Rotate(dst, src, w, h, orientation.rotate);
  } else {
    Convert(dst, src, count);
  }
  return STATUS_SUCCESS;
}

TSubImage Micro::FirstSubImage() const {
  const int* s = m_shape.firstSubImage;
  return TSubImage{s[0], s[1], s[2], s[3], s[4], s[5]};
}

int Micro::SensorWidth() const {
  const AcqData* data = m_slot >= 0 && m_slot < kMaxCameraSlots ? Acquisition[m_slot] : nullptr;
  return data != nullptr ? data->no_horizontal_pixels : 0;
}

template <typename D>
unsigned int Micro::CopyStoredImage(D* destination, int index, bool record) {
  if (index < 1 || destination == nullptr) return STATUS_NO_DATA_AVAILABLE;
  const uint64_t length = m_dataLength;
  // No width recorded: the image is taken as one row.
  const uint64_t w = m_shape.imageWidth != 0 ? m_shape.imageWidth : std::max<uint64_t>(length, 1);
  uint64_t skip = m_shape.photonCountingCCD && m_shape.readMode == 4 ? w : 0;
  unsigned int n = static_cast<unsigned int>(index);
  uint64_t count = length;
  if (m_shape.acquisitionMode == kAcqModeFastKinetics && !m_shape.virtualChip && !m_shape.timeScan) {
    // Every fast-kinetics frame lies in stored image 1, one after another.
    if (m_shape.fastKineticsTracks < index) return STATUS_NO_DATA_AVAILABLE;
    count = length / static_cast<uint64_t>(m_shape.fastKineticsTracks);
    skip += (static_cast<uint64_t>(index) - 1) * count;
    n = 1;
  }
  // Each frame is oriented on its own: its height is its own pixels / w.
  const uint64_t h = count / w;

  if (mp_acquisitionSetup == nullptr) return STATUS_NO_DATA_AVAILABLE;
  const int type = mp_acquisitionSetup->GetStoreType();
  if (type != 1 && type != 2) return STATUS_NO_DATA_AVAILABLE;
  unsigned int first = 0, last = 0;
  StoreRange(first, last);
  // The pixels read must lie inside the stored image.
  if (n < first || n > last || skip + count > m_storeLength) return STATUS_NO_DATA_AVAILABLE;

  auto copy = [&](auto* store) -> unsigned int {
    auto* p = store->ObtainImagePtr(n - 1);
    if (p == nullptr) {
      std::fill(destination, destination + count, D{0});
    } else {
      p += skip;
      Repair(p, m_defectColumns, static_cast<size_t>(count), FirstSubImage(), SensorWidth());
      const unsigned int oriented = Orient(destination, p, static_cast<int>(w), static_cast<int>(h),
                                           static_cast<size_t>(count), Orientation());
      store->ReleaseImagePtr(n - 1);
      if (oriented != STATUS_SUCCESS) return oriented;
    }
    // Only an image handed out counts as retrieved.
    if (record && m_slot >= 0 && m_slot < kMaxCameraSlots) ImagesRetrieved[m_slot] = index;
    return STATUS_SUCCESS;
  };
  if (type == 1) return copy(mp_acquisitionSetup->GetMemoryStoreUnsignedLong());
  return copy(mp_acquisitionSetup->GetMemoryStoreUnsignedShort());
}

template <typename D>
unsigned int Micro::CopyNewestImage(D* destination) {
  if (destination == nullptr || mp_acquisitionSetup == nullptr) return STATUS_NO_DATA_AVAILABLE;
  const int type = mp_acquisitionSetup->GetStoreType();
  TCircularBufferTypeProxy<unsigned int>* ring32 =
      type == 1 ? mp_acquisitionSetup->GetCircularBufferUnsignedLong() : nullptr;
  TCircularBufferTypeProxy<unsigned short>* ring16 =
      type == 2 ? mp_acquisitionSetup->GetCircularBufferUnsignedShort() : nullptr;
  if (ring32 == nullptr && ring16 == nullptr) return STATUS_NO_DATA_AVAILABLE;

  const size_t length = m_dataLength;
  const size_t stored = m_storeLength;
  const uint64_t w = m_shape.imageWidth != 0 ? m_shape.imageWidth : std::max<size_t>(length, 1);
  const uint64_t h = length / w;
  const TOrientation orientation = Orientation();
  const bool flip = orientation.Flip();
  const bool rotate = orientation.Rotate();
  const bool both = flip && rotate;
  // The ring copies whole stored images: straight into the caller's array
  // when nothing or both are set and the stored image is no longer than the
  // caller's; else into the scratch image. Both set also need room for the
  // turned picture.
  const bool intoDestination = flip == rotate && stored <= length;
  const size_t workLength = intoDestination ? 0 : std::max(stored, length);
  const size_t area = static_cast<size_t>(w * h);
  const size_t need = workLength + (both ? area : 0);
  D* scratch = need != 0 ? Scratch<D>(need) : nullptr;
  if (need != 0 && scratch == nullptr) return STATUS_MEMORY_OR_FILE_ERROR;
  D* work = intoDestination ? destination : scratch;
  using Pixel = std::conditional_t<sizeof(D) == 4, unsigned int, unsigned short>;
  Pixel* into = reinterpret_cast<Pixel*>(work);
  const bool none = ring32 != nullptr ? ring32->CopyLatestData(into) : ring16->CopyLatestData(into);
  if (none) return STATUS_NO_DATA_AVAILABLE;
  // The extra row of a photon-counting CCD is not part of the caller's image.
  D* image = work + (stored > length ? stored - length : 0);
  Repair(image, m_defectColumns, length, FirstSubImage(), SensorWidth());
  if (both) {
    D* turned = scratch + workLength;
    Rotate(turned, image, static_cast<int>(w), static_cast<int>(h), orientation.rotate);
    Flip(destination, turned, static_cast<int>(h), static_cast<int>(w), orientation.hFlip, orientation.vFlip);
  } else if (flip || rotate) {
    Orient(destination, image, static_cast<int>(w), static_cast<int>(h), length, orientation);
  } else if (image != destination) {
    std::memcpy(destination, image, length * sizeof(D));
  }
  return STATUS_SUCCESS;
}

unsigned int Micro::GetData(int* destination, int index, bool record) {
  return CopyStoredImage(reinterpret_cast<uint32_t*>(destination), index, record);
}

unsigned int Micro::GetWordData(unsigned short* destination, int index, bool record) {
  return CopyStoredImage(reinterpret_cast<uint16_t*>(destination), index, record);
}

unsigned int Micro::GetMostRecentData(int* destination) {
  return CopyNewestImage(reinterpret_cast<uint32_t*>(destination));
}

unsigned int Micro::GetMostRecentWordData(unsigned short* destination) {
  return CopyNewestImage(reinterpret_cast<uint16_t*>(destination));
}

// ---- Helpers of the engine FPGA ----

unsigned char Micro::GetBitsPerPixelIndex(int bits) {
  switch (bits) {
    case 18:
      return Ti2cAddress::EighteenBitsPerPixel;
    case 20:
      return Ti2cAddress::TwentyBitsPerPixel;
    default:
      return Ti2cAddress::SixteenBitsPerPixel;
  }
}

void Micro::SetBytesPerPixel(int bytes, int bits) {
  if (mp_device != nullptr) mp_device->SetBytesPerPixel(bytes);
  I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::ImageConfiguration, GetBitsPerPixelIndex(bits));
}

int Micro::GetPreAmpGainIndex(AcqData& data, int amplifier) {
  if (IsDualPreAmpPresent()) return static_cast<int>(data.mAnaloguePreAmpGainIndex);
  if (IsDigitalPreAmpPresent(amplifier)) return static_cast<int>(data.muiDigitalPreAmpIndex);
  if (data.mEPROMVersion > 4) return data.mPreAmpGainIndex;
  return 0;
}

void Micro::SetCDSTopoutValue(unsigned short value) {
  const unsigned char bytes[3] = {Ti2cAddress::CDSTopout, static_cast<unsigned char>(value & 0xFF),
                                  static_cast<unsigned char>(value >> 8)};
  I2CBurstWrite(Ti2cAddress::EngineFPGA, 3, bytes);
}

void Micro::SetMetaData(int on) {
  m_metaDataEnabled = on;
  if (mp_device != nullptr) mp_device->SetMetaData(static_cast<unsigned int>(on));
}
