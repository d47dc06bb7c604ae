/*
 * Writes per-camera diagnostic text logs of vendor requests, I2C traffic and frame metadata. Each
 * logger's constructor reads its switches from the "System" section of an ini file and passes them
 * to Configure, which opens the log only when it is enabled. A logging call checks the switch and,
 * where there is one, its filter, then builds a TRecord, which holds the logger's lock and the
 * open file until the line is complete. File trouble is not passed on to the caller: the record is
 * dropped and the call returns normally.
 */
#include "SDKLogger.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "KelvoLog.h"
#include "KelvoOwnFile.h"
#include "KelvoPaths.h"
#include "PrivateProfile.h"
#include "kelvostatus.h"

namespace {

constexpr unsigned int kCopyBlock = 1024;
constexpr unsigned int kBytesPerLine = 10;

// The two requests that carry the EEPROM guard keyword as their data.
constexpr int kEepromWriteOn = 0xC1;
constexpr int kEepromWriteOff = 0xC2;

struct RequestName {
  int code;
  const char* name;
};

constexpr RequestName kRequestNames[] = {
    {0x40, "VR_DOWNLD:"},  {0xA0, "FW_UP/DNLD:"},  {0xB0, "RW_FPGA:"},     {0xB1, "RW_I2C:"},
    {0xB2, "RW_EEPROM:"},  {0xB3, "RW_FULL_E:"},   {0xB4, "START_ACQ:"},   {0xB7, "GET_REV:"},
    {0xB8, "GET_REGS:"},   {0xB9, "ENBW_CNT:"},    {0xBB, "STPBW_CNT:"},   {0xBC, "AUTO_EM:"},
    {0xBD, "GATRIX_STAT:"}, {0xC0, "VR_UPLOAD:"},  {0xC1, "EEP_WRON:"},    {0xC2, "EEP_WROFF:"},
    {0xC3, "EN_IRQ:"},     {0xC4, "USR_CMD:"},     {0xC5, "USB_OR_PCI"},   {0xC6, "DECODE_CMD:"},
    {0xCC, "POLL_ON_OFF:"}, {0xD0, "EXT_RDMI2C:"}, {0xD1, "EXT_BRSTI2C:"}, {0xEE, "RENUM:"},
};

int SystemInt(const char* iniPath, const char* key, int defaultValue) {
  return GetPrivateProfileInt("System", key, defaultValue, iniPath);
}

// A comma-separated list of numbers in the given base; pieces that hold no
// number are skipped.
std::vector<int> SystemList(const char* iniPath, const char* key, unsigned int capacity, int base) {
  // Zero-filled, so the loop below finds an end even if nothing is written into it.
  std::vector<char> text(capacity, '\0');
  GetPrivateProfileString("System", key, "", text.data(), capacity, iniPath);
  std::vector<int> values;
  const char* piece = text.data();
  while (*piece != '\0') {
    const char* end = std::strchr(piece, ',');
    std::string item = end != nullptr ? std::string(piece, end) : std::string(piece);
    char* stop = nullptr;
    // With base 16, "A0, B2,,zz" gives 160 and 178: strtol skips the leading space, and the empty
    // piece and "zz" leave stop at the start, so they are not added.
    long value = std::strtol(item.c_str(), &stop, base);
    if (stop != item.c_str()) values.push_back(static_cast<int>(value));
    if (end == nullptr) break;
    piece = end + 1;
  }
  return values;
}

// The pattern needs exactly one %d: "VRLog%d.txt" with camera 2 gives "VRLog2.txt". snprintf cuts
// a name beyond 63 characters.
std::string CameraFileName(const char* pattern, int camera) {
  char name[64];
  std::snprintf(name, sizeof name, pattern, camera);
  return name;
}

// Answers -1 when stat fails, which keeps a missing file distinct from an empty one.
long long FileSize(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return -1;
  return static_cast<long long>(info.st_size);
}

}  // namespace

// ---------------------------------------------------------------- TSDKLogger

TSDKLogger::TSDKLogger(const std::string& fileName)
    : mFileName(fileName), mPath(KelvoUtility::DiagnosticLogPath(fileName)) {}

TSDKLogger::~TSDKLogger() {
  KelvoUtility::TAutoKelvoCriticalSection lock(mLock);
  CloseFile();
}

// The flags are set before the file is opened because InitialFileOpen ends in QuickCloseFile,
// which reads mEditable. A disabled logger does not touch the disk here.
void TSDKLogger::Configure(bool enabled, bool hex, bool editable) {
  mEnabled = enabled;
  mHex = hex;
  mEditable = editable;
  if (mEnabled) InitialFileOpen();
}

unsigned int TSDKLogger::InitialFileOpen() {
  KelvoUtility::TAutoKelvoCriticalSection lock(mLock);
  // Closing first writes out buffered text, so the size checked next is the real one, and no
  // stream is left on a file that TruncateFile replaces.
  CloseFile();
  if (FileSize(mPath) > kTruncateAbove) TruncateFile();
  mFile = OpenLogFile(mPath, "a");
  if (mFile == nullptr) return STATUS_SUCCESS;
  std::fputs("\n=================== New Log ", mFile);
  OutputTimestamp(mFile);
  std::fputs(" ===================\n", mFile);
  QuickCloseFile();
  return STATUS_SUCCESS;
}

// Keeps only the tail of the log by copying it to a "~" file that then takes the log's name.
// InitialFileOpen calls this with mLock already held, so the lock must allow the same thread to
// enter twice.
unsigned int TSDKLogger::TruncateFile() {
  KelvoUtility::TAutoKelvoCriticalSection lock(mLock);
  CloseFile();
  std::FILE* in = OpenLogFile(mPath, "rb");
  if (in == nullptr) return STATUS_SUCCESS;
  const std::string copyPath = KelvoUtility::DiagnosticLogPath("~" + mFileName);
  std::FILE* out = OpenLogFile(copyPath, "wb");
  if (out == nullptr) {
    std::fclose(in);
    return STATUS_SUCCESS;
  }
  long long size = FileSize(mPath);
  // Starts kKeepOnTruncate bytes before the end, so the first kept line may be a partial one. A
  // shorter log is copied whole.
  if (size > kKeepOnTruncate) fseeko(in, static_cast<off_t>(size - kKeepOnTruncate), SEEK_SET);
  char block[kCopyBlock];
  bool copied = true;
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, in)) > 0) {
    if (std::fwrite(block, 1, got, out) != got) {
      copied = false;
      break;
    }
  }
  // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart.
  if (std::ferror(in)) copied = false;
  std::fclose(in);
  // Buffered bytes may reach the disk only at fclose, so a full disk can show up here after every
  // fwrite succeeded.
  if (std::fclose(out) != 0) copied = false;
  // The log is replaced only by a complete copy; a failed copy is dropped
  // and the log kept as it was.
  if (copied) {
    RenameFile(copyPath, mPath);
  } else {
    std::remove(copyPath.c_str());
  }
  return STATUS_SUCCESS;
}

// Prints UTC as day/month/year. tm_mon counts from 0 and tm_year from 1900, so 2031 is held as 131
// and printed as 31.
void TSDKLogger::OutputTimestamp(std::FILE* out) const {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  if (gmtime_r(&now, &utc) == nullptr) {
    std::fputs("NO_DATE", out);
    return;
  }
  std::fprintf(out, "%02d/%02d/%02d %2d:%02d:%02d", utc.tm_mday, utc.tm_mon + 1, utc.tm_year % 100, utc.tm_hour,
               utc.tm_min, utc.tm_sec);
}

// With wrap, a new line starts after every 10 bytes: for 12 bytes the break comes before index 10.
// A count of 0 prints "[]" without reading bytes, so bytes may then be null.
void TSDKLogger::OutputBytes(std::FILE* out, unsigned int count, const unsigned char* bytes, bool wrap) const {
  std::fputc('[', out);
  for (unsigned int i = 0; i < count; ++i) {
    if (i > 0) std::fputs((wrap && i % kBytesPerLine == 0) ? ",\n\t" : ", ", out);
    std::fprintf(out, mHex ? "0x%02X" : "%u", bytes[i]);
  }
  std::fputc(']', out);
}

// Holds mLock for the record's whole life, so that lines from different threads do not mix. The
// lock is held even when the file could not be opened; callers must test File() for null before
// writing.
TSDKLogger::TRecord::TRecord(TSDKLogger& logger) : mLogger(logger), mFile(nullptr) {
  mLogger.mLock.Enter();
  mFile = mLogger.QuickOpenFile();
  if (mFile != nullptr) mLogger.OutputTimestamp(mFile);
}

// The file is closed or flushed before the lock is released, since another thread may use mFile as
// soon as it is.
TSDKLogger::TRecord::~TRecord() {
  if (mFile != nullptr) mLogger.QuickCloseFile();
  mLogger.mLock.Exit();
}

std::FILE* TSDKLogger::QuickOpenFile() {
  // A stream that has failed is dropped and reopened, so one write error does not silence the log
  // for good. Call with mLock held.
  if (mFile != nullptr && std::ferror(mFile)) CloseFile();
  if (mFile == nullptr) mFile = OpenLogFile(mPath, "a");
  return mFile;
}

std::FILE* TSDKLogger::OpenLogFile(const std::string& path, const char* mode) {
  std::string refusal;
  std::FILE* file = KelvoUtility::OpenOwnFile(path, mode, &refusal);
  // Every record retries the open: one word about a refused file is enough.
  if (file == nullptr && !refusal.empty() && !mRefusalReported) {
    // Never reset here, so each logger reports a refusal once, even if later opens are refused for
    // another reason.
    mRefusalReported = true;
    KELVO_LOG(KelvoLog::warning, "diagnostic log %s", refusal.c_str());
  }
  return file;
}

// Ends a record. An editable log is closed so that other programs can change it between records;
// otherwise the stream stays open and is flushed, so a later crash of the process does not lose
// the line.
void TSDKLogger::QuickCloseFile() {
  if (mFile == nullptr) return;
  if (mEditable) {
    CloseFile();
  } else {
    std::fflush(mFile);
  }
}

void TSDKLogger::CloseFile() {
  if (mFile == nullptr) return;
  std::fclose(mFile);
  // Null tells QuickOpenFile to open the log again, and makes a second close harmless.
  mFile = nullptr;
}

// The answer concerns the rename alone: a newPath that did not exist is no failure.
bool TSDKLogger::RenameFile(const std::string& oldPath, const std::string& newPath) {
  std::remove(newPath.c_str());
  return std::rename(oldPath.c_str(), newPath.c_str()) == 0;
}

// --------------------------------------------------- TSDKVendorRequestLogger

TSDKVendorRequestLogger::TSDKVendorRequestLogger(const char* iniPath, int camera)
    : TSDKLogger(CameraFileName("VRLog%d.txt", camera)) {
  mFilterMode = SystemInt(iniPath, "VRLogFilterMode", 0);
  mIncludeData = SystemInt(iniPath, "VRLogIncludeData", 1) != 0;
  // Request codes are read as hexadecimal, with or without 0x, unlike the decimal I2C device list.
  mRequests = SystemList(iniPath, "VRLogRequests", 256, 16);
  Configure(SystemInt(iniPath, "LogVR", 0) != 0, SystemInt(iniPath, "HexVR", 1) != 0,
            SystemInt(iniPath, "EditableVRLog", 0) != 0);
}

// An unknown code gives an empty string, not null, so the result can go straight to a %s.
const char* TSDKVendorRequestLogger::RequestName(int request) {
  for (const auto& entry : kRequestNames) {
    if (entry.code == request) return entry.name;
  }
  return "";
}

// An empty list passes everything in either mode. With 0xB2 listed, mode 0 logs only 0xB2 and any
// other mode logs all but 0xB2.
bool TSDKVendorRequestLogger::PassesFilter(int request) const {
  if (mRequests.empty()) return true;
  bool listed = false;
  for (int code : mRequests) listed = listed || code == request;
  return mFilterMode == 0 ? listed : !listed;
}

unsigned int TSDKVendorRequestLogger::VendorRequest(int camera, int request, int value, int index, int length,
                                                    int direction, unsigned int*, const char* data,
                                                    unsigned int result) {
  // Tested before the TRecord is made, so a request that is not logged takes no lock and opens no
  // file.
  if (!mEnabled || !PassesFilter(request)) return STATUS_SUCCESS;
  TRecord record(*this);
  std::FILE* out = record.File();
  if (out == nullptr) return STATUS_SUCCESS;
  std::fprintf(out, ": VR(%d):%s: {%s", camera, direction == 1 ? " IN" : "OUT", RequestName(request));
  if (mHex) {
    std::fprintf(out, "0x%02X, 0x%04X, 0x%04X, %04d", static_cast<unsigned>(request), static_cast<unsigned>(value),
                 static_cast<unsigned>(index), length);
  } else {
    std::fprintf(out, "%d, %d, %d, %d", request, value, index, length);
  }
  std::fprintf(out, "}: Ret=%u", result);
  // The test for a positive length also guards the cast to unsigned below, where a negative length
  // would become a huge count.
  if (length > 0 && mIncludeData && data != nullptr) {
    std::fputs("\n\t", out);
    // The guard keyword must not reach the log. The request itself, its parameters and its result
    // are still recorded.
    if (request == kEepromWriteOn || request == kEepromWriteOff) {
      std::fputs("[redacted]", out);
    } else {
      OutputBytes(out, static_cast<unsigned int>(length), reinterpret_cast<const unsigned char*>(data), true);
    }
  }
  std::fputc('\n', out);
  return STATUS_SUCCESS;
}

// ------------------------------------------------------------- TSDKI2CLogger

TSDKI2CLogger::TSDKI2CLogger(const char* iniPath, int camera) : TSDKLogger(CameraFileName("I2CLog%d.txt", camera)) {
  mDevices = SystemList(iniPath, "LogI2CDevices", 255, 10);
  Configure(SystemInt(iniPath, "LogI2C", 0) != 0, SystemInt(iniPath, "HexI2C", 0) != 0,
            SystemInt(iniPath, "EditableI2CLog", 0) != 0);
}

bool TSDKI2CLogger::PassesFilter(int address) const {
  if (mDevices.empty()) return true;
  for (int device : mDevices) {
    if (device == address) return true;
  }
  return false;
}

void TSDKI2CLogger::Single(const char* label, int address, int reg, int value) {
  if (!mEnabled || !PassesFilter(address)) return;
  TRecord record(*this);
  std::FILE* out = record.File();
  if (out == nullptr) return;
  std::fputs(label, out);
  // Both formats must take the same three ints. Address 80, register 3, value 255 prints as
  // 0x50-0x03-0xFF or 80-3-255.
  const char* format = mHex ? "0x%02X-0x%02X-0x%02X\n" : "%d-%d-%d\n";
  std::fprintf(out, format, address, reg, value);
}

void TSDKI2CLogger::Burst(const char* label, int address, unsigned int count, const unsigned char* data) {
  if (!mEnabled || !PassesFilter(address)) return;
  TRecord record(*this);
  std::FILE* out = record.File();
  if (out == nullptr) return;
  std::fputs(label, out);
  std::fprintf(out, mHex ? "0x%02X-%04u-" : "%d-%u-", address, count);
  // Null data prints as "[]" while the line still shows the requested count. No wrapping, so a
  // burst stays on one line.
  OutputBytes(out, data != nullptr ? count : 0, data, false);
  std::fputc('\n', out);
}

void TSDKI2CLogger::I2CWrite(int address, int reg, int value) { Single(":  I2C_WR:", address, reg, value); }
void TSDKI2CLogger::I2CRead(int address, int reg, int value) { Single(":  I2C_RD:", address, reg, value); }
void TSDKI2CLogger::I2CBurstWrite(int address, unsigned int count, const unsigned char* data) {
  Burst(": I2C_BWR:", address, count, data);
}
void TSDKI2CLogger::I2CBurstRead(int address, unsigned int count, const unsigned char* data) {
  Burst(": I2C_BRD:", address, count, data);
}

// -------------------------------------------------------- TSDKMetadataLogger

TSDKMetadataLogger::TSDKMetadataLogger(const char* iniPath, int camera, const TSDKMetadataSource* source)
    : TSDKLogger(CameraFileName("MetadataLog%d.txt", camera)), mCamera(camera), mSource(source) {
  // The source pointer is kept and used at each LogMetadata call, so the source must still exist
  // then.
  Configure(SystemInt(iniPath, "LogMetadata", 0) != 0, SystemInt(iniPath, "HexMetadata", 1) != 0,
            SystemInt(iniPath, "EditableMetadataLog", 0) != 0);
}

unsigned int TSDKMetadataLogger::LogMetadata() {
  if (!mEnabled || mSource == nullptr) return STATUS_SUCCESS;
  TSDKMetadataRecord record;
  // Fetched before the TRecord is made, so the source does its work without this logger's lock
  // held.
  mSource->GetMetadataRecord(record);
  TRecord output(*this);
  std::FILE* out = output.File();
  if (out == nullptr) return STATUS_SUCCESS;
  // The version decides which fields are printed: 0 has neither control data nor FIFO level, 1 to
  // 3 add those two, and 4 upwards adds the missed trigger count as well.
  mVersion = record.version;
  std::fprintf(out, ": Camera(%d): ", mCamera);
  if (mHex) {
    std::fprintf(out, "{Version = 0x%02X, FrameCount = 0x%08X, TickCount = 0x%08llX", record.version,
                 record.frameCount, static_cast<unsigned long long>(record.tickCount));
    if (mVersion != 0) {
      std::fprintf(out, ", ControlData = 0x%02X, FIFOLevel = 0x%04X", record.controlData, record.fifoLevel);
    }
    if (mVersion > 3) std::fprintf(out, ", MissedTriggerCount = 0x%02X", record.missedTriggerCount);
    std::fputs(", IRIG = 0x", out);
  } else {
    std::fprintf(out, "{Version = %u, FrameCount = %u, TickCount = %llu", record.version, record.frameCount,
                 static_cast<unsigned long long>(record.tickCount));
    if (mVersion != 0) std::fprintf(out, ", ControlData = %u, FIFOLevel = %u", record.controlData, record.fifoLevel);
    if (mVersion > 3) std::fprintf(out, ", MissedTriggerCount = %u", record.missedTriggerCount);
    std::fputs(", IRIG =", out);
  }
  // Printed from element 15 down to 0, so the highest index comes first on the line.
  for (int i = 15; i >= 0; --i) std::fprintf(out, mHex ? " %X" : " %u", record.irig[i]);
  std::fputs("}\n", out);
  return STATUS_SUCCESS;
}
