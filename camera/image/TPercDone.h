// Receives the progress of a long operation in percent.
#ifndef KELVO_IMAGE_TPERCDONE_H
#define KELVO_IMAGE_TPERCDONE_H

class TPercDone {
public:
  virtual ~TPercDone() = default;
  virtual void SetPercentDone(int percent) = 0;
};

#endif
