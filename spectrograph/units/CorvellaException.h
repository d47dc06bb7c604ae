// The one exception of the spectrograph library. Every accessory operation
// reports failure by throwing it; the exported calls catch it.
#ifndef KELVO_SPECTRO_UNITS_CORVELLAEXCEPTION_H
#define KELVO_SPECTRO_UNITS_CORVELLAEXCEPTION_H

class TCorvellaException {
 public:
  explicit TCorvellaException(int code) : code(code) {}
  int code;
};

#endif
