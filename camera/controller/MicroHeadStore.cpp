// The controller's side of the head data store (pattern files kept on the
// camera) and of the sensor compensation store.
#include <cstdio>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "AcqData.h"
#include "AdditionalData.h"
#include "AdditionalDataEEPROM.h"
#include "AdditionalDataPatternFile.h"
#include "CameraFileAccess.h"
#include "I2cAddress.h"
#include "KelvoException.h"
#include "KelvoOwnFile.h"
#include "KelvoPlatformEmulation.h"
#include "Micro.h"
#include "SensorCompensation.h"
#include "SlotState.h"
#include "kelvostatus.h"

// Builds and uses a chain of storage layers over the camera's EEPROM chips, and switches sensor
// compensation through two FPGA registers. Setup stacks device, data area, pattern store,
// decorator, cache and compressor, each constructed on the one before; file operations enter at
// the top, while version and format operations talk to the device directly. The top pointer is set
// last, so a null there means no usable store, and operations test it first. Copying empties the
// store, writes each channel's file and reads it back around the cache. This class holds the chip
// list handed to the device.
class Micro::TAdditionalDataChips {
 public:
  std::vector<TAdditionalDataEEPROM::EepromInfo> list;
};

namespace {

// With the four addresses below, a full bank adds up to 4 × 65536 = 262144.
constexpr uint32_t kChipSize = 65536;
constexpr unsigned char kChipAddresses[4] = {0x52, 0x53, 0x56, 0x57};
// Size of each buffer given to fnsplit. StoreKey takes paths of at most 259 characters, so any
// single part of the path fits with its terminating zero.
constexpr std::size_t kPathLength = 260;

// The store's key of a file path: its name and extension and the
// terminating zero; false when name and extension reach maxLength.
bool StoreKey(const char* path, std::size_t maxLength, TAdditionalDataArray& key) {
  if (path == nullptr || std::strlen(path) >= kPathLength) return false;
  char drive[kPathLength] = {}, dir[kPathLength] = {}, name[kPathLength] = {}, ext[kPathLength] = {};
  fnsplit(path, drive, dir, name, ext);
  const std::string entry = std::string(name) + ext;
  // The size excludes the terminating zero, so maxLength counts it: with a limit of 9, "unit.cod"
  // (8 characters) passes and gives a 9-byte key, while a ninth character is refused.
  if (entry.size() >= maxLength) return false;
  key = TAdditionalDataArray(entry.c_str(), static_cast<uint32_t>(entry.size() + 1));
  return true;
}

// A stored name as a file name of its own: not empty, no separator, no
// "..", nothing after its terminating zero.
bool PlainBaseName(const TAdditionalDataArray& stored, std::string& name) {
  const unsigned char* bytes = stored.GetStartAddress();
  const uint32_t size = stored.Size();
  uint32_t length = 0;
  while (length < size && bytes[length] != 0) ++length;
  // Bytes after the first zero must all be zero. Text hidden behind a terminator would make the
  // stored key and the file name built from it differ.
  for (uint32_t i = length; i < size; ++i)
    if (bytes[i] != 0) return false;
  name.assign(reinterpret_cast<const char*>(bytes), length);
  // The test for ".." matches anywhere in the name, so "a..b" is refused as well as "..".
  return !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos;
}

}  // namespace

// ---------------------------------------------------------------------------
// Head data store

bool Micro::IsAdditionalDataEnabled() const {
  // The slot is range-checked before it indexes the table, and an empty table entry counts as
  // disabled.
  const AcqData* acq = m_slot >= 0 && m_slot < kMaxCameraSlots ? Acquisition[m_slot] : nullptr;
  return acq != nullptr && acq->mAdditionalDataEnabled != 0;
}

// Frees nothing. A live chain must be deleted first, as DestroyAdditionalDataObjects does, or its
// objects are lost.
void Micro::NullifyAdditionalDataPointers() {
  mp_additionalDataChips = nullptr;
  mp_additionalDataDevice = nullptr;
  mp_additionalData = nullptr;
  mp_patternFileStore = nullptr;
  mp_patternFileDecorator = nullptr;
  mp_patternFileCache = nullptr;
  mp_patternFileCompress = nullptr;
  mp_currentPatternFileStore = nullptr;
}

// Deletes from the top layer down, the reverse of construction, so no layer outlives one it was
// built on. A partly built chain is fine because deleting null does nothing.
// mp_currentPatternFileStore is left out: it is a second pointer to the compressor.
void Micro::DestroyAdditionalDataObjects() {
  delete mp_patternFileCompress;
  delete mp_patternFileCache;
  delete mp_patternFileDecorator;
  delete mp_patternFileStore;
  delete mp_additionalData;
  delete mp_additionalDataDevice;
  delete mp_additionalDataChips;
  NullifyAdditionalDataPointers();
}

void Micro::SetupAdditionalDataObjects() {
  // The old chain goes first, even when the store turns out to be disabled, so pointers taken from
  // it before this call are no longer valid.
  DestroyAdditionalDataObjects();
  if (!IsAdditionalDataEnabled()) return;
  // The list exists even on a camera without these chips; it is then simply empty.
  mp_additionalDataChips = new TAdditionalDataChips;
  if (IsFalcorUltraPresent() || IsPellanCCDPresent())
    for (unsigned char address : kChipAddresses) mp_additionalDataChips->list.push_back({address, kChipSize});
  // Each layer is kept once complete; a layer that cannot be built (no
  // chips, an unformatted bank) leaves the ones below it for formatting.
  try {
    // A constructor that throws leaves its member null, because the assignment never happens and
    // all members were nulled above.
    mp_additionalDataDevice = new TAdditionalDataEEPROM(GetI2CInterface(), &mp_additionalDataChips->list);
    mp_additionalData = new TAdditionalData(mp_additionalDataDevice);
    mp_patternFileStore = new TAdditionalDataPatternFile(mp_additionalData);
    mp_patternFileDecorator = new TAdditionalDataPatternFileDecorator(mp_patternFileStore);
    mp_patternFileCache = new TAdditionalDataPatternFileCache(mp_patternFileDecorator);
    mp_patternFileCompress = new TAdditionalDataPatternFileCompress(mp_patternFileCache);
    // Reached only when every layer was built, which is what lets the other methods take a
    // non-null pointer as proof of a complete chain.
    mp_currentPatternFileStore = mp_patternFileCompress;
  } catch (const TKelvoException&) {
  }
}

unsigned int Micro::GetAdditionalDataVersionInfo(unsigned short& major, unsigned short& minor) {
  // Needs only the device layer, so a version can be asked for even when the layers above could
  // not be built.
  if (!IsAdditionalDataEnabled() || mp_additionalDataDevice == nullptr) return STATUS_UNSUPPORTED;
  IAdditionalDataDevice::VersionInfo info;
  if (mp_additionalDataDevice->GetVersionInfo(info) != 0) return STATUS_USB_ERROR;
  major = info.major;
  minor = info.minor;
  return STATUS_SUCCESS;
}

unsigned int Micro::InitialiseAdditionalDataHardware() {
  if (!IsAdditionalDataEnabled() || mp_additionalDataDevice == nullptr) return STATUS_UNSUPPORTED;
  // Formatting is two zero bytes at offset 0 followed by version 1.1. It must work on a bank whose
  // upper layers failed to build, hence the check for the device alone.
  TAdditionalDataArray endMark(2);
  std::memset(endMark.GetStartAddress(), 0, 2);
  if (mp_additionalDataDevice->Write(0, endMark) != 0) return STATUS_USB_ERROR;
  if (mp_additionalDataDevice->SetVersionInfo({1, 1}) != 0) return STATUS_USB_ERROR;
  // Rebuilds the chain so that layers refused before formatting get another chance. This also
  // replaces the device object used just above.
  SetupAdditionalDataObjects();
  return STATUS_SUCCESS;
}

unsigned int Micro::CopyPatternFilesToCamera(AcqData& data) {
  if (!IsAdditionalDataEnabled() || mp_currentPatternFileStore == nullptr || mp_additionalData == nullptr)
    return STATUS_UNSUPPORTED;
  // Empties the store before any file is looked at. With no channels the result is an empty store
  // and success; if this step fails, the loop does not run.
  unsigned int status = mp_additionalData->Initialise() == 0 ? STATUS_SUCCESS : STATUS_USB_ERROR;
  // What the cache holds belonged to the store just emptied.
  if (mp_patternFileCache != nullptr) mp_patternFileCache->Clear();
  // Each file is verified from the chips, not from the cache.
  TAdditionalDataPatternFileCompress verifier(mp_patternFileStore);

  const int channels = data.mNumChannels < AcqData::kMaxChannels ? data.mNumChannels : AcqData::kMaxChannels;
  for (int channel = 0; channel < channels && status == STATUS_SUCCESS; ++channel) {
    // Assumes failure for this channel; every break below leaves with that status, and only a
    // matching read-back changes it. Files written for earlier channels stay in the store.
    status = STATUS_USB_ERROR;
    const char* path = data.mADChannels[channel].mCodeFile;
    TAdditionalDataArray key;
    if (!StoreKey(path, IAdditionalDataPatternFile::kNameLength, key)) break;
    TCameraFileAccess file(path, "", nullptr);
    std::istream* stream = file.GetStream(false);
    if (stream == nullptr || !stream->good()) break;
    // The size is found by seeking to the end. A failed tellg gives -1, which the size check below
    // refuses.
    stream->seekg(0, std::ios::end);
    const std::streamoff size = stream->tellg();
    stream->seekg(0, std::ios::beg);
    // A file larger than any record the store will expand again is refused.
    if (size < 0 || size > static_cast<std::streamoff>(TAdditionalDataPatternFileCompress::kMaxExpandedSize)) break;
    TAdditionalDataArray content(static_cast<uint32_t>(size));
    if (size > 0) stream->read(reinterpret_cast<char*>(content.GetStartAddress()), size);
    // A short read is an error. An empty file skips the read and is stored as an empty record.
    if (stream->gcount() != size && size > 0) break;
    if (mp_currentPatternFileStore->WritePatternFile(key, content) != 0) break;
    TAdditionalDataArray readBack;
    if (verifier.ReadPatternFile(key, readBack) == 0 && readBack == content) status = STATUS_SUCCESS;
  }
  return status;
}

unsigned int Micro::ExportOnCameraPatternFiles(const char* directory) {
  if (!IsAdditionalDataEnabled() || mp_currentPatternFileStore == nullptr) return STATUS_UNSUPPORTED;
  if (directory == nullptr) return STATUS_PARAM1_INVALID;
  // The whole list is fetched first. Each entry then serves twice: unchanged as the key for
  // reading, and as checked text for the file name.
  std::vector<TAdditionalDataArray> names;
  if (mp_currentPatternFileStore->GetAllPatternFilenames(names) != 0) return STATUS_USB_ERROR;
  for (TAdditionalDataArray& stored : names) {
    std::string name;
    // A stored name is outside input: it names a file only when it cannot
    // lead out of the directory.
    if (!PlainBaseName(stored, name)) return STATUS_USB_ERROR;
    TAdditionalDataArray content;
    if (mp_currentPatternFileStore->ReadPatternFile(stored, content) != 0) return STATUS_USB_ERROR;
    // The directory is joined without a separator, so it must end in one: "/data/" and "unit.cod"
    // give "/data/OCP_unit.cod".
    std::FILE* out = KelvoUtility::OpenOwnFile(std::string(directory) + "OCP_" + name, "wb");
    // A file that cannot be opened is passed over and the remaining ones are still exported.
    if (out == nullptr) continue;
    if (content.Size() > 0) std::fwrite(content.GetStartAddress(), 1, content.Size(), out);
    std::fclose(out);
  }
  return STATUS_SUCCESS;
}

std::istream* Micro::GetPatternFileStreamFromCamera(char* path) {
  if (!IsAdditionalDataEnabled() || mp_currentPatternFileStore == nullptr) return nullptr;
  TAdditionalDataArray key;
  if (!StoreKey(path, IAdditionalDataPatternFile::kNameLength, key)) return nullptr;
  TAdditionalDataArray content;
  if (mp_currentPatternFileStore->ReadPatternFile(key, content) != 0) return nullptr;
  // Allocated with new and not kept here, so the caller has to delete it.
  auto* stream = new std::stringstream(std::ios::in | std::ios::out | std::ios::binary);
  stream->write(reinterpret_cast<const char*>(content.GetStartAddress()), content.Size());
  stream->seekg(0);
  return stream;
}

unsigned int Micro::GetAdditionalDataPatternFileCount(unsigned short& count) {
  count = 0;
  if (!IsAdditionalDataEnabled() || mp_currentPatternFileStore == nullptr) return STATUS_UNSUPPORTED;
  std::vector<TAdditionalDataArray> names;
  if (mp_currentPatternFileStore->GetAllPatternFilenames(names) != 0) return STATUS_USB_ERROR;
  count = static_cast<unsigned short>(names.size());
  return STATUS_SUCCESS;
}

// Lists the store afresh on each call, so an index matches an earlier count only while the store
// is unchanged.
unsigned int Micro::GetAdditionalDataPatternFileName(unsigned short index, char* buffer, unsigned short size) {
  if (!IsAdditionalDataEnabled() || mp_currentPatternFileStore == nullptr || buffer == nullptr)
    return STATUS_UNSUPPORTED;
  std::vector<TAdditionalDataArray> names;
  if (mp_currentPatternFileStore->GetAllPatternFilenames(names) != 0 || index >= names.size() ||
      size <= IAdditionalDataPatternFile::kNameLength)
    return STATUS_USB_ERROR;
  // Zero-filling supplies the terminator, since the loop below stops before copying it.
  std::memset(buffer, 0, size);
  const TAdditionalDataArray& name = names[index];
  for (uint32_t i = 0; i < name.Size() && name.GetStartAddress()[i] != 0; ++i)
    buffer[i] = static_cast<char>(name.GetStartAddress()[i]);
  return STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Sensor compensation

unsigned int Micro::EnableSensorCompensation(bool on) {
  const unsigned char value = on ? 0xFF : 0x00;
  // The bottom register goes first; if that write fails, the top one is left untouched.
  const unsigned int status = I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::SensorCompensationEnableBottom, value);
  if (status != STATUS_SUCCESS) return status;
  return I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::SensorCompensationEnableTop, value);
}
