// The six-letter name of the master-file trigger section that suits a set of
// acquisition settings, such as "SINCIN" or "FIHCDN".
#ifndef KELVO_PATTERN_LBSECTIONNAME_H
#define KELVO_PATTERN_LBSECTIONNAME_H

class TlbSectionName {
 public:
  // frameTransfer is 1 in the frame-transfer acquisition modes; newController
  // 1 for a USB camera or a newer PCI card.
  TlbSectionName(int readMode, int triggerMode, int hbin, int frameTransfer, int newController, bool inGaAs,
                 bool dumpGate);

  // Writes the name and its terminator (7 characters) into out; 0, or 1 when
  // the trigger mode has no letter (the name then keeps 'I' there).
  int GetSectionString(char* out) const;

 private:
  int mTriggerMode;
  int mHBin;
  int mFrameTransfer;
  int mNewController;
  bool mInGaAs;
  bool mDumpGate;
};

#endif
