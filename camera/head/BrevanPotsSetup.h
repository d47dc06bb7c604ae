// Pot set-up of Brevan heads from a pot INI file into fixed tables. Kept for
// the system routines that may use it; the library's own paths do not.
#ifndef KELVO_HEAD_BREVANPOTSSETUP_H
#define KELVO_HEAD_BREVANPOTSSETUP_H

#include <cstdint>

class ICameraController;

struct BrevanPotInfo {
  static constexpr int kMaxGroups = 18;
  static constexpr int kMaxPots = 24;
  static constexpr unsigned int kNameLength = 512;
  struct Pot {
    char name[kNameLength];
    int32_t i2cAddress;
    int32_t internalAddress;
    float max;
    float min;
    int32_t defaultValue;
  };
  char groupNames[kMaxGroups][kNameLength];
  int32_t potCounts[kMaxGroups];
  Pot pots[kMaxGroups][kMaxPots];
};

class TBrevanPotsSetup {
 public:
  // Both are borrowed.
  TBrevanPotsSetup(BrevanPotInfo* info, ICameraController* controller) : mInfo(info), mMicro(controller) {}
  BrevanPotInfo* GetInfoPointer() { return mInfo; }
  ICameraController* GetController() { return mMicro; }
  // Reads the groups and pots of file (at most 18 groups of 24 pots; a
  // file's larger counts are cut to them, a negative pot count reads as 0),
  // with the defaults when readDefaults is not 0, pausing 50 ms per pot then.
  // Answers the number of groups taken (0 for a missing file).
  int SetupBrevanDefaults(const char* file, int readDefaults);
  // The section skeleton for a path that does not exist yet, then the keys
  // through the private-profile writer, which stores nothing; 0.
  int SaveBrevanDefaults(const char* file);

 private:
  void CreateEmptyINIFile(const char* file);
  void WriteSettingsToINIFile(const char* file);

  BrevanPotInfo* mInfo;
  ICameraController* mMicro;
  int mGroups = 0;
};

#endif
