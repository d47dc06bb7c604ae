// The retrieval flips the parameter set-up records, and the engine FPGA
// adapter the slot's processing objects write through.
#include "AcqData.h"
#include "AcquisitionMode.h"
#include "CountConvert.h"
#include "Micro.h"
#include "MicroEngineI2C.h"
#include "NoiseFilter.h"
#include "PhotonCounting.h"

namespace {

// Rotation codes of the retrieval (TDataRotate).
constexpr int kNoRotation = 0;
constexpr int kClockwise = 1;
constexpr int kAnticlockwise = 2;

}  // namespace

void Micro::SetRetrievalFlips(AcqData& acq) {
  // The readout through a non-default amplifier comes out mirrored, and so
  // does the EM output of a Brevan-type head: each mirror is undone by one
  // more toggle, so an EM Brevan-type head reading through its conventional
  // amplifier ends up as set.
  const bool otherAmplifier = acq.mAmplifier != 0;
  const bool emBrevanType = acq.mbBrevanType && acq.mBrevanCapabilities.IsEMGainAvailable();

  bool horizontal = false;
  bool vertical = false;
  bool clockwise = false;
  bool anticlockwise = false;
  switch (m_shape.readMode) {
    case 4:
      if (m_shape.acquisitionMode == kAcqModeFastKineticsVariant) break;
      horizontal = acq.mbImageFlipX;
      vertical = acq.mbImageFlipY;
      clockwise = acq.mbImageClock;
      anticlockwise = acq.mbImageAntiClock;
      {
        // A turned image shows the readout's mirror on its other axis.
        bool& mirrored = clockwise || anticlockwise ? vertical : horizontal;
        if (otherAmplifier) mirrored = !mirrored;
        if (emBrevanType) mirrored = !mirrored;
      }
      break;
    case 0:
      horizontal = acq.mbFVBFlipX;
      if (otherAmplifier && !IsFennickPresent()) horizontal = !horizontal;
      if (emBrevanType) horizontal = !horizontal;
      break;
    case 1:
    case 2:
    case 3:
      horizontal = m_shape.readMode == 3 ? acq.mbSingleTrackFlipX : acq.mbMultiTrackFlipX;
      if (otherAmplifier) horizontal = !horizontal;
      if (emBrevanType) horizontal = !horizontal;
      break;
    default:
      break;
  }
  m_hFlip = horizontal ? 1 : 0;
  m_vFlip = vertical ? 1 : 0;
  // Both quarter turns asked for at once undo each other.
  if (clockwise == anticlockwise)
    m_rotate = kNoRotation;
  else
    m_rotate = clockwise ? kClockwise : kAnticlockwise;
}

void Micro::TEngineI2CDelete::operator()(TMicroEngineI2C* adapter) const { delete adapter; }

IEngineI2C& Micro::GetEngineI2C() {
  if (!mp_engineI2C) mp_engineI2C.reset(new TMicroEngineI2C(*this));
  return *mp_engineI2C;
}

void Micro::ConnectProcessingObjects(AcqData& acq) {
  IEngineI2C& engine = GetEngineI2C();
  // Only the engine FPGA variants write to the camera; the software ones
  // keep their work in the library.
  if (auto* convert = dynamic_cast<TFalcorUltraCountConvert*>(acq.GetCountConvertInstance()))
    convert->SetI2C(&engine);
  if (auto* filter = dynamic_cast<TFalcorUltraFilter*>(acq.GetNoiseFilterInstance())) filter->SetI2C(&engine);
  if (TPhotonCounting* counting = acq.GetPhotonCountingInstance()) counting->SetI2C(&engine);
}
