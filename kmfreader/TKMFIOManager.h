// The reader object of the library: at most one loaded multi-channel file
// (from a path or from a caller's byte array) and every query on it. Frames
// come from memory or straight from the loaded stream; the reader remembers
// where its last stream read ended so that consecutive frames need no seek.
#ifndef KELVO_KMFREADER_TKMFIOMANAGER_H
#define KELVO_KMFREADER_TKMFIOMANAGER_H

#include <cstdint>
#include <istream>
#include <memory>
#include <string>

#include "KmfFile.h"
#include "KmfStreamBuffers.h"
#include "TNimboImage.h"
#include "ktkmfio.h"

// Thrown by the walk over a file on every structural error.
struct TKMFLoadException {};

bool IsDataSourceValid(int source);
bool IsStructureElementValid(int element);
bool IsReadModeValid(int mode);

class TKMFIOManager {
public:
  // One data source: the header record with the calibrated pixel image.
  using TImage = TNimboImage;

  static const char* const KELVO_NAME;
  static const char* const VERAL_NAME;

  // The loaded file: its stream and the five data-source entries.
  class TKMF {
  public:
    // An empty path opens no stream and reads nothing.
    TKMF(KTKMF_ReadMode mode, const char* path);
    TKMF(KTKMF_ReadMode mode, const unsigned char* bytes, std::uint32_t length);
    TKMF(const TKMF&) = delete;
    TKMF& operator=(const TKMF&) = delete;

    TImage* GetImage(int position) const { return mContents.sources[position].get(); }
    KTKMF_ReadMode GetReadMode() const { return mReadMode; }
    std::uint32_t GetVersionHigh() const { return mContents.version >> 16; }
    std::uint32_t GetVersionLow() const { return mContents.version & 0xFFFFu; }

    bool IsStreamGood() const { return mStream && mStream->good(); }
    std::int64_t GetStreamPosition();
    std::int64_t SetStreamPosition(std::int64_t offset, std::ios_base::seekdir origin);
    // Reads count raw bytes; false when the stream could not supply them all.
    bool ReadFromStream(char* buffer, std::uint64_t count);
    // Seeks that moved the stream since it was opened.
    std::uint64_t GetSeekCount() const;

  private:
    void ReadFile();

    KmfFile::Contents mContents;
    std::unique_ptr<TKmfFileBuffer> mFileBuffer;
    std::unique_ptr<TKmfMemoryBuffer> mMemoryBuffer;
    std::unique_ptr<std::istream> mStream;
    KTKMF_ReadMode mReadMode;
  };

  TKMFIOManager() = default;
  TKMFIOManager(const TKMFIOManager&) = delete;
  TKMFIOManager& operator=(const TKMFIOManager&) = delete;

  bool IsKMFLoaded() const { return mLoader != nullptr; }
  TImage* GetDataSourceImage(int source) const;
  TKMF* GetLoader() const { return mLoader.get(); }

  void SetAccessMode(KTKMF_ReadMode mode) { mAccessMode = mode; }
  KTKMF_ReadMode GetAccessMode() const { return mAccessMode; }

  unsigned int ReadFromFile(const char* path);
  unsigned int ReadFromByteArray(const unsigned char* bytes, std::uint32_t length);
  unsigned int CloseFile();
  unsigned int IsDataSourcePresent(int source, int* present) const;
  unsigned int GetDataStartBytePosition(int source, long long* position) const;
  unsigned int GetStructureVersion(int element, unsigned int* high, unsigned int* low) const;

  unsigned int GetFrameSize(int source, unsigned int* pixels) const;
  unsigned int GetNumberFrames(int source, unsigned int* frames) const;
  unsigned int GetNumberSubImages(int source, unsigned int* count) const;
  unsigned int GetSubImageInfo(int source, unsigned int index, unsigned int* left, unsigned int* bottom,
                               unsigned int* right, unsigned int* top, unsigned int* hBin, unsigned int* vBin) const;
  unsigned int GetFrame(int source, unsigned int index, float* buffer, unsigned int size);
  unsigned int GetAllFrames(int source, float* buffer, unsigned int size);
  unsigned int GetPixelCalibration(int source, int axis, int pixel, double* value) const;

  unsigned int GetPropertyValue(int source, const char* name, char* buffer, unsigned int size) const;
  unsigned int GetPropertyType(int source, const char* name, KTKMF_PropertyType* type) const;

  unsigned int GetFrameTimeStamp(int source, std::uint32_t n, std::uint32_t* value) const;
  unsigned int GetFrameMetadata(int source, std::uint32_t n, std::uint64_t* value) const;
  unsigned int GetHighPrecisionTimeStamp(int source, std::uint32_t n, float* value, const TImage& entry) const;
  static float GetKineticCycleTime(const TImage& entry) { return entry.GetKineticCycleTime(); }
  static float GetClockFrequency(const TImage& entry);

private:
  // 22004 with nothing loaded, 22007 for an absent source, else 22002 and
  // the entry.
  unsigned int FindEntry(int source, TImage*& entry) const;
  // Frames of the entry are in memory and the current mode wants them there.
  bool FramesFromMemory() const;
  // Reads bytes at offset of the loaded stream, seeking only when the offset
  // is not where the last read ended.
  unsigned int ReadStreamAt(std::int64_t offset, char* buffer, std::uint64_t count);

  std::unique_ptr<TKMF> mLoader;
  KTKMF_ReadMode mAccessMode = KTKMF_ReadAll;
  std::int64_t mStreamPosition = 0;
  int mLoadedFromBytes = 0;
};

// The process's one reader object, made when the library is loaded.
extern TKMFIOManager* kmfManager;
int InitialiseLibrary();
int FinaliseLibrary();

#endif
