// A configured image in the simulated attached spectrograph's EEPROM.
#ifndef KELVO_SPECTROGRAPH_ATTACHED_TESTS_ATTACHEDFIXTURE_H
#define KELVO_SPECTROGRAPH_ATTACHED_TESTS_ATTACHEDFIXTURE_H

#include <string>

#include "SimAttachedChip.h"
#include "SpectrographCamera.h"

// The layout's addresses, written from the table rather than from the
// reader so that a reader taking a field from the wrong place shows.
inline void FillImage(spectrosim::SimAttachedChip& chip, const std::string& version) {
  chip.image[0] = 16;
  chip.PutText(0, 50, version);
  chip.image[80] = 2;
  chip.PutFloat(0, 81, 1200.0f);
  chip.PutFloat(0, 85, 600.0f);
  chip.PutFloat(0, 97, 500.0f);
  chip.PutFloat(0, 101, 750.0f);
  chip.PutInt(0, 113, 10);
  chip.PutInt(0, 117, 20);
  chip.PutInt(0, 129, 5);
  chip.PutFloat(0, 134, 0.3f);
  chip.PutFloat(0, 138, 30.0f);
  chip.PutFloat(0, 142, 4.0f);
  chip.PutInt(0, 146, 300000);
  chip.PutInt(0, 150, -2000);
  // Grating 1: p = x / 2 (x = wavelength / 1200 * lines).
  chip.PutFloat(0, 154 + 4 * 3, 0.5f);
  chip.PutFloat(0, 174 + 4 * 3, 0.25f);
  chip.PutFloat(0, 242, 40.0f);
  chip.PutFloat(0, 246, 2000.0f);
  chip.PutFloat(0, 250, 0.5f);
  chip.image[256 + 0] = 3;
  chip.image[256 + 1] = 6;
  for (int a = 0; a < 8; ++a) chip.PutInt(1, 2 + 4 * a, 1000 * (a + 1));
  chip.PutText(1, 66, "Slit1");
  chip.PutText(1, 71, "Pin");
  chip.PutInt(3, 0, 1);
  chip.PutInt(3, 4, 1);
  chip.PutInt(3, 8, 700);
  chip.image[3 * 256 + 27] = 'c';
  static const int kAddress[18] = {0, 8, 4, 12, 16, 20, 28, 24, 32, 36, 44, 40, 48, 52, 56, 64, 60, 68};
  for (int i = 0; i < 18; ++i) {
    chip.PutInt(4, kAddress[i], 100 + i);
    chip.PutInt(4, kAddress[i] + 72, 200 + i);
  }
  chip.PutInt(4, 148, 9001);
  chip.PutInt(4, 144, 9002);
  chip.PutInt(4, 152, 9003);
  chip.PutInt(4, 160, 9101);
  chip.PutInt(4, 156, 9102);
  chip.PutInt(4, 164, 9103);
}

#endif
