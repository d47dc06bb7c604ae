// Numbered access to the fields of a gated camera head's EEPROM image.
//
// Results of Read and Write: 0 done; 1 an identifier outside 1 to 46, a
// missing buffer or a point count outside 0 to 254; 2 the image is not valid.
// The buffer holds the property's type: one byte for a byte, 21 bytes for a
// text, four per integer or float value (ids 15 to 17 hold two, two and four
// values), four bytes per point for ids 41 to 45 (as many as the point count,
// id 40), three doubles for id 46.
#ifndef KELVO_HEAD_GATRIXEEPROMPROPERTYWRAPPER_H
#define KELVO_HEAD_GATRIXEEPROMPROPERTYWRAPPER_H

class EEGatrixData;

class TGatrixEEPROMPropertyWrapper {
 public:
  // The image is borrowed: its owner deletes it after the facade.
  explicit TGatrixEEPROMPropertyWrapper(EEGatrixData* image) : mImage(image) {}

  int Read(int id, void* buffer);
  // Changes the image only; nothing reaches the chip until Flush. A text
  // longer than 20 characters is cut at 20.
  int Write(int id, const void* buffer);
  // The image and its calibration table to the chip: 0, or 1 when a transfer
  // failed.
  int Flush();
  // The version text's numbers before and after the point; 2 when the image
  // is not valid, 1 for a missing output.
  int Version(int* major, int* minor);
  EEGatrixData* GetEEPROMPointer() { return mImage; }

 private:
  int Transfer(int id, void* buffer, bool toImage);

  EEGatrixData* mImage;
};

#endif
