// Repair of defective sensor columns in image data as it is handed out: every
// pixel of a listed column is replaced by the mean of the nearest good binned
// columns on either side (or the one good neighbour at an edge).
#ifndef KELVO_PARAMS_DUDCOLUMNCORRECTOR_H
#define KELVO_PARAMS_DUDCOLUMNCORRECTOR_H

#include <cstdint>

#include "KelvoGeometry.h"

class DudColumnCorrector {
public:
  // The controller's defect list holds at most this many one-based columns.
  static constexpr int kMaxDefects = 1024;

  void SetFlippedByAmplifier(bool flipped) { mFlippedByAmplifier = flipped; }
  void SetDummyDefectData(bool dummy) { mDummyDefectData = dummy; }
  void SetNoOfDefectEntries(int count) { mNoOfDefectEntries = count; }
  bool GetFlippedByAmplifier() const { return mFlippedByAmplifier; }
  int GetNoOfDefectEntries() const { return mNoOfDefectEntries; }

  // True when a listed column lies in start .. start + width - 1.
  static bool Contains(const int* columns, int count, int start, int width);

  // With the readout mirrored by the amplifier, the listed columns are
  // mirrored across the sensor width first (sensorWidth: the slot's
  // no_horizontal_pixels). Answer 0.
  int InterpolateSensorDefectsWithAmplifier(std::uint16_t* data, const int* columns, int numberOfPixels,
                                            const TSubImage& area, int sensorWidth) const;
  int InterpolateSensorDefectsWithAmplifier(std::uint32_t* data, const int* columns, int numberOfPixels,
                                            const TSubImage& area, int sensorWidth) const;

  int InterpolateSensorDefects(std::uint16_t* data, const int* columns, int numberOfPixels,
                               const TSubImage& area) const;
  int InterpolateSensorDefects(std::uint32_t* data, const int* columns, int numberOfPixels,
                               const TSubImage& area) const;

private:
  template <typename T>
  int interpolate(T* data, const int* columns, int numberOfPixels, const TSubImage& area) const;
  template <typename T>
  int interpolateMirrored(T* data, const int* columns, int numberOfPixels, const TSubImage& area,
                          int sensorWidth) const;
  int entries() const;

  bool mFlippedByAmplifier = false;
  bool mDummyDefectData = false;
  std::int32_t mNoOfDefectEntries = 0;
};

// The process-wide corrector shared by every camera slot.
extern DudColumnCorrector dudColumnCorrector;

#endif
