// Defect correction done by the camera head itself: up to eight defective
// pixels (column and the first defective row, zero-based sensor coordinates)
// are translated into the coordinates of the current readout and written to
// the engine FPGA's pixel-defect register, once per change of settings.
#ifndef KELVO_PARAMS_COLUMNCORRECT_H
#define KELVO_PARAMS_COLUMNCORRECT_H

#include <cstdint>

class AcqData;
class IControllerI2C;

class ColumnCorrect {
public:
  static constexpr int kValues = 16;  // eight (column, row) pairs
  static constexpr int kBurstLength = 1 + 2 * kValues;
  static constexpr int kMaxBinning = 25;

  // The one object of the process, shared by every camera slot.
  static ColumnCorrect& Instance();

  // False when the horizontal binning in force is too large for the head's
  // correction.
  bool IsBinningValid(AcqData& data) const;

  // Sends the defects in readout coordinates when the defects, the amplifier
  // or the readout geometry changed since the last successful write; answers
  // the I2C status, STATUS_SUCCESS when nothing needed writing.
  unsigned int WriteDefectCorrectionToFPGA(AcqData& data, IControllerI2C* controller);

  unsigned int SetDefectCorrectionEnabled(unsigned short enable, IControllerI2C* controller);
  // The flag is taken over only when the register could be read.
  unsigned int GetDefectCorrectionEnabled(unsigned short* enable, IControllerI2C* controller);

  // Forgets the last write, so that the next preparation writes again.
  void Reset();

private:
  struct Geometry {
    int x0, y0, x1, y1, h, v;
    bool operator==(const Geometry& o) const {
      return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1 && h == o.h && v == o.v;
    }
  };

  ColumnCorrect();
  void getBinningValue(AcqData& data, unsigned short* horizontal, unsigned short* vertical) const;
  static void flipCoordinates(int width, std::uint16_t* values, Geometry& geometry);
  bool dataHasChanged(const std::uint16_t* stored, int amplifierType, const Geometry& geometry) const;
  static void remapDefectCoords(std::uint16_t* values, const Geometry& geometry);

  std::uint16_t mEnabled = 0;
  std::int32_t mAmplifierType = 0;
  std::int32_t mWrittenAmplifierType = -1;
  std::uint16_t mWrittenDefects[kValues];
  std::uint16_t mWrittenGeometry[6] = {};
};

#endif
