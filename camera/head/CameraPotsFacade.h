// The digital potentiometers ("pots") on a camera head's I2C bus, described
// by a pot INI file: one section per pot group, per pot its name, device
// address and register, limits, default and optional rail-voltage monitor.
//
// Results: 0 done; 1 nothing loaded, or a group or pot index outside the
// loaded ranges (nothing is touched then). Transfer failures are not
// reported, except that a failed read gives the value -1 (pot) or 0 (rail).
// Observers hear of every load and every value written, on the calling
// thread. The facade takes no lock.
#ifndef KELVO_HEAD_CAMERAPOTSFACADE_H
#define KELVO_HEAD_CAMERAPOTSFACADE_H

#include <array>
#include <cstdint>
#include <vector>

#include "KelvoObserver.h"

class TI2c;

// Attribute kinds of GetPotInfo; the output is one 32-bit word (the float's
// bits for the real values) except for the name.
enum TPotInfoKind : int {
  kPotName = 0,
  kPotI2CAddress = 1,
  kPotInternalAddress = 2,
  kPotMax = 3,
  kPotMin = 4,
  kPotValue = 5,
  kPotMinAllowed = 7,
  kPotMaxAllowed = 8,
  kPotRailVoltageMax = 9,
  kPotRailVoltageMin = 10,
  kPotHasRail = 11,
};

class TCameraPotsFacade : public KelvoUtility::TKelvoSubject {
 public:
  static constexpr unsigned int kNameLength = 512;
  // Pause after every value written.
  static constexpr uint32_t kWriteDelayMs = 50;

  struct TPot {
    char name[kNameLength] = {};
    int32_t i2cAddress = 0;
    int32_t internalAddress = 0;
    float max = 0.0f;
    float min = 0.0f;
    int32_t value = -1;
    int32_t defaultValue = 0;
    int32_t maxAllowed = 0;
    int32_t minAllowed = 0;
    float railVoltageMax = 0.0f;
    float railVoltageMin = 0.0f;
    int32_t railI2CAddress = 0;
    int32_t railInternalAddress = 0;
  };

  // The I2C access is borrowed.
  explicit TCameraPotsFacade(TI2c* i2c) : mI2c(i2c) {}
  ~TCameraPotsFacade() { Reset(); }

  void Reset();
  // 0 when groups were loaded; 1 for a missing file, a file without
  // sections or a negative pot count (the facade is left empty).
  int LoadFile(const char* path);
  // Writes every pot's default value.
  int CommitValuesFromFile();
  // The section skeleton for a new file, then every key through the INI
  // document (other keys of an existing file stay), each pot's default being
  // its value read now from the hardware. The file is replaced whole or not
  // at all: 0, or 1 when it could not be written.
  int SaveFile(const char* path);
  // The section skeleton, for a path that does not exist yet; always 0.
  int CreateEmptyINIFile(const char* path);
  int GetNumberGroups(int* count);
  // name must hold kNameLength characters.
  int GetGroupName(int group, char* name);
  int GetNumberPotsInGroup(int group, int* count);
  // Kinds 6 and above 11 leave out untouched; out holds kNameLength
  // characters for the name.
  int GetPotInfo(int group, int pot, int kind, void* out);
  // Reads the pot's value (0 to 255) from the hardware and keeps it.
  int GetPotValue(int group, int pot, int* value);
  // Writes {register, value}, with the defaults switch on also
  // {register + 0x20, value}, then pauses and notifies.
  int SetPotValue(int group, int pot, int value);
  // Switching on writes every known current value again.
  int SetPotDefaultEnable(bool on);
  int GetPotDefaultEnable(bool& on);
  int GetRailValue(int group, int pot, int* value);
  int Update();

  // Tests and diagnostics: the loaded record of a pot, null outside the
  // loaded ranges.
  const TPot* Pot(int group, int pot) const;

 private:
  TPot* Find(int group, int pot);

  int32_t mGroups = 0;
  std::vector<std::array<char, kNameLength>> mNames;
  std::vector<int32_t> mCounts;
  std::vector<std::vector<TPot>> mPots;
  TI2c* mI2c;
  bool mDefaults = true;
};

#endif
