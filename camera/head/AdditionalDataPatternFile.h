// Named pattern files in the head data store, and the decorators the
// controller stacks on the store: a cache of what was read or written by
// name, and zlib compression of the file contents.
//
// A file is one field: its name zero-padded to 32 bytes, then its content.
// Writing the same name again appends a new field; reading finds the first
// field of that name in storage order.
#ifndef KELVO_HEAD_ADDITIONALDATAPATTERNFILE_H
#define KELVO_HEAD_ADDITIONALDATAPATTERNFILE_H

#include <map>
#include <vector>

#include "AdditionalDataInterfaces.h"

class TAdditionalDataPatternFile : public IAdditionalDataPatternFile {
 public:
  // The field store is not owned. Throws TKelvoException (code 100) for null.
  explicit TAdditionalDataPatternFile(IAdditionalData* fields);

  unsigned int WritePatternFile(TAdditionalDataArray& name, TAdditionalDataArray& data) override;
  unsigned int ReadPatternFile(TAdditionalDataArray& name, TAdditionalDataArray& data) override;
  unsigned int GetAllPatternFilenames(std::vector<TAdditionalDataArray>& names) override;

 private:
  static bool ValidatePatternFilename(const TAdditionalDataArray& name);
  static TAdditionalDataArray GetFullPatternFilename(const TAdditionalDataArray& name);
  // The 32 name bytes of a pattern-file field; empty for another kind of
  // field. 1 when the field store fails.
  unsigned int ReadFieldName(unsigned short index, TAdditionalDataArray& name);

  IAdditionalData* mp_fields;
};

// Hands every operation to the wrapped store (not owned).
class TAdditionalDataPatternFileDecorator : public IAdditionalDataPatternFile {
 public:
  explicit TAdditionalDataPatternFileDecorator(IAdditionalDataPatternFile* wrapped) : mp_wrapped(wrapped) {}

  unsigned int WritePatternFile(TAdditionalDataArray& name, TAdditionalDataArray& data) override;
  unsigned int ReadPatternFile(TAdditionalDataArray& name, TAdditionalDataArray& data) override;
  unsigned int GetAllPatternFilenames(std::vector<TAdditionalDataArray>& names) override;

 protected:
  IAdditionalDataPatternFile* mp_wrapped;
};

// Serves a name read or written before without asking the store beneath.
// The key is the name exactly, its size included.
class TAdditionalDataPatternFileCache : public TAdditionalDataPatternFileDecorator {
 public:
  using TAdditionalDataPatternFileDecorator::TAdditionalDataPatternFileDecorator;

  unsigned int WritePatternFile(TAdditionalDataArray& name, TAdditionalDataArray& data) override;
  unsigned int ReadPatternFile(TAdditionalDataArray& name, TAdditionalDataArray& data) override;
  // Forgets every entry: the store beneath was emptied or replaced.
  void Clear() { m_files.clear(); }

 private:
  std::map<TAdditionalDataArray, TAdditionalDataArray> m_files;
};

// Stores each file as a compressed record: {0x5A4C, 1, uncompressed size}
// (little-endian 16, 16 and 32 bits) and the zlib stream of the content.
class TAdditionalDataPatternFileCompress : public TAdditionalDataPatternFileDecorator {
 public:
  static constexpr uint32_t kHeaderBytes = 8;
  static constexpr uint16_t kMagic = 0x5A4C;
  static constexpr uint16_t kRecordVersion = 1;
  // Records that claim more are refused before anything is allocated.
  static constexpr uint32_t kMaxExpandedSize = 16u << 20;

  using TAdditionalDataPatternFileDecorator::TAdditionalDataPatternFileDecorator;

  unsigned int WritePatternFile(TAdditionalDataArray& name, TAdditionalDataArray& data) override;
  unsigned int ReadPatternFile(TAdditionalDataArray& name, TAdditionalDataArray& data) override;

  // 0, or 1 when zlib fails.
  static unsigned int Compress(const TAdditionalDataArray& data, TAdditionalDataArray& record);
  // 0, or 1 for a short record, a bad header, a size above the limit, a
  // damaged stream or a length other than the header's.
  static unsigned int Expand(const TAdditionalDataArray& record, TAdditionalDataArray& data);
};

#endif
