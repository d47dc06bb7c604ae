// Numbered access to the head EEPROM image of one camera slot: each item of
// the image, the vernier bytes of the slot's settings and a few settings of
// the head's CCD voltage adjuster have an identifier. Writing changes the
// image in memory; Flush stores it on the chip.
#ifndef KELVO_HEAD_EEPROMPROPERTYWRAPPER_H
#define KELVO_HEAD_EEPROMPROPERTYWRAPPER_H

#include <cstddef>

class AcqData;
class EEFalcorData;

class TEEPROMPropertyWrapper {
 public:
  // Neither is owned.
  TEEPROMPropertyWrapper(EEFalcorData* image, AcqData* acq) : mImage(image), mAcq(acq) {}

  // 0 when the identifier is known and the value fits size bytes; 1 (and
  // nothing touched) for an unknown identifier, a null buffer or a buffer
  // too small for the value. Writing the gate-point count above 25 is
  // refused the same way, so the point tables are never overrun.
  int Read(unsigned long id, void* value, std::size_t size);
  int Write(unsigned long id, const void* value, std::size_t size);
  // The same with a buffer of the identifier's own size.
  int Read(unsigned long id, void* value);
  int Write(unsigned long id, void* value);
  // Bytes the value of an identifier takes (for a text: the field with its
  // terminator); 0 for an unknown identifier.
  std::size_t ValueSize(unsigned long id);

  // Stores the image on the chip: 0, or 1 when the write failed (the image's
  // last error text says why).
  int Flush();
  EEFalcorData* GetEEPROMPointer() { return mImage; }
  int Version(unsigned* major, unsigned* minor);

 private:
  EEFalcorData* mImage;
  AcqData* mAcq;
};

#endif
