/*
 * Keeps pattern files as fields of a field store and adds layers that can be stacked on top. The
 * base store puts the padded name in front of the content and finds a file by scanning the fields
 * from index 0. The decorators forward what they do not override: the cache answers known names
 * from its map, while the compressing layer converts content on its way down and back up. The
 * stacking order matters, because the cache keeps content in the form its own caller sees; placed
 * above compression, a hit needs no expansion.
 */
#include "AdditionalDataPatternFile.h"

#include <zlib.h>

#include <cstring>
#include <utility>

#include "KelvoException.h"

TAdditionalDataPatternFile::TAdditionalDataPatternFile(IAdditionalData* fields) : mp_fields(fields) {
  if (fields == nullptr) throw TKelvoException("TAdditionalDataPatternFile parameter (AdditionalData) is invalid", 100);
}

// Only the length is judged, not the bytes. GetFullPatternFilename depends on this check, since it
// copies the whole name into a 32-byte block.
bool TAdditionalDataPatternFile::ValidatePatternFilename(const TAdditionalDataArray& name) {
  return name.Size() != 0 && name.Size() <= kNameLength;
}

// "ab" becomes those two bytes and 30 zeros, so names that differ only in trailing zero bytes
// become the same stored name.
TAdditionalDataArray TAdditionalDataPatternFile::GetFullPatternFilename(const TAdditionalDataArray& name) {
  TAdditionalDataArray full(kNameLength);
  std::memset(full.GetStartAddress(), 0, kNameLength);
  std::memcpy(full.GetStartAddress(), name.GetStartAddress(), name.Size());
  return full;
}

unsigned int TAdditionalDataPatternFile::WritePatternFile(TAdditionalDataArray& name, TAdditionalDataArray& data) {
  if (!ValidatePatternFilename(name)) return 2;
  if (data.Size() == 0) return 3;
  // Keeps the 32-bit sum on the next line from wrapping into a block too small for the copies.
  if (data.Size() > UINT32_MAX - kNameLength) return 1;
  TAdditionalDataArray field(kNameLength + data.Size());
  const TAdditionalDataArray full = GetFullPatternFilename(name);
  std::memcpy(field.GetStartAddress(), full.GetStartAddress(), kNameLength);
  std::memcpy(field.GetStartAddress() + kNameLength, data.GetStartAddress(), data.Size());
  // The field store's codes have other meanings at this level, so any failure there is folded into
  // 1.
  return mp_fields->WriteFieldData(IAdditionalData::FieldPatternFile, 1, field) == 0 ? 0 : 1;
}

unsigned int TAdditionalDataPatternFile::ReadFieldName(unsigned short index, TAdditionalDataArray& name) {
  unsigned short type = 0, identifier = 0;
  if (mp_fields->GetFieldTypeInfo(index, type, identifier) != 0) return 1;
  // Another kind of field is no error: the empty name lets both scans pass over it and go on,
  // whereas a failing field store ends them.
  if (type != IAdditionalData::FieldPatternFile || identifier != 1) {
    name.SetSize(0);
    return 0;
  }
  return mp_fields->ReadFieldData(index, name, 0, kNameLength) == 0 ? 0 : 1;
}

unsigned int TAdditionalDataPatternFile::ReadPatternFile(TAdditionalDataArray& name, TAdditionalDataArray& data) {
  if (!ValidatePatternFilename(name)) return 2;
  const TAdditionalDataArray full = GetFullPatternFilename(name);
  const unsigned short count = mp_fields->Count();
  for (unsigned short i = 0; i < count; ++i) {
    TAdditionalDataArray stored;
    if (ReadFieldName(i, stored) != 0) return 1;
    // The padded name has 32 bytes, so the empty name of another kind of field cannot match.
    // Reading from offset 32 with length 0 takes everything behind the name, which is the content.
    if (stored == full) return mp_fields->ReadFieldData(i, data, kNameLength, 0) == 0 ? 0 : 1;
  }
  return 4;
}

unsigned int TAdditionalDataPatternFile::GetAllPatternFilenames(std::vector<TAdditionalDataArray>& names) {
  const unsigned short count = mp_fields->Count();
  for (unsigned short i = 0; i < count; ++i) {
    TAdditionalDataArray name;
    if (ReadFieldName(i, name) != 0) return 1;
    // A name stored twice is listed twice. If a later field fails, the names appended so far stay
    // in the caller's list.
    if (name.Size() != 0) names.push_back(name);
  }
  return 0;
}

unsigned int TAdditionalDataPatternFileDecorator::WritePatternFile(TAdditionalDataArray& name,
                                                                   TAdditionalDataArray& data) {
  return mp_wrapped->WritePatternFile(name, data);
}

unsigned int TAdditionalDataPatternFileDecorator::ReadPatternFile(TAdditionalDataArray& name,
                                                                  TAdditionalDataArray& data) {
  return mp_wrapped->ReadPatternFile(name, data);
}

unsigned int TAdditionalDataPatternFileDecorator::GetAllPatternFilenames(std::vector<TAdditionalDataArray>& names) {
  return mp_wrapped->GetAllPatternFilenames(names);
}

unsigned int TAdditionalDataPatternFileCache::WritePatternFile(TAdditionalDataArray& name,
                                                               TAdditionalDataArray& data) {
  const unsigned int result = mp_wrapped->WritePatternFile(name, data);
  // Entered only after the store beneath accepted the file; a failed write leaves an earlier entry
  // as it was.
  if (result == 0) m_files[name] = data;
  return result;
}

unsigned int TAdditionalDataPatternFileCache::ReadPatternFile(TAdditionalDataArray& name,
                                                              TAdditionalDataArray& data) {
  auto it = m_files.find(name);
  if (it != m_files.end()) {
    data = it->second;
    return 0;
  }
  const unsigned int result = mp_wrapped->ReadPatternFile(name, data);
  // Failures are not remembered, so a name that was missing is looked up below again next time.
  if (result == 0) m_files[name] = data;
  return result;
}

unsigned int TAdditionalDataPatternFileCompress::Compress(const TAdditionalDataArray& data,
                                                          TAdditionalDataArray& record) {
  record.SetSize(0);
  const uLong size = data.Size();
  // The worst-case size for this input, so zlib cannot run out of room. It is checked against the
  // 32-bit block size before the header is added.
  const uLong bound = compressBound(size);
  if (bound > UINT32_MAX - kHeaderBytes) return 1;
  // The stream goes straight behind the header, and the block is cut to it.
  record.SetSize(static_cast<uint32_t>(bound + kHeaderBytes));
  unsigned char* out = record.GetStartAddress();
  uLongf compressedLength = bound;
  if (compress(out + kHeaderBytes, &compressedLength, data.GetStartAddress(), size) != Z_OK) {
    record.SetSize(0);
    return 1;
  }
  out[0] = kMagic & 0xFF;
  out[1] = kMagic >> 8;
  out[2] = kRecordVersion & 0xFF;
  out[3] = kRecordVersion >> 8;
  // Low byte first: a size of 1000 (0x3E8) is stored as E8 03 00 00.
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<unsigned char>((size >> (8 * i)) & 0xFF);
  record.SetSize(static_cast<uint32_t>(compressedLength + kHeaderBytes));
  return 0;
}

unsigned int TAdditionalDataPatternFileCompress::Expand(const TAdditionalDataArray& record,
                                                        TAdditionalDataArray& data) {
  if (record.Size() < kHeaderBytes) return 1;
  const unsigned char* in = record.GetStartAddress();
  if (in[0] + 256u * in[1] != kMagic || in[2] + 256u * in[3] != kRecordVersion) return 1;
  uint32_t size = 0;
  // Rebuilds the size from its highest byte down: E8 03 00 00 gives 0, 0, 3 and then 0x3E8, which
  // is 1000.
  for (int i = 3; i >= 0; --i) size = (size << 8) | in[4 + i];
  if (size > kMaxExpandedSize) return 1;
  // At least one byte is allocated so that zlib gets a real destination pointer even when the
  // header says 0.
  TAdditionalDataArray expanded(size > 0 ? size : 1);
  uLongf length = size;
  if (uncompress(expanded.GetStartAddress(), &length, in + kHeaderBytes, record.Size() - kHeaderBytes) != Z_OK)
    return 1;
  // Catches a stream that ends short of the header's size; one that is longer already fails in
  // uncompress for lack of room.
  if (length != size) return 1;
  expanded.SetSize(size);
  // The caller's array is touched only here, so a refused record leaves its former content in
  // place.
  data = std::move(expanded);
  return 0;
}

unsigned int TAdditionalDataPatternFileCompress::WritePatternFile(TAdditionalDataArray& name,
                                                                  TAdditionalDataArray& data) {
  // Compressed into a block of its own, so the caller's data stays as it was.
  TAdditionalDataArray record;
  if (Compress(data, record) != 0) return 1;
  return mp_wrapped->WritePatternFile(name, record);
}

unsigned int TAdditionalDataPatternFileCompress::ReadPatternFile(TAdditionalDataArray& name,
                                                                 TAdditionalDataArray& data) {
  TAdditionalDataArray record;
  const unsigned int result = mp_wrapped->ReadPatternFile(name, record);
  // Codes from below pass through unchanged, such as 4 for an unknown name, and data is then left
  // alone.
  if (result != 0) return result;
  return Expand(record, data);
}
