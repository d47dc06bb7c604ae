// The detector geometry of the camera behind a bus. Each query answers 0
// when it wrote its value; the base has no detector and answers 1.
#ifndef KELVO_SPECTRO_BRIDGE_DETECTORINTERFACE_H
#define KELVO_SPECTRO_BRIDGE_DETECTORINTERFACE_H

class TDetectorInterface {
 public:
  virtual unsigned int GetPixelWidth(float& width);
  virtual unsigned int GetPixelHeight(float& height);
  virtual unsigned int GetNumberOfPixels(int& number);
  // Owners destroy detectors through this base.
  virtual ~TDetectorInterface() = default;
};

#endif
