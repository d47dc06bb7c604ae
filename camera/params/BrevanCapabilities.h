// The optional sensor features of a head of the Brevan family, told from its
// model name. The record lives inside the slot's AcqData; the head EEPROM
// step and the controller give it the name.
#ifndef KELVO_PARAMS_BREVANCAPABILITIES_H
#define KELVO_PARAMS_BREVANCAPABILITIES_H

class TBrevanCapabilities {
public:
  static constexpr int kModelLength = 256;

  // Copies the name, cut to kModelLength - 1 characters; null clears it.
  void SetHeadModel(const char* model);
  const char* GetHeadModel() const { return mHeadModel; }

  bool IsEMGainAvailable() const;
  bool IsConvAmpAvailable() const;
  bool IsFTAvailable() const;
  bool IsHighCapacityGainAvailable() const;

private:
  bool HasAny(const char* const* numbers) const;

  char mHeadModel[kModelLength] = {};
};

#endif
