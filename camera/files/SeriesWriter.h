// What every writer of image files shares, the exporters that write a whole
// series at once and the spoolers that write it image by image while it is
// acquired: the names of the files of a series, the split of a series into
// files of n images, one output file with the first failure kept until it is
// closed, and the first image of a series that could not be written.
#ifndef KELVO_EXPORT_SERIESWRITER_H
#define KELVO_EXPORT_SERIESWRITER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace SeriesWriter {

// The names of the files of a series: stem and extension make the first
// file's name; a series that does not fit into one file goes on in
// stem_X<n>.ext; a series of one file per image may number them instead as
// stem_<number in a fixed number of digits>.ext.
class TFileNames {
 public:
  TFileNames(std::string stem, std::string extension) : mStem(std::move(stem)), mExtension(std::move(extension)) {}

  const std::string& Stem() const { return mStem; }
  std::string First() const { return mStem + mExtension; }
  std::string Further(unsigned long long number) const;
  // File index (from 0) of a series split into files: the first file, then
  // the further ones from number 2.
  std::string OfFile(unsigned long long index) const { return index == 0 ? First() : Further(index + 1); }
  std::string Numbered(unsigned long long number, int digits) const;

  // The path without the extension of its file name (a dot in a folder name
  // starts none).
  static std::string StemOf(const std::string& path);
  // The path without a trailing extension that is one of those given, in any
  // case; unchanged when it has none of them.
  static std::string StemOf(const std::string& path, std::initializer_list<const char*> extensions);

 private:
  std::string mStem;
  std::string mExtension;
};

// A series split into files of n images each (n at least 1).
class TSplit {
 public:
  explicit TSplit(unsigned long long imagesPerFile = 1) : mImagesPerFile(imagesPerFile != 0 ? imagesPerFile : 1) {}
  unsigned long long ImagesPerFile() const { return mImagesPerFile; }
  unsigned long long FileOf(unsigned long long image) const { return image / mImagesPerFile; }
  unsigned long long FirstOf(unsigned long long file) const { return file * mImagesPerFile; }
  // The image's place within its file.
  unsigned long long PlaceOf(unsigned long long image) const { return image % mImagesPerFile; }
  bool IsLastOfFile(unsigned long long image) const { return (image + 1) % mImagesPerFile == 0; }

 private:
  unsigned long long mImagesPerFile;
};

// The first image since the last clear that could not be written.
class TFirstFailure {
 public:
  void Note(unsigned int image) {
    if (!mFailed) mImage = image;
    mFailed = true;
  }
  void Clear() {
    mFailed = false;
    mImage = 0;
  }
  bool Get(unsigned int& image) const {
    image = mImage;
    return mFailed;
  }

 private:
  bool mFailed = false;
  unsigned int mImage = 0;
};

// Whether what is at the name itself (a link not followed) is a FIFO, a
// socket or a device: nothing a save may write its file to.
bool IsSpecialFile(const std::string& name);

// One output file: created (or truncated) by Open, written in order or at
// chosen offsets, and closed by Close, which answers whether everything since
// Open reached the file. A FIFO or socket at the name is not opened. Once a write fails the file is failed until it is
// opened again; later writes are not attempted.
class TOutputFile {
 public:
  TOutputFile() = default;
  ~TOutputFile() { Close(); }
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  // What Open does with a file that exists: empties it, or has the new bytes
  // written over the old where they lie, the old ones past the new end cut
  // off at Close (and all of them when the writing failed). Emptying a file
  // drops its pages, and the file system then allocates the blocks of the
  // new bytes at Close, as its guard for files replaced by truncation: a
  // series of small files written over costs several times its writes.
  // Written over, the file holds exactly the bytes an emptied one would,
  // its end being the furthest that Write and Seek reached: a writer that
  // formats into Handle() or seeks its Stream() from the end empties it.
  enum class TExisting { Empty, WriteOver };

  // Closes a file still open first. bufferBytes other than 0 sets the size of
  // the write buffer. False when the file cannot be created.
  bool Open(const std::string& name, std::size_t bufferBytes = 0, TExisting existing = TExisting::Empty);
  bool IsOpen() const { return mFile != nullptr; }
  bool Failed() const { return mFailed; }
  void Fail() { mFailed = true; }

  bool Write(const void* data, std::size_t bytes);
  bool Seek(std::uint64_t offset);
  bool Flush();
  // False when anything written since Open failed, or the close itself;
  // true without an open file.
  bool Close();

  // The open file, for writers that format text into it; their failures
  // count once Flush or Close sees them.
  std::FILE* Handle() const { return mFile; }
  // The open file as a stream, for records that serialise themselves through
  // std::ostream; what fails there fails the file. Open starts it afresh.
  std::ostream& Stream() { return mStream; }

 private:
  // Passes the stream's requests straight to the file, unbuffered: the file
  // has its own buffer.
  class TStreamBuffer : public std::streambuf {
   public:
    explicit TStreamBuffer(TOutputFile& file) : mOwner(file) {}

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode) override;
    int sync() override { return mOwner.Flush() ? 0 : -1; }

   private:
    TOutputFile& mOwner;
  };

  std::FILE* mFile = nullptr;
  bool mFailed = false;
  // A file written over: where the next byte goes, and the end of the bytes
  // written.
  bool mWriteOver = false;
  std::uint64_t mPosition = 0;
  std::uint64_t mWritten = 0;
  std::vector<char> mFileBuffer;
  TStreamBuffer mStreamBuffer{*this};
  std::ostream mStream{&mStreamBuffer};
};

}  // namespace SeriesWriter

#endif
