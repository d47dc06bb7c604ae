// The full-image geometry remembered for one port mode: the controller keeps
// one of these per mode, so that each mode gets back the geometry last set
// while it was selected.
#ifndef KELVO_PARAMS_FULLIMAGECONFIG_H
#define KELVO_PARAMS_FULLIMAGECONFIG_H

#include <cstdint>

class AcqData;

class TFullImageConfig {
public:
  // Starts from the slot's current full-image geometry.
  explicit TFullImageConfig(AcqData& data);

  // Remembers the geometry and writes it into the slot's settings.
  void Update(int hbin, int vbin, int hstart, int hend, int vstart, int vend);
  // Writes the remembered geometry into the slot's settings.
  void Update();

private:
  AcqData& mData;
  std::int32_t mHStart;
  std::int32_t mHEnd;
  std::int32_t mHBin;
  std::int32_t mVStart;
  std::int32_t mVEnd;
  std::int32_t mVBin;
};

#endif
