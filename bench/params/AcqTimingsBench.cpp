// Building one timing model (readout pattern and its timing) for a 2048-row
// sensor read as 64 tracks. A pure computation: there is no physical
// reference to hold it against, so the line gives our time alone.
#include <cstdint>

#include "AcqData.h"
#include "AcqTimings.h"
#include "KelvoBench.h"

int main() {
  AcqData acq;
  acq.no_horizontal_pixels = 2048;
  acq.no_vertical_pixels = 2048;
  acq.readout_mode = 2;
  acq.no_subimages = 64;
  acq.sub_images = new TSubImage[64];
  for (int i = 0; i < 64; ++i) acq.sub_images[i] = {1, 32 * i + 20, 2048, 32 * i + 11, 10, 1};

  float cycle = 0;
  KelvoBench::Times times;
  for (int i = 0; i < 63; ++i) {
    times.Add(KelvoBench::Seconds([&] {
      AcqTimings timings(acq, 0);
      AcqTimes t;
      timings.GetTimings(&t);
      cycle = t[AcqTimes::KineticCycle];
    }));
    KelvoBench::Require(cycle > 0, "the timing model gave no kinetic cycle time");
  }
  KelvoBench::ReportAloneLatency("acq_timings_2048_rows_latency", times.Best());
  return 0;
}
