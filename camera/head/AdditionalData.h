// The field store of the head data store: typed, variable-length fields
// back to back on the device, each an eight-byte header {type, identifier,
// size} and its data; the list ends at a header whose type is 0. The headers
// are read once at construction and then kept in step with the store's own
// writes, so locating a field costs no reads.
#ifndef KELVO_HEAD_ADDITIONALDATA_H
#define KELVO_HEAD_ADDITIONALDATA_H

#include <vector>

#include "AdditionalDataInterfaces.h"

class TAdditionalData final : public IAdditionalData {
 public:
  struct FieldHeader {
    uint16_t type;
    uint16_t identifier;
    uint32_t size;
  };
  static constexpr uint32_t kHeaderBytes = 8;

  // The device is not owned. Throws TKelvoException: code 100 for a null
  // device, 5 when the version record is not {1, 1} or the headers cannot
  // be read.
  explicit TAdditionalData(IAdditionalDataDevice* device);

  unsigned int Initialise() override;
  unsigned short Count() override { return static_cast<unsigned short>(m_headers.size()); }
  unsigned int WriteFieldData(FieldType type, unsigned short identifier, TAdditionalDataArray& data) override;
  unsigned int ReadFieldData(unsigned short index, TAdditionalDataArray& data, unsigned int offset,
                             unsigned int length) override;
  unsigned int GetFieldTypeInfo(unsigned short index, unsigned short& type, unsigned short& identifier) override;

 private:
  bool IsValidVersionInfo();
  unsigned int GetAllAvailableFieldHeaders();
  uint32_t GetNewFieldStart() const;
  uint32_t GetFieldDataStart(unsigned short index) const;
  unsigned int WriteEndMark(uint32_t address);

  IAdditionalDataDevice* mp_device;
  std::vector<FieldHeader> m_headers;
};

#endif
