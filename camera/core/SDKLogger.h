// Per-camera diagnostic logs: USB vendor requests, I2C transfers to the
// camera head, and per-frame metadata.
//
// Each log is switched on by a key of [System] in the detector INI, read once
// when the logger is constructed:
//   vendor requests  LogVR (0), HexVR (1), EditableVRLog (0),
//                    VRLogFilterMode (0), VRLogIncludeData (1), VRLogRequests ("")
//   I2C              LogI2C (0), HexI2C (0), EditableI2CLog (0), LogI2CDevices ("")
//   metadata         LogMetadata (0), HexMetadata (1), EditableMetadataLog (0)
// The files "VRLog<n>.txt", "I2CLog<n>.txt" and "MetadataLog<n>.txt" (n the
// camera's slot index) are written in the diagnostic log folder. A file
// above 40 MiB at start-up is first cut to its last 10 MiB. Records of one
// logger are serialised by its own lock, so any thread may log.
#ifndef KELVO_CORE_SDKLOGGER_H
#define KELVO_CORE_SDKLOGGER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "KelvoCriticalSection.h"

class TSDKLogger {
 public:
  static constexpr long long kTruncateAbove = 41943040;  // 40 MiB
  static constexpr long long kKeepOnTruncate = 10485760;  // 10 MiB

  ~TSDKLogger();
  TSDKLogger(const TSDKLogger&) = delete;
  TSDKLogger& operator=(const TSDKLogger&) = delete;

  bool IsEnabled() const { return mEnabled; }
  // The file's path: its name in the diagnostic log folder.
  const std::string& GetPath() const { return mPath; }

  // Opens the file for appending, cutting it first when it is too large, and
  // writes the "New Log" line. Without a file, later records try again.
  unsigned int InitialFileOpen();
  // Keeps the last 10 MiB of the file (all of a smaller one).
  unsigned int TruncateFile();

 protected:
  // fileName is the bare file name; the folder comes from the path service.
  explicit TSDKLogger(const std::string& fileName);

  // One record: holds the logger's lock, opens the file and writes the time
  // stamp; closes or flushes the file when it ends. File() is null when the
  // file cannot be opened.
  class TRecord {
   public:
    explicit TRecord(TSDKLogger& logger);
    ~TRecord();
    TRecord(const TRecord&) = delete;
    TRecord& operator=(const TRecord&) = delete;
    std::FILE* File() const { return mFile; }

   private:
    TSDKLogger& mLogger;
    std::FILE* mFile;
  };

  void OutputTimestamp(std::FILE* out) const;
  void OutputBytes(std::FILE* out, unsigned int count, const unsigned char* bytes, bool wrap) const;
  // The file for a record; null when it cannot be opened.
  std::FILE* QuickOpenFile();
  void QuickCloseFile();
  void CloseFile();
  static bool RenameFile(const std::string& oldPath, const std::string& newPath);
  // Opens one of this log's files as OpenOwnFile does, saying once in the
  // library log why a planted file was refused.
  std::FILE* OpenLogFile(const std::string& path, const char* mode);

  // Switches the log on (and opens its file) as its settings say.
  void Configure(bool enabled, bool hex, bool editable);

  bool mEnabled = false;
  std::string mFileName;
  std::string mPath;
  std::FILE* mFile = nullptr;
  bool mHex = true;
  bool mEditable = false;
  bool mRefusalReported = false;
  KelvoUtility::TKelvoCriticalSection mLock;
};

class TSDKVendorRequestLogger : public TSDKLogger {
 public:
  TSDKVendorRequestLogger(const char* iniPath, int camera);

  // Logs one vendor request. count is not read. data holds length bytes (or
  // is null). The data of the EEPROM guard requests are never written.
  unsigned int VendorRequest(int camera, int request, int value, int index, int length, int direction,
                             unsigned int* count, const char* data, unsigned int result);

  static const char* RequestName(int request);

 private:
  bool PassesFilter(int request) const;

  int mFilterMode = 0;
  bool mIncludeData = true;
  std::vector<int> mRequests;
};

class TSDKI2CLogger : public TSDKLogger {
 public:
  TSDKI2CLogger(const char* iniPath, int camera);

  void I2CWrite(int address, int reg, int value);
  void I2CRead(int address, int reg, int value);
  // data holds count bytes (or is null).
  void I2CBurstWrite(int address, unsigned int count, const unsigned char* data);
  void I2CBurstRead(int address, unsigned int count, const unsigned char* data);

 private:
  bool PassesFilter(int address) const;
  void Single(const char* label, int address, int reg, int value);
  void Burst(const char* label, int address, unsigned int count, const unsigned char* data);

  std::vector<int> mDevices;
};

// What the metadata log writes of one frame.
struct TSDKMetadataRecord {
  uint16_t version = 0;
  uint32_t frameCount = 0;
  uint64_t tickCount = 0;
  uint16_t controlData = 0;
  uint32_t fifoLevel = 0;
  uint16_t missedTriggerCount = 0;
  uint8_t irig[16] = {};
};

// The decoded metadata of the latest frame, as the metadata parser offers it.
class TSDKMetadataSource {
 public:
  virtual ~TSDKMetadataSource() = default;
  virtual void GetMetadataRecord(TSDKMetadataRecord& record) const = 0;
};

class TSDKMetadataLogger : public TSDKLogger {
 public:
  // source is not owned; it must outlive the logger (or be null: nothing is
  // logged).
  TSDKMetadataLogger(const char* iniPath, int camera, const TSDKMetadataSource* source);

  unsigned int LogMetadata();

 private:
  int mCamera;
  const TSDKMetadataSource* mSource;
  uint16_t mVersion = 0;
};

#endif
