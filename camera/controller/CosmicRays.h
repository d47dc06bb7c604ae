// Cosmic-ray removal from two exposures of the same scene: a helper that the
// controller offers and no path of the library calls.
#ifndef KELVO_CONTROLLER_COSMICRAYS_H
#define KELVO_CONTROLLER_COSMICRAYS_H

// Compares the two images pixel by pixel, the second scaled to the first by
// the ratio of their sums, and where they differ by more than the shot noise
// replaces the pixel of the image that holds the ray: the first image's
// pixel takes the second's scaled back, or the second's takes the expected
// value. Images whose sums are 0 (a ratio of 0 or none), null images and a
// count below 1 are left as they are.
void RemoveCosmicRays(int* a, int* b, int count);
void RemoveCosmicRays(unsigned short* a, unsigned short* b, int count);
void RemoveCosmicRays(unsigned int* a, unsigned int* b, int count);

#endif
