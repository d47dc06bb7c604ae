// Demosaicing of complementary colour-filter-array frames (magenta, green,
// cyan, yellow sites) into red, green and blue planes.
#ifndef KELVO_COLOR_ALG_H
#define KELVO_COLOR_ALG_H

#include <cstdint>

class TColorAlg {
public:
  // Column of each colour within a 2 x 2 cell, by x phase x 4 + y phase, and
  // row of the magenta-green and cyan-yellow pairs, by y phase.
  static const int msiXdeltaMg[8];
  static const int msiXdeltaCy[8];
  static const int msiXdeltaYe[8];
  static const int msiXdeltaGr[8];
  static const int msiYdeltaMgGr[4];
  static const int msiYdeltaCyYe[4];

  TColorAlg() = default;

  void SetPhase(int xPhase, int yPhase);
  void SetBackground(int background) { mi_background = background; }
  int GetXPhase() const { return mi_xPhase; }
  int GetYPhase() const { return mi_yPhase; }
  int GetBackground() const { return mi_background; }

  void RGB2x2(int width, int height, const unsigned short* input, unsigned short* red, unsigned short* green,
              unsigned short* blue);
  void RGB3x3(int width, int height, const unsigned short* input, unsigned short* red, unsigned short* green,
              unsigned short* blue);

  void RGB2x2(int width, int height, const float* input, float* red, float* green, float* blue);
  void RGB3x3(int width, int height, const float* input, float* red, float* green, float* blue);
  // Four full-size planes (cyan, magenta, yellow, green): each colour's sites, 0 elsewhere.
  void CMYG(int width, int height, const float* input, float* cyan, float* magenta, float* yellow, float* green);
  // Four full-size planes holding the 3 x 3 average of each colour at every interior pixel.
  void CMYGIntrplt(int width, int height, const float* input, float* cyan, float* magenta, float* yellow,
                   float* green);
  // Four (width / 2) x (height / 2) planes, one site of each colour per 2 x 2 cell.
  void CMYGSmall(int width, int height, const float* input, float* cyan, float* magenta, float* yellow,
                 float* green);

  enum TColour { Magenta = 0, Green = 1, Cyan = 2, Yellow = 3 };
  // The colour of the site at column x, row y of a frame.
  TColour ColourAt(int x, int y) const;

private:
  template <typename In, typename Out, typename Average>
  void Demosaic(int width, int height, const In* input, Out* red, Out* green, Out* blue, int radius,
                Average average);

  int mi_xPhase = 1;
  int mi_yPhase = 0;
  int mi_background = 512;
};

#endif
