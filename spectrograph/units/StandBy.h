// Objects whose operations exist so that callers run unchanged; in this
// library they do no work.
#ifndef KELVO_SPECTRO_UNITS_STANDBY_H
#define KELVO_SPECTRO_UNITS_STANDBY_H

class TAutoFocus {
 public:
  int DoAutoFocus() { return 0; }
  int CancelAutoFocus() { return 0; }
};

class TSHMAcquisitionAborter {
 public:
  explicit TSHMAcquisitionAborter(bool) {}
  void AbortIfRunning() {}
  void RestartIfAborted() {}
};

class OffsetAdjustment {
 public:
  void printMessage(char*) {}
  void run() {}
  void DoOffsetAdjustment() {}
  void CancelOffsetAdjustment() {}
  int maxPos(int, int, int) { return 0; }
};

#endif
