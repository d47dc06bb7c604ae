// Answers the calibration for an independent check: one request a line on
// standard input, one answer a line.
//   G centre kind unit excitation offset width count focal tilt deviation lines reversed
//       -> code c0 c1 c2 c3
//   T count c0 c1 c2 c3 -> code
#include <cstdio>
#include <cstring>

#include "CalibrationAlgorithm.h"

int main() {
  char line[512];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    if (line[0] == 'G') {
      float centre, excitation, width, focal, tilt, deviation;
      int kind, unit, offset, count, reversed;
      double lines;
      if (std::sscanf(line + 1, "%f %d %d %f %d %f %d %f %f %f %lf %d", &centre, &kind, &unit, &excitation, &offset,
                      &width, &count, &focal, &tilt, &deviation, &lines, &reversed) != 12)
        return 2;
      TCalibrationAlgorithm::TConstants out;
      const unsigned int code = TCalibrationAlgorithm::GetConstants(out, centre, kind, unit, excitation, offset, width,
                                                                    count, focal, tilt, deviation, lines, reversed != 0);
      std::printf("%u %.9g %.9g %.9g %.9g\n", code, out.c0, out.c1, out.c2, out.c3);
    } else if (line[0] == 'T') {
      int count;
      TCalibrationAlgorithm::TConstants c;
      if (std::sscanf(line + 1, "%d %f %f %f %f", &count, &c.c0, &c.c1, &c.c2, &c.c3) != 5) return 2;
      std::printf("%u\n", TCalibrationAlgorithm::TestCalibration(c, count));
    } else {
      return 2;
    }
  }
  return 0;
}
