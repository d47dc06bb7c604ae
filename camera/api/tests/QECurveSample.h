// A sensor's QE curve file as the count conversion reads it: four points with
// two QE columns, a comment line and a point out of order, which the reader
// skips.
#ifndef KELVO_API_TESTS_QECURVESAMPLE_H
#define KELVO_API_TESTS_QECURVESAMPLE_H

inline constexpr char kCurve[] =
    "300\t0.20\t0.30\n"
    "\\ a comment\n"
    "500\t0.60\t0.70\n"
    "450\t0.99\t0.99\n"
    "700\t0.40\t0.45\n"
    "900\t0.10\t0.15\n";

#endif
