// Gratings, turret and wavelength: motor 0, the wavelength drive, on a
// circle of 480000 steps whose position 0 is the edge of its second hole.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Corvella.h"
#include "KelvoIniParser.h"
#include "KelvoLocale.h"
#include "PrivateProfile.h"

namespace {

constexpr int kDriveStepsPerTurn = 480000;
constexpr int kHalfTurn = 240000;
constexpr int kWaveBacklashSteps = 2000;
constexpr float kWaveBacklashPauseMs = 250.0f;
constexpr float kGratingSettleMs = 1000.0f;
constexpr int kWaveSaveAttempts = 5;
constexpr unsigned char kDriveInputsRegister = 1;

// Page 0 and page 1 offsets of what the driver keeps in the EEPROM.
constexpr unsigned char kWaveOffset = 75;
// The four bytes from 91 lie between the mirror field, which ends at 90, and the second slit at
// 99. WriteToEEPROM does not cover them, so the saved position survives a rewrite of the image.
constexpr unsigned char kWaveStepsOffset = 91;
constexpr unsigned char kEepromTurretOffset = 20;
constexpr unsigned char kDetOffsetOffsets[2] = {70, 226};
struct GratingOffsetPlace {
  int page;
  int offset;
};
constexpr GratingOffsetPlace kGratingOffsetPlaces[3] = {{1, 46}, {2, 153}, {2, 202}};

// The shorter way round the drive's circle.
int ShorterWay(long long d) {
  // The remainder keeps the sign of d, so both ends need a correction: 300000 becomes -180000 and
  // -300000 becomes 180000. Exactly half a turn stays as it is in either direction.
  d %= kDriveStepsPerTurn;
  if (d > kHalfTurn) d -= kDriveStepsPerTurn;
  if (d < -kHalfTurn) d += kDriveStepsPerTurn;
  return static_cast<int>(d);
}

}  // namespace

// ---------------------------------------------------------------------------
// The configuration's text file

std::string Corvella::profileText(const char* section, const char* key, const char* defaultValue, unsigned size) {
  std::vector<char> buffer(size + 1, '\0');
  GetPrivateProfileString(section, key, defaultValue, buffer.data(), size, data->configPath.c_str());
  return buffer.data();
}

std::string Corvella::fileNumber(const char* format, double value) {
  KelvoLocale locale("C");
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

int Corvella::profileWrite(const char* section, const char* key, const std::string& value) {
  // Only the regular file the configuration came from is rewritten.
  struct stat info;
  if (stat(data->configPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 1;
  KelvoUtility::TKelvoIniParser ini;
  if (ini.LoadIni(data->configPath.c_str()) != 0) return 1;
  if (ini.WriteString(section, key, value.c_str()) != 0) return 1;
  return ini.SaveIni(data->configPath.c_str()) == 0 ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Position and wavelength

int Corvella::GetCurrentWaveSteps(int* steps) {
  // The value -1 marks the cache as empty, so a drive really standing at -1 is still reported
  // correctly but read anew on each call. With neither EEPROM nor file the caller gets
  // kUnknownPosition and 1.
  if (cachedWaveSteps == -1) {
    int value = 0;
    if (data->eepromValid) {
      if (data->ReadInt(&value, data->eepromBase, kWaveStepsOffset) != 0) return 1;
    } else if (data->fileValid) {
      value = static_cast<int>(std::strtol(profileText(kGeneral, "CURRWAVESTEPS", "0", 10).c_str(), nullptr, 10));
    } else {
      *steps = kUnknownPosition;
      return 1;
    }
    cachedWaveSteps = value;
  }
  *steps = cachedWaveSteps;
  return 0;
}

// Empties the cache first, so that the read-back comes from the storage and not from memory. A
// mismatch or a failed read-back leads to another attempt, up to five in all; a failed write ends
// the method at once.
int Corvella::SaveCurrentWaveSteps(int steps) {
  cachedWaveSteps = -1;
  for (int attempt = 0; attempt < kWaveSaveAttempts; ++attempt) {
    if (data->eepromValid) {
      data->SetWriteMode();
      if (data->WriteInt(steps, data->eepromBase, kWaveStepsOffset) != 0) return 1;
    } else if (data->fileValid) {
      if (profileWrite(kGeneral, "CURRWAVESTEPS", std::to_string(steps)) != 0) return 1;
    } else {
      return 1;
    }
    int back = 0;
    if (GetCurrentWaveSteps(&back) == 0 && back == steps) {
      cachedWaveSteps = steps;
      return 0;
    }
    cachedWaveSteps = -1;
  }
  return 1;
}

// The argument is the wavelength scaled to a 1200-line grating, not the one a caller sees;
// GetWavelength undoes the scaling. CURRWAVE in memory follows only when the file is used.
int Corvella::storeWavelength(float stored) {
  if (data->eepromValid) {
    data->SetWriteMode();
    return data->WriteFloat(stored, data->eepromBase, kWaveOffset) == 0 ? 0 : 1;
  }
  data->CURRWAVE = stored;
  return profileWrite(kGeneral, "CURRWAVE", fileNumber("%8g", stored));
}

int Corvella::readStoredWavelength(float* stored) {
  if (data->eepromValid) return data->ReadFloat(stored, data->eepromBase, kWaveOffset) == 0 ? 0 : 1;
  const std::string text = profileText(kGeneral, "CURRWAVE", "0", 15);
  KelvoLocale locale("C");
  *stored = static_cast<float>(std::strtod(text.c_str(), nullptr));
  return 0;
}

int Corvella::portInUse(int* port) {
  bool position = true;
  if (GetMirrorPosition(position) != 0) return 1;
  *port = position ? 0 : 1;
  return 0;
}

// Gives a move its starting position. If none is known it runs the home search, so the call itself
// can turn the drive.
int Corvella::startPosition(int* cur) {
  if (GetCurrentWaveSteps(cur) != 0) return 1;
  if (*cur != kUnknownPosition) return 0;
  // The home search leaves the drive at grating 1's zero order and has saved
  // that position; the move starts from there.
  if (ResetWavelength(true) != 0) return 1;
  return GetCurrentWaveSteps(cur) == 0 && *cur != kUnknownPosition ? 0 : 1;
}

// Moves by d the shorter way round and ends in the forward direction, so the play in the drive is
// taken up on the same side. For d = -5000 the drive goes back 7000 steps, pauses 250 ms and comes
// forward 2000. A failed part does not end the method early; the result is 1 at the end. Saving
// the new position is left to the caller.
int Corvella::driveMove(int d) {
  d = ShorterWay(d);
  if (d == 0) return 0;
  int result = 0;
  MotorControl& drive = motorControl[CORVELLA_MOTOR_WAVELENGTH];
  drive.doubleStep = true;
  drive.forward = d >= 0;
  if (drive.forward) {
    if (Pulse(0, d, 0) != 0) result = 1;
  } else {
    // Every position is approached from below.
    if (Pulse(0, -d + kWaveBacklashSteps, 0) != 0) result = 1;
    drive.forward = true;
    data->Delay(kWaveBacklashPauseMs);
    if (Pulse(0, kWaveBacklashSteps, 0) != 0) result = 1;
  }
  if (data->WaitForMotor(CORVELLA_MOTOR_WAVELENGTH) != 0) result = 1;
  return result;
}

// ---------------------------------------------------------------------------
// Gratings

int Corvella::GetNumberGratings(int* count) {
  *count = data->NOGRATS[data->TURRET - 1];
  return configured() ? 0 : 5;
}

int Corvella::GetGratingInfo(int grating, float* lines, const char** blaze) {
  *lines = 0;
  if (!configured()) return 5;
  const int t = data->TURRET - 1;
  if (grating < 1 || grating > data->NOGRATS[t]) return 2;
  *lines = data->GRATLINES[t][grating - 1];
  *blaze = data->GRATBLAZE[t][grating - 1];
  return 0;
}

int Corvella::GetGratingInfoEx(int grating, float* lines, const char** blaze, float* home, float* offset) {
  const int result = GetGratingInfo(grating, lines, blaze);
  if (result != 0) return result;
  const int t = data->TURRET - 1;
  *home = static_cast<float>(data->GRATSTART[t][grating - 1]);
  *offset = static_cast<float>(data->GRATOFFSET[t][grating - 1]);
  return 0;
}

// Works the grating out from the drive's position, not from currentGrating: it is the last one
// whose zero order, less 1000 steps, is not above the position. With zero orders at 0, 160000 and
// 320000, position 159500 gives grating 2. The loop stops at the first one above, so the zero
// orders have to rise with the grating number.
int Corvella::GetGrating(int* grating) {
  *grating = 0;
  if (!configured()) return 5;
  int cur = 0;
  if (GetCurrentWaveSteps(&cur) != 0) return 1;
  if (cur == kUnknownPosition) {
    // The search saves grating 1's zero order as the position; that is
    // where the drive stands.
    if (ResetWavelength(true) != 0) return 1;
    if (GetCurrentWaveSteps(&cur) != 0 || cur == kUnknownPosition) return 1;
    // The position is known by now, so the GetGrating reached through SetGrating does not search
    // again. The drive may have moved, hence the second reading below.
    SetGrating(currentGrating);
    if (GetCurrentWaveSteps(&cur) != 0) return 1;
  }
  int port = 0;
  if (portInUse(&port) != 0) return 1;
  const int t = data->TURRET - 1;
  int found = 0;
  for (int k = 1; k <= data->NOGRATS[t] && k <= EECorvData::kMaxGratings; ++k) {
    if (static_cast<long long>(data->ConvertWaveToSteps(0, k, port)) - 1000 > cur) break;
    found = k;
  }
  if (found == 0) return 1;
  currentGrating = found;
  *grating = found;
  return 0;
}

// Keeps the wavelength and changes the grating: the present wavelength is read first, checked
// against the new grating's limits and then approached on it. Returns 2 for a grating the turret
// lacks or a wavelength out of its range.
int Corvella::SetGrating(int grating) {
  if (!configured()) return 5;
  const int t = data->TURRET - 1;
  if (grating < 1 || grating > data->NOGRATS[t] || grating > EECorvData::kMaxGratings) return 2;
  if (std::strcmp(data->GRATBLAZE[t][grating - 1], "MIRR") == 0) return GotoZeroOrder(grating);
  float wavelength = 0, min = 0, max = 0;
  if (GetWavelength(&wavelength) != 0 || GetWavelengthLimits(grating, &min, &max) != 0) return 1;
  if (!(wavelength >= min && wavelength <= max)) return 2;
  bool moved = false;
  const int result = moveToWavelength(wavelength, grating, &moved);
  if (!moved) return result;
  currentGrating = grating;
  data->Delay(kGratingSettleMs);
  return result;
}

// A grating of -1 stands for the one in place. The upper limit is found by trying whole numbers
// until the angle passes 60 degrees, and is the last value before that, or 20000 if it is not
// passed. The polynomial gets each value scaled by lines / 1200, so 1000 at 600 lines goes in as
// 500.
int Corvella::GetWavelengthLimits(int grating, float* min, float* max) {
  if (grating == -1) {
    const int result = GetGrating(&grating);
    if (result != 0) return result;
  }
  *min = *max = 0;
  const int t = data->TURRET - 1;
  if (grating < 1 || grating > EECorvData::kMaxGratings) return 2;
  const float lines = data->GRATLINES[t][grating - 1];
  if (lines == 0) return 0;
  if (!configured()) return 5;
  for (int nm = 0; nm < 20000; ++nm) {
    const long double p = data->WavePolynomial(static_cast<double>(nm) / 1200.0 * static_cast<double>(lines));
    if (!(p <= 1)) return 1;
    if (std::asin(static_cast<double>(p)) * 57.29577951308232 > 60) {
      *max = static_cast<float>(nm - 1);
      break;
    }
  }
  if (*max == 0) *max = 20000;
  return 0;
}

// The stored value refers to 1200 lines and is converted for the grating in place: a stored 250
// reads as 500 at 600 lines. With 0 lines it is returned as stored, since it cannot be divided.
int Corvella::GetWavelength(float* wavelength) {
  *wavelength = 0;
  if (!configured()) return 5;
  float stored = 0;
  if (readStoredWavelength(&stored) != 0) return 1;
  int grating = 0;
  if (GetGrating(&grating) != 0) return 1;
  const float lines = data->GRATLINES[data->TURRET - 1][grating - 1];
  *wavelength = lines == 0 ? stored : 1200.0f * stored / lines;
  return 0;
}

int Corvella::SetWavelength(float wavelength) {
  if (!configured()) return 5;
  int grating = 0;
  float min = 0, max = 0;
  if (GetGrating(&grating) != 0) return 1;
  if (GetWavelengthLimits(grating, &min, &max) != 0) return 1;
  if (!(wavelength >= min && wavelength <= max)) return 2;
  bool moved = false;
  return moveToWavelength(wavelength, grating, &moved);
}

// Callers check the wavelength limits first. The flag moved turns true once the target has passed
// the step limits, before the drive starts, so it says that a move was tried and not that it
// succeeded. Position and wavelength are saved in both cases.
int Corvella::moveToWavelength(float wavelength, int grating, bool* moved) {
  *moved = false;
  int cur = 0, port = 0;
  if (startPosition(&cur) != 0 || portInUse(&port) != 0) return 1;
  const int target = data->ConvertWaveToSteps(wavelength, grating, port);
  if (target > data->MAXSTEPS[0] || target < data->MINSTEPS[0]) return 1;
  *moved = true;
  int result = driveMove(static_cast<int>(static_cast<long long>(target) - cur));
  if (SaveCurrentWaveSteps(target) != 0) result = 1;
  // The value stored is the answer of GetActualWavelength, not the wavelength asked for, scaled to
  // 1200 lines: 500 at 600 lines is stored as 250.
  const float actual = data->GetActualWavelength(wavelength, grating, port);
  if (storeWavelength(actual * data->GRATLINES[data->TURRET - 1][grating - 1] / 1200.0f) != 0) result = 1;
  return result;
}

// A number outside 1 to 3 stands for the grating in place. Wavelength 0 is stored along with the
// position, so that GetWavelength agrees with where the drive stands.
int Corvella::GotoZeroOrder(int grating) {
  if (!configured()) return 5;
  if (grating < 1 || grating > 3) {
    if (GetGrating(&grating) != 0) return 1;
  }
  int cur = 0, port = 0;
  if (startPosition(&cur) != 0 || portInUse(&port) != 0) return 1;
  const int target = data->ConvertWaveToSteps(0, grating, port);
  int result = driveMove(static_cast<int>(static_cast<long long>(target) - cur));
  if (SaveCurrentWaveSteps(target) != 0) result = 1;
  if (storeWavelength(0.0f) != 0) result = 1;
  return result;
}

// One step beside the zero order already gives false. With an unknown position GetGrating runs the
// home search, so this query can move the drive.
int Corvella::AtZeroOrder(bool* atZero) {
  if (!configured()) return 5;
  int grating = 0, port = 0, cur = 0;
  if (GetGrating(&grating) != 0 || portInUse(&port) != 0) return 1;
  if (startPosition(&cur) != 0) return 1;
  *atZero = cur == data->ConvertWaveToSteps(0, grating, port);
  return 0;
}

// ---------------------------------------------------------------------------
// Home search

int Corvella::MySearch(int searchMode, int distance, int minDum, int maxDum, int doubleStep, int forward, int bit,
                       int level, int delDum) {
  // Turns the drive by up to distance steps until the given input bit leaves the value level: with
  // bit 1 and level 0 the search ends when bit 1 reads 1. Returns 2 if the move ended without that
  // and 1 on a failure. The three counts stay in data, so ResetWavelength has to put the
  // configured ones back.
  data->MINDUM[0] = minDum;
  data->MAXDUM[0] = maxDum;
  data->DELDUM[0] = delDum;
  motorControl[0].doubleStep = doubleStep != 0;
  motorControl[0].forward = forward != 0;
  if (Pulse(0, distance, searchMode) != 0) return 1;
  if (SendData(0) != 0) return 1;
  // The engine stops the move on the sensor event itself; the search is
  // over when the sensor shows it, and ran out of distance when the move
  // ended without it.
  CorvMotorWatch watch(*data, CORVELLA_MOTOR_WAVELENGTH);
  for (;;) {
    // The motor is polled before the sensor is read. In the other order, an event between the two
    // reads could pass for a move that ended without one.
    const int moving = watch.Poll();
    unsigned char inputs = 0;
    if (data->I2CRead(kCorvellaIOAddress, kDriveInputsRegister, &inputs) != kCorvellaBusSuccess) return 1;
    if (((inputs >> bit) & 1) != level) break;
    if (moving == 0) return 2;
    if (watch.RunOut()) return 1;
  }
  data->I2CWrite(kCorvellaEngineAddress, kStopRegister, 0);
  return 0;
}

// Finds hole 1 and its edge, then hole 2 and its edge, where position 0 lies. A result of 2 comes
// from MySearch and means that a search ran out of distance. Without goToZeroOrder the stored
// position is left alone.
int Corvella::ResetWavelength(bool goToZeroOrder) {
  if (!configured()) return 5;
  const int* h = data->holeSearch;
  motorControl[0].inputSelect = true;
  if (SendData(0) != 0) return 1;
  const int keptMin = data->MINDUM[0], keptMax = data->MAXDUM[0], keptDel = data->DELDUM[0];
  auto secondHole = [&]() -> int {
    int r = MySearch(3, h[HOLE2FINDDIST], h[HOLE2FINDMINDUM], h[HOLE2FINDMAXDUM], 0, 1, 1, 0, h[HOLE2FINDDELTA]);
    if (r != 0) return r;
    motorControl[0].forward = true;
    if (Pulse(0, h[HOLE2INTODIST], 0) != 0) return 1;
    return MySearch(4, h[HOLE2EDGEDIST], h[HOLE2EDGEMINDUM], h[HOLE2EDGEMAXDUM], 0, 1, 1, 1, h[HOLE2EDGEDELTA]);
  };
  int r;
  // The flag is cleared only after the extra pass has succeeded, so a failed one is repeated on
  // the next call.
  if (firstResetPending) {
    if ((r = secondHole()) != 0) return r;
    firstResetPending = false;
  }
  int cur = 0;
  if (GetCurrentWaveSteps(&cur) != 0) return 1;
  bool forwardFirst = false;
  if (cur != kUnknownPosition) {
    cur %= kDriveStepsPerTurn;
    // Positions from -239999 to -1401 start forward: -500000 leaves the remainder -20000 and does
    // so too. Others, such as 300000, and an unknown position start backward.
    forwardFirst = cur >= -239999 && cur < -1400;
  }
  if ((r = MySearch(1, h[HOLE1FINDDIST], h[HOLE1FINDMINDUM], h[HOLE1FINDMAXDUM], 1, forwardFirst, 0, 1,
                    h[HOLE1FINDDELTA])) != 0)
    return r;
  data->Delay(500);
  if (!forwardFirst) {
    motorControl[0].forward = false;
    // A backward search meets the hole from the other side. The drive goes on past it by 1000
    // steps more than it then returns, so the edge search below runs forward in both cases.
    if (Pulse(0, h[HOLE1INTODIST] + 1000, 0) != 0) return 1;
  }
  motorControl[0].forward = true;
  if (Pulse(0, h[HOLE1INTODIST], 0) != 0) return 1;
  if ((r = MySearch(2, h[HOLE1EDGEDIST], h[HOLE1EDGEMINDUM], h[HOLE1EDGEMAXDUM], 1, 1, 0, 0, h[HOLE1EDGEDELTA])) != 0)
    return r;
  if ((r = secondHole()) != 0) return r;
  data->MINDUM[0] = keptMin;
  data->MAXDUM[0] = keptMax;
  data->DELDUM[0] = keptDel;
  if (data->WaitForMotor(0) != 0) return 1;
  motorControl[0].inputSelect = false;
  if (SendData(0) != 0) return 1;
  if (!goToZeroOrder) return 0;
  // GotoZeroOrder asks startPosition where the drive stands. With 0 saved first it finds a known
  // position; an unknown one would start this search again.
  if (SaveCurrentWaveSteps(0) != 0) return 1;
  GotoZeroOrder(1);
  return 0;
}

// ---------------------------------------------------------------------------
// Offsets and shifts

int Corvella::WaveStepShift(int steps) {
  // Moves relative to the present position and leaves the stored wavelength alone. A shift of
  // 470000 from position 5000 turns the drive by -10000 and saves -5000.
  if (steps == 0) return 0;
  int cur = 0;
  if (GetCurrentWaveSteps(&cur) != 0) return 1;
  const int shift = ShorterWay(steps);
  const int position = static_cast<int>(static_cast<long long>(cur) + shift);
  int result = driveMove(shift);
  if (SaveCurrentWaveSteps(position) != 0) result = 1;
  return result;
}

int Corvella::ModifyDetectorOffset(int offset) {
  int port = 0;
  if (portInUse(&port) != 0) return 1;
  return ModifyDetectorOffset(0, port, offset);
}

// Stores the new offset and then moves the drive by the difference alone: 100 changed to 130
// shifts it 30 steps forward. The offset of the port not in use moves nothing. The first argument
// is ignored.
int Corvella::ModifyDetectorOffset(int, int port, int offset) {
  if (port < 0 || port > 1) return 1;
  const int old = data->DETOFFSET[port];
  data->DETOFFSET[port] = offset;
  if (data->eepromValid) {
    data->SetWriteMode();
    if (data->WriteInt(offset, static_cast<unsigned char>(data->eepromBase + 1), kDetOffsetOffsets[port]) != 0) return 1;
  } else if (profileWrite(kWave, port == 0 ? "DETOFFSET" : "DETOFFSET2", std::to_string(offset)) != 0) {
    return 1;
  }
  int inUse = 0;
  if (portInUse(&inUse) != 0) return 1;
  if (offset != old && port == inUse) WaveStepShift(static_cast<int>(static_cast<long long>(offset) - old));
  return 0;
}

int Corvella::GetDetectorOffset(int, int port, int* offset) {
  if (port < 0 || port > 1) return 1;
  *offset = data->DETOFFSET[port];
  return 0;
}

// The current grating is asked for before the offset changes, so it is still judged by the old
// value. Only a new offset for that grating moves the drive.
int Corvella::ModifyGratingOffset(int grating, int offset) {
  if (grating < 1 || grating > 3) return 1;
  int current = 0;
  if (GetGrating(&current) != 0) return 1;
  const int t = data->TURRET - 1, g = grating - 1;
  const int old = data->GRATOFFSET[t][g];
  data->GRATOFFSET[t][g] = offset;
  if (data->eepromValid) {
    data->SetWriteMode();
    const GratingOffsetPlace& place = kGratingOffsetPlaces[t];
    const unsigned char page = static_cast<unsigned char>(data->eepromBase + place.page);
    if (data->WriteInt(offset, page, static_cast<unsigned char>(place.offset + 4 * g)) != 0) return 1;
  } else {
    static const char* const kKeys[3] = {"GRATOFFSET", "GRATOFFSET2", "GRATOFFSET3"};
    // Turret 1 has no number of its own in the key, the others put theirs before the grating's:
    // turret 1, grating 2 is GRATOFFSET2 and turret 2, grating 1 is GRATOFFSET21.
    if (profileWrite(kWave, (kKeys[t] + std::to_string(grating)).c_str(), std::to_string(offset)) != 0) return 1;
  }
  if (offset != old && grating == current) WaveStepShift(static_cast<int>(static_cast<long long>(offset) - old));
  return 0;
}

// ---------------------------------------------------------------------------
// Turret and optics

int Corvella::SetTurret(int turret) {
  // The number is recorded before the home search, so that the reset already works with the new
  // turret and ends at the zero order of its grating 1.
  if (turret < 1 || turret > 3) return 1;
  data->TURRET = turret;
  if (data->eepromValid) {
    data->SetWriteMode();
    if (data->WriteByte(static_cast<unsigned char>(turret), static_cast<unsigned char>(data->eepromBase + 1),
                        kEepromTurretOffset) != 0)
      return 1;
  } else if (profileWrite(kWave, "TURRET", std::to_string(turret)) != 0) {
    return 1;
  }
  return ResetWavelength(true);
}

int Corvella::GetTurret(int& turret) {
  turret = data->TURRET;
  return 0;
}

int Corvella::GetOpticalParams(float* focalLength, float* angularDeviation, float* focalTilt) {
  *focalLength = *angularDeviation = *focalTilt = 0;
  if (!configured()) return 5;
  *focalLength = data->FOCLEN;
  *angularDeviation = data->ANGDEV;
  *focalTilt = data->FOCTLT;
  return 0;
}

int Corvella::SetOpticalParams(float focalLength, float angularDeviation, float focalTilt) {
  if (!configured()) return 5;
  data->FOCLEN = focalLength;
  data->ANGDEV = angularDeviation;
  data->FOCTLT = focalTilt;
  data->WriteOpticalParamsToEEPROM(focalLength, angularDeviation, focalTilt);
  return 0;
}
