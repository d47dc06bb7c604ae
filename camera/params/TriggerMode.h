// The trigger modes: the byte trigger_source of a slot's settings as
// SetTriggerMode stores it. The numbers between are never available.
#ifndef KELVO_PARAMS_TRIGGERMODE_H
#define KELVO_PARAMS_TRIGGERMODE_H

enum TTriggerMode : int {
  kTriggerInternal = 0,
  kTriggerExternal = 1,
  kTriggerExternalStart = 6,
  kTriggerExternalExposure = 7,
  kTriggerExternalFVBEM = 9,
  // Software trigger: the camera runs continuously and takes one frame per
  // trigger it is sent.
  kTriggerSoftware = 10,
  // External exposure with frame transfer.
  kTriggerFTExternalExposure = 11,
  kTriggerExternalChargeShifting = 12,
  kTriggerLast = kTriggerExternalChargeShifting,
};

#endif
