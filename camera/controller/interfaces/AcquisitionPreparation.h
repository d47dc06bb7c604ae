// The controller's prepared flag as the exported setters' upload mark sees
// it: a setter that changes what a prepared acquisition was made of clears
// it, so the next start prepares again.
#ifndef KELVO_CONTROLLER_INTERFACES_ACQUISITIONPREPARATION_H
#define KELVO_CONTROLLER_INTERFACES_ACQUISITIONPREPARATION_H

class IAcquisitionPreparation {
 public:
  virtual ~IAcquisitionPreparation() = default;

  virtual bool IsAcquisitionPrepared() const = 0;
  virtual void SetAcquisitionPrepared(bool prepared) = 0;
};

#endif
