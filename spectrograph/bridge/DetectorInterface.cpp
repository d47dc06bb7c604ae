/*
 * Supplies the fallback for a bus without a detector: each query returns 1 and leaves the caller's
 * variable untouched.
 */
#include "DetectorInterface.h"

namespace {
constexpr unsigned int kNoDetector = 1;
}

unsigned int TDetectorInterface::GetPixelWidth(float&) { return kNoDetector; }
unsigned int TDetectorInterface::GetPixelHeight(float&) { return kNoDetector; }
unsigned int TDetectorInterface::GetNumberOfPixels(int&) { return kNoDetector; }
