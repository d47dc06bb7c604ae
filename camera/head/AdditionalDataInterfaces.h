// The layers of the head data store, each behind an interface so that the
// layer above does not know what lies below: a device (the bank of EEPROM
// chips seen as one byte range), a store of typed fields on it, and a store
// of named pattern files kept as fields. Every operation answers 0 on
// success; the codes of each layer are listed with it.
#ifndef KELVO_HEAD_ADDITIONALDATAINTERFACES_H
#define KELVO_HEAD_ADDITIONALDATAINTERFACES_H

#include <cstdint>
#include <vector>

// An owned byte block. File names, field data and file contents all travel
// as this type.
class TAdditionalDataArray {
 public:
  TAdditionalDataArray() = default;
  explicit TAdditionalDataArray(uint32_t size) { SetSize(size); }
  TAdditionalDataArray(const void* data, uint32_t size);

  // Keeps the bytes when the size does not change; after a change only the
  // first min(old, new) bytes are kept, the rest are zero.
  void SetSize(uint32_t size);
  uint32_t Size() const { return static_cast<uint32_t>(m_bytes.size()); }
  unsigned char* GetStartAddress() { return m_bytes.data(); }
  const unsigned char* GetStartAddress() const { return m_bytes.data(); }

  // The shorter block first; blocks of equal size by their bytes.
  bool operator<(const TAdditionalDataArray& other) const;
  bool operator==(const TAdditionalDataArray& other) const { return m_bytes == other.m_bytes; }

 private:
  std::vector<unsigned char> m_bytes;
};

// Device codes: 1 an I2C transfer or the protection switch failed; 2 the
// range runs past the capacity; 3 empty array. Addresses are field
// addresses: they count from the end of the four-byte version record.
class IAdditionalDataDevice {
 public:
  struct VersionInfo {
    uint16_t major = 0;
    uint16_t minor = 0;
  };
  virtual unsigned int GetVersionInfo(VersionInfo& info) = 0;
  virtual unsigned int SetVersionInfo(VersionInfo info) = 0;
  // Fills as many bytes as the array holds.
  virtual unsigned int Read(unsigned int address, TAdditionalDataArray& data) = 0;
  virtual unsigned int Write(unsigned int address, TAdditionalDataArray& data) = 0;
  // Bytes of the field area.
  virtual uint32_t GetFieldCapacity() const = 0;

 protected:
  ~IAdditionalDataDevice() = default;
};

// Field store codes: 1 a device operation failed; 3 the header scan failed
// (construction only); 4 field type not 1; 5 index not below Count(); 6
// write: empty data, read: range outside the field.
class IAdditionalData {
 public:
  enum FieldType : uint16_t { FieldEnd = 0, FieldPatternFile = 1 };
  virtual unsigned int Initialise() = 0;
  virtual unsigned short Count() = 0;
  virtual unsigned int WriteFieldData(FieldType type, unsigned short identifier, TAdditionalDataArray& data) = 0;
  // length 0 reads from offset to the field's end.
  virtual unsigned int ReadFieldData(unsigned short index, TAdditionalDataArray& data, unsigned int offset,
                                     unsigned int length) = 0;
  virtual unsigned int GetFieldTypeInfo(unsigned short index, unsigned short& type, unsigned short& identifier) = 0;

 protected:
  ~IAdditionalData() = default;
};

// Pattern-file store codes: 1 the field store failed, or compression or
// expansion failed; 2 name empty or longer than 32 bytes; 3 empty file
// content; 4 no file of that name.
class IAdditionalDataPatternFile {
 public:
  static constexpr uint32_t kNameLength = 32;
  virtual ~IAdditionalDataPatternFile() = default;
  virtual unsigned int WritePatternFile(TAdditionalDataArray& name, TAdditionalDataArray& data) = 0;
  virtual unsigned int ReadPatternFile(TAdditionalDataArray& name, TAdditionalDataArray& data) = 0;
  // Appends the 32-byte, zero-padded names in storage order.
  virtual unsigned int GetAllPatternFilenames(std::vector<TAdditionalDataArray>& names) = 0;
};

#endif
