/*
 * Keeps the unit's configuration record in members and moves it to and from a byte image whose
 * layout depends on the structure version. Read takes the version string first, builds the address
 * table from it and then fetches the fields; Write builds the table again and sends them in the
 * same layout. The single-field transfers use the table last built, so it must fit the version in
 * use. Some setters write through at once, while others only mark the record dirty.
 */
#include "KelvoPexarCorvellaEeprom.h"

#include <cstring>
#include <vector>

#include "PexarControl.h"
#include "PexarTolvane.h"

namespace {

// Widths before structure version 3 and from it.
struct FieldWidth {
  int before3;
  int from3;
};

// One entry per eField, in enum order, as SetupEepromAddresses sums them by index. From version 3
// the detector offsets take 8 bytes more and the first blaze block 6 more; SPACE_2 shrinks by the
// same 14, from 33 to 19, so FIL_FILTERSTRINGS stays at 384 in both layouts. The later blaze
// blocks have no such filler, which puts WAV_ACTIVETURRET at 542 before version 3 and at 554 from
// it.
constexpr FieldWidth kWidths[TKelvoPexarCorvellaEeprom::FIELD_COUNT] = {
    {20, 20}, {10, 10}, {10, 10}, {11, 11}, {11, 11}, {4, 4},   {4, 4},   {4, 4},   {181, 181},
    {20, 20}, {4, 4},   {4, 4},   {4, 4},   {1, 1},   {4, 4},   {12, 12}, {12, 12}, {8, 16},
    {12, 12}, {12, 18}, {1, 1},   {1, 1},   {33, 19}, {60, 60}, {12, 12}, {12, 12}, {12, 12},
    {12, 18}, {1, 1},   {12, 12}, {12, 12}, {12, 12}, {12, 18}, {1, 1},   {1, 1},
};

using Field = TKelvoPexarCorvellaEeprom::eField;

// The fields of each turret's block.
struct TurretBlock {
  Field offset, start, lines, blaze, count;
};
constexpr TurretBlock kBlocks[TKelvoPexarEeprom::kTurrets] = {
    {Field::WAV_GRATOFFSET, Field::WAV_GRATSTART, Field::WAV_GRATLINES, Field::WAV_GRATBLAZE, Field::WAV_NOOFGRATINGS},
    {Field::WAV_GRATOFFSET2, Field::WAV_GRATSTART2, Field::WAV_GRATLINES2, Field::WAV_GRATBLAZE2,
     Field::WAV_NOOFGRATINGS2},
    {Field::WAV_GRATOFFSET3, Field::WAV_GRATSTART3, Field::WAV_GRATLINES3, Field::WAV_GRATBLAZE3,
     Field::WAV_NOOFGRATINGS3},
};

// Later writes still go out after a failure; the caller learns the earliest code.
void KeepFirstWriteStatus(unsigned& first, unsigned code) {
  if (first == PEXAR_SUCCESS) first = code;
}

}  // namespace

TKelvoPexarCorvellaEeprom::TKelvoPexarCorvellaEeprom(TPexarTolvane* device) : TKelvoPexarEeprom(device) {
  mFocalLength = 0.75f;
  mAngularDev = 11.83f;
  mPlaneTilt = 6.7f;
  mSinAmplitude = 1.0f;
  mSinPhase = 0.0f;
  mSinFrequency = 1000.0f;
  mStructureVersion = "1.0";
  mSerialNumber = "VRXXXX";
  mManufactureDate = "10/07/2007";
  mModifiedDate = "10/07/2007";
  for (int t = 0; t < kTurrets; ++t)
    for (int g = 0; g < kGratings; ++g) {
      mGratingLines[t][g] = 100.0f;
      mGratingBlaze[t][g] = "300";
    }
  for (int f = 0; f < kFilters; ++f) mFilterStrings[f] = "Filter " + std::to_string(f + 1);
  // Immediate writes before the first Read go to the default version's
  // addresses.
  SetupEepromAddresses(1, 0);
}

// Any last write has to happen here, since virtual calls from the base destructor would no longer
// reach this class's Write.
TKelvoPexarCorvellaEeprom::~TKelvoPexarCorvellaEeprom() { WriteIfDirty(); }

void TKelvoPexarCorvellaEeprom::SetupEepromAddresses(int major, int /*minor*/) {
  int address = 1;
  for (int field = 0; field < FIELD_COUNT; ++field) {
    // Each address is 1 plus the widths of the fields before it: GEN_SVERNO comes to 1 + 20 = 21,
    // which POSITION_GEN_SVERNO fixes for both layouts.
    mAddresses[field] = address;
    address += major > 2 ? kWidths[field].from3 : kWidths[field].before3;
  }
}

// Bytes per blaze text; three gratings make the 12 or 18 bytes of the blaze entries in kWidths.
int TKelvoPexarCorvellaEeprom::GetBlazeSize(int major, int /*minor*/) { return major > 2 ? 6 : 4; }

void TKelvoPexarCorvellaEeprom::Version(int& major, int& minor) const {
  // Zeros first, so a number GetStructureVersion leaves unset counts as the oldest layout.
  major = 0;
  minor = 0;
  GetStructureVersion(&major, &minor);
}

unsigned TKelvoPexarCorvellaEeprom::ReadByte(int address, int& value) {
  unsigned char byte = 0;
  const unsigned code = mDevice->ReadEepromByte(address, byte);
  if (code == PEXAR_SUCCESS) value = byte;
  return code;
}

unsigned TKelvoPexarCorvellaEeprom::WriteByte(int address, int value) {
  return mDevice->WriteEepromByte(address, static_cast<unsigned char>(value & 0xFF));
}

unsigned TKelvoPexarCorvellaEeprom::ReadString(int address, std::string& text, int width) {
  // The extra byte ends the text even when all width bytes are used.
  std::vector<char> buffer(static_cast<size_t>(width) + 1, '\0');
  unsigned code = PEXAR_SUCCESS;
  for (int i = 0; i < width; ++i) {
    unsigned char byte = 0;
    code = mDevice->ReadEepromByte(address + i, byte);
    if (code != PEXAR_SUCCESS) break;
    buffer[static_cast<size_t>(i)] = static_cast<char>(byte);
  }
  // Text stops at the first zero byte; after a failed transfer it is whatever arrived before it.
  text = buffer.data();
  return code;
}

unsigned TKelvoPexarCorvellaEeprom::WriteString(int address, const std::string& text, int width) {
  for (int i = 0; i < width; ++i) {
    // Short text is padded with zeros, which clears the rest of an older, longer entry; text of
    // width characters or more is cut to width and stored without a terminator.
    const char c = static_cast<size_t>(i) < text.size() ? text[static_cast<size_t>(i)] : '\0';
    // The unit takes characters as signed bytes.
    const unsigned code = mDevice->SaveInfo(address + i, static_cast<signed char>(c));
    if (code != PEXAR_SUCCESS) return code;
  }
  return PEXAR_SUCCESS;
}

unsigned TKelvoPexarCorvellaEeprom::Read() {
  std::string version;
  // The version has to come first, from its fixed address, because the addresses of later fields
  // depend on it.
  ReadString(POSITION_GEN_SVERNO, version, SIZEOF_GEN_SVERNO);
  mStructureVersion = version;
  int major = 0, minor = 0;
  Version(major, minor);
  SetupEepromAddresses(major, minor);

  ReadString(mAddresses[GEN_IDSTRING], mIDString, SIZEOF_GEN_IDSTRING);
  ReadString(mAddresses[GEN_IVERNO], mSerialNumber, SIZEOF_GEN_IVERNO);
  ReadString(mAddresses[GEN_DOM], mManufactureDate, SIZEOF_GEN_DOM);
  ReadString(mAddresses[GEN_DATE], mModifiedDate, SIZEOF_GEN_DATE);

  mDevice->ReadEepromFloat(mAddresses[GEN_FOCLEN], mFocalLength);
  mDevice->ReadEepromFloat(mAddresses[GEN_ANGDEV], mAngularDev);
  mDevice->ReadEepromFloat(mAddresses[GEN_FOCTLT], mPlaneTilt);
  for (int k = 0; k < kCoefficients; ++k) mDevice->ReadEepromFloat(mAddresses[WAV_POLY] + 4 * k, mWaveToSteps[k]);
  mDevice->ReadEepromFloat(mAddresses[WAV_SINAMPLITUDE], mSinAmplitude);
  mDevice->ReadEepromFloat(mAddresses[WAV_SINPHASE], mSinPhase);
  mDevice->ReadEepromFloat(mAddresses[WAV_SINFREQUENCY], mSinFrequency);
  mDevice->ReadEepromByte(mAddresses[WAV_ENABLECALIBRATION], mWaveToStepsEnable);
  mDevice->ReadEepromFloat(mAddresses[WAV_CURRENTWAVELENGTH], mCurrentWavelength);

  // Before version 3 the field is 8 bytes wide and one input's row is moved; the other rows of
  // mDetectorOffset stay untouched.
  const int rows = major > 2 ? kInputs : 1;
  for (int i = 0; i < rows; ++i)
    for (int o = 0; o < kOutputs; ++o)
      mDevice->ReadEepromInt32(mAddresses[WAV_DETECTOROFFSET] + 4 * (kOutputs * i + o), mDetectorOffset[i][o]);

  for (int f = 0; f < kFilters; ++f) {
    std::string label;
    ReadString(mAddresses[FIL_FILTERSTRINGS] + SIZEOF_FIL_FILTERSTRING * f, label, SIZEOF_FIL_FILTERSTRING);
    // The last byte of a label counts as its terminator, so at most 9 characters are kept.
    mFilterStrings[f] = label.substr(0, SIZEOF_FIL_FILTERSTRING - 1);
  }
  ReadGratingInfo(major, minor);
  mDirty = false;
  return PEXAR_SUCCESS;
}

// Layout milestones: lines and blaze are read from version 1.1, the grating count from 1.2, the
// second and third turret from 1.3. Before 1.2 a turret counts as having three gratings, and
// before 1.3 the unit as having one turret.
void TKelvoPexarCorvellaEeprom::ReadGratingInfo(int major, int minor) {
  int turrets = 1;
  if (AtLeast(major, minor, 1, 3)) {
    ReadByte(mAddresses[WAV_ACTIVETURRET], mActiveTurret);
    ReadByte(mAddresses[WAV_NOOFTURRETS], mNoOfTurrets);
    turrets = kTurrets;
  } else {
    mActiveTurret = 0;
    mNoOfTurrets = 1;
  }
  const int blazeSize = GetBlazeSize(major, minor);
  for (int t = 0; t < turrets; ++t) {
    const TurretBlock& block = kBlocks[t];
    for (int g = 0; g < kImageGratings; ++g) {
      mDevice->ReadEepromInt32(mAddresses[block.offset] + 4 * g, mGratingOffset[t][g]);
      mDevice->ReadEepromInt32(mAddresses[block.start] + 4 * g, mGratingStart[t][g]);
      if (AtLeast(major, minor, 1, 1)) {
        mDevice->ReadEepromFloat(mAddresses[block.lines] + 4 * g, mGratingLines[t][g]);
        ReadString(mAddresses[block.blaze] + blazeSize * g, mGratingBlaze[t][g], blazeSize);
      }
      if (AtLeast(major, minor, 1, 2))
        ReadByte(mAddresses[block.count], mNoOfGratings[t]);
      else
        mNoOfGratings[t] = kImageGratings;
    }
  }
}

unsigned TKelvoPexarCorvellaEeprom::Write() {
  unsigned first = PEXAR_SUCCESS;
  UpdateModifiedTime();
  int major = 0, minor = 0;
  Version(major, minor);
  // The version string may have changed since the table was built, and the table must fit the
  // version that is written with it.
  SetupEepromAddresses(major, minor);

  KeepFirstWriteStatus(first, WriteString(mAddresses[GEN_IDSTRING], mIDString, SIZEOF_GEN_IDSTRING));
  KeepFirstWriteStatus(first, WriteString(mAddresses[GEN_SVERNO], mStructureVersion, SIZEOF_GEN_SVERNO));
  KeepFirstWriteStatus(first, WriteString(mAddresses[GEN_IVERNO], mSerialNumber, SIZEOF_GEN_IVERNO));
  KeepFirstWriteStatus(first, WriteString(mAddresses[GEN_DOM], mManufactureDate, SIZEOF_GEN_DOM));
  KeepFirstWriteStatus(first, WriteString(mAddresses[GEN_DATE], mModifiedDate, SIZEOF_GEN_DATE));

  KeepFirstWriteStatus(first, mDevice->WriteEepromFloat(mAddresses[GEN_FOCLEN], mFocalLength));
  KeepFirstWriteStatus(first, mDevice->WriteEepromFloat(mAddresses[GEN_ANGDEV], mAngularDev));
  KeepFirstWriteStatus(first, mDevice->WriteEepromFloat(mAddresses[GEN_FOCTLT], mPlaneTilt));
  for (int k = 0; k < kCoefficients; ++k)
    KeepFirstWriteStatus(first, mDevice->WriteEepromFloat(mAddresses[WAV_POLY] + 4 * k, mWaveToSteps[k]));
  KeepFirstWriteStatus(first, mDevice->WriteEepromFloat(mAddresses[WAV_SINAMPLITUDE], mSinAmplitude));
  KeepFirstWriteStatus(first, mDevice->WriteEepromFloat(mAddresses[WAV_SINPHASE], mSinPhase));
  KeepFirstWriteStatus(first, mDevice->WriteEepromFloat(mAddresses[WAV_SINFREQUENCY], mSinFrequency));
  KeepFirstWriteStatus(first, WriteByte(mAddresses[WAV_ENABLECALIBRATION], mWaveToStepsEnable));
  KeepFirstWriteStatus(first, mDevice->WriteEepromFloat(mAddresses[WAV_CURRENTWAVELENGTH], mCurrentWavelength));
  const int rows = major > 2 ? kInputs : 1;
  for (int i = 0; i < rows; ++i)
    for (int o = 0; o < kOutputs; ++o)
      KeepFirstWriteStatus(first, mDevice->WriteEepromInt32(mAddresses[WAV_DETECTOROFFSET] + 4 * (kOutputs * i + o),
                                                            mDetectorOffset[i][o]));

  for (int f = 0; f < kFilters; ++f)
    KeepFirstWriteStatus(first, WriteString(mAddresses[FIL_FILTERSTRINGS] + SIZEOF_FIL_FILTERSTRING * f,
                                            mFilterStrings[f], SIZEOF_FIL_FILTERSTRING));
  WriteGratingInfo(major, minor, first);
  // A failed write leaves mDirty as it was, so pending changes are not taken for stored.
  if (first == PEXAR_SUCCESS) mDirty = false;
  return first;
}

// The version gates mirror those of ReadGratingInfo and must change together with them, or a
// stored value would not come back.
void TKelvoPexarCorvellaEeprom::WriteGratingInfo(int major, int minor, unsigned& first) {
  int turrets = 1;
  if (AtLeast(major, minor, 1, 3)) {
    KeepFirstWriteStatus(first, WriteByte(mAddresses[WAV_ACTIVETURRET], mActiveTurret));
    KeepFirstWriteStatus(first, WriteByte(mAddresses[WAV_NOOFTURRETS], mNoOfTurrets));
    turrets = kTurrets;
  }
  const int blazeSize = GetBlazeSize(major, minor);
  for (int t = 0; t < turrets; ++t) {
    const TurretBlock& block = kBlocks[t];
    for (int g = 0; g < kImageGratings; ++g) {
      KeepFirstWriteStatus(first, mDevice->WriteEepromInt32(mAddresses[block.offset] + 4 * g, mGratingOffset[t][g]));
      KeepFirstWriteStatus(first, mDevice->WriteEepromInt32(mAddresses[block.start] + 4 * g, mGratingStart[t][g]));
      if (AtLeast(major, minor, 1, 1)) {
        KeepFirstWriteStatus(first, mDevice->WriteEepromFloat(mAddresses[block.lines] + 4 * g, mGratingLines[t][g]));
        KeepFirstWriteStatus(first,
                             WriteString(mAddresses[block.blaze] + blazeSize * g, mGratingBlaze[t][g], blazeSize));
      }
      if (AtLeast(major, minor, 1, 2))
        KeepFirstWriteStatus(first, WriteByte(mAddresses[block.count], mNoOfGratings[t]));
    }
  }
}

unsigned TKelvoPexarCorvellaEeprom::WriteOpticalParamsToEEPROM(float focalLength, float angularDev,
                                                                float planeTilt) {
  // Goes straight to the image without setting mDirty; the members follow, so that a later Write
  // sends the same values.
  mDevice->WriteEepromFloat(mAddresses[GEN_FOCLEN], focalLength);
  mDevice->WriteEepromFloat(mAddresses[GEN_ANGDEV], angularDev);
  mDevice->WriteEepromFloat(mAddresses[GEN_FOCTLT], planeTilt);
  mFocalLength = focalLength;
  mAngularDev = angularDev;
  mPlaneTilt = planeTilt;
  return PEXAR_SUCCESS;
}

unsigned TKelvoPexarCorvellaEeprom::ReadOpticalParamsFromEEPROM(float* focalLength, float* angularDev,
                                                                 float* planeTilt) {
  // A null pointer leaves that parameter out: no transfer is made and the member keeps its value.
  if (focalLength != nullptr) {
    mDevice->ReadEepromFloat(mAddresses[GEN_FOCLEN], *focalLength);
    mFocalLength = *focalLength;
  }
  if (angularDev != nullptr) {
    mDevice->ReadEepromFloat(mAddresses[GEN_ANGDEV], *angularDev);
    mAngularDev = *angularDev;
  }
  if (planeTilt != nullptr) {
    mDevice->ReadEepromFloat(mAddresses[GEN_FOCTLT], *planeTilt);
    mPlaneTilt = *planeTilt;
  }
  return PEXAR_SUCCESS;
}

void TKelvoPexarCorvellaEeprom::SetWaveToStepsEnable(unsigned char enable) {
  if (mWaveToStepsEnable == enable) return;
  mWaveToStepsEnable = enable;
  // Nothing is sent here; the change waits for a later Write, unlike SetCurrentWavelength, which
  // writes at once.
  mDirty = true;
}

void TKelvoPexarCorvellaEeprom::SetCurrentWavelength(float wavelength) {
  // Bytes are compared, not values: an unchanged NaN counts as equal and costs no transfer, while
  // 0.0 and -0.0 differ.
  if (std::memcmp(&wavelength, &mCurrentWavelength, sizeof wavelength) == 0) return;
  mCurrentWavelength = wavelength;
  mDevice->WriteEepromFloat(mAddresses[WAV_CURRENTWAVELENGTH], wavelength);
}

int TKelvoPexarCorvellaEeprom::GetActiveTurretNoOfGratings() {
  // ReadGratingInfo can put any byte value, 0 to 255, into mActiveTurret, so it is checked before
  // it serves as an index.
  return mActiveTurret >= 0 && mActiveTurret < kTurrets ? mNoOfGratings[mActiveTurret] : 0;
}

const char* TKelvoPexarCorvellaEeprom::GetActiveTurretGratingBlaze(int grating) {
  int major = 0, minor = 0;
  Version(major, minor);
  // Before version 1.1 Read takes no lines or blaze from the image, so
  // GetGratingBlazeFromGratingsCommand answers instead of the members.
  if (!AtLeast(major, minor, 1, 1)) return GetGratingBlazeFromGratingsCommand(grating);
  return GetGratingBlaze(mActiveTurret, grating);
}

float TKelvoPexarCorvellaEeprom::GetActiveTurretGratingLines(int grating) {
  int major = 0, minor = 0;
  Version(major, minor);
  if (!AtLeast(major, minor, 1, 1)) return GetGratingLinesFromGratingsCommand(grating);
  return GetGratingLines(mActiveTurret, grating);
}

void TKelvoPexarCorvellaEeprom::GetAdjustedDetectorIndex(int* input) {
  int major = 0, minor = 0;
  Version(major, minor);
  // Layouts before version 3 store one row of detector offsets, so input 1 falls back to row 0; in
  // version 3 it stays 1. The pointer must not be null.
  if (*input >= 1 && major <= 2) *input = 0;
}

unsigned TKelvoPexarCorvellaEeprom::StoreActiveTurret() {
  // Sends this one byte and leaves the rest of the record, and mDirty, alone.
  return WriteByte(mAddresses[WAV_ACTIVETURRET], mActiveTurret);
}
