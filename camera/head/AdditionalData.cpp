/*
 * Stores and finds variable-length fields on a device by walking a chain of headers. Construction
 * checks the version and loads the headers into m_headers. After that, addresses come from adding
 * up the cached sizes, so the cache must match the device, and a change made to the device by
 * other means would misplace later reads and writes. New fields are appended at the end of the
 * chain.
 */
#include "AdditionalData.h"

#include <cstring>

#include "KelvoException.h"

namespace {

// Shifting the bytes out makes the stored order independent of the host: 0x0102 in two bytes
// becomes 02 01.
void PutLittleEndian(unsigned char* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

uint32_t GetLittleEndian(const unsigned char* at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

}  // namespace

TAdditionalData::TAdditionalData(IAdditionalDataDevice* device) : mp_device(device) {
  // The null test must come first, since both later checks call the device.
  if (device == nullptr) throw TKelvoException("TAdditionalData parameter (AdditionalDataDevice) is invalid", 100);
  if (!IsValidVersionInfo()) throw TKelvoException("TAdditionalData invalid version information", 5);
  if (GetAllAvailableFieldHeaders() != 0)
    throw TKelvoException("TAdditionalData failed to get field header information", 5);
}

bool TAdditionalData::IsValidVersionInfo() {
  IAdditionalDataDevice::VersionInfo info;
  return mp_device->GetVersionInfo(info) == 0 && info.major == 1 && info.minor == 1;
}

// Rebuilds the cache from address 0 and returns 3 when a read fails. Each pass moves on by at
// least the header size, so the capacity check or an end mark stops the loop.
unsigned int TAdditionalData::GetAllAvailableFieldHeaders() {
  m_headers.clear();
  const uint64_t capacity = mp_device->GetFieldCapacity();
  uint64_t address = 0;
  TAdditionalDataArray header(kHeaderBytes);
  while (true) {
    // The 64-bit address is tested before the cast, so it cannot wrap back to the start of the
    // bank.
    if (address > UINT32_MAX || mp_device->Read(static_cast<uint32_t>(address), header) != 0) return 3;
    const unsigned char* bytes = header.GetStartAddress();
    const FieldHeader field{static_cast<uint16_t>(GetLittleEndian(bytes, 2)),
                            static_cast<uint16_t>(GetLittleEndian(bytes + 2, 2)), GetLittleEndian(bytes + 4, 4)};
    if (field.type == FieldEnd) return 0;
    // A size the bank cannot hold is not a field: the list ends before it,
    // so no later step sizes anything from it.
    if (address + kHeaderBytes + field.size > capacity) return 0;
    m_headers.push_back(field);
    address += kHeaderBytes + field.size;
  }
}

// This is where the end mark sits: fields of 100 and 20 bytes give 108 + 28 = 136.
uint32_t TAdditionalData::GetNewFieldStart() const {
  uint64_t start = 0;
  for (const FieldHeader& field : m_headers) start += field.size + kHeaderBytes;
  return static_cast<uint32_t>(start);
}

// Skips the field's own header as well: after a 100-byte field, the data of index 1 starts at 116.
// The index must already be checked against Count().
uint32_t TAdditionalData::GetFieldDataStart(unsigned short index) const {
  uint64_t start = kHeaderBytes;
  for (unsigned short i = 0; i < index; ++i) start += m_headers[i].size + kHeaderBytes;
  return static_cast<uint32_t>(start);
}

unsigned int TAdditionalData::WriteEndMark(uint32_t address) {
  TAdditionalDataArray mark(2);
  // Two zero bytes cover just the type part of a header, which is enough to end the list.
  std::memset(mark.GetStartAddress(), 0, 2);
  return mp_device->Write(address, mark);
}

unsigned int TAdditionalData::Initialise() {
  // The cache is emptied before the device is touched, so Count() is 0 even if a write below
  // fails. Old field data is not erased, only cut off by the mark at 0.
  m_headers.clear();
  if (mp_device->SetVersionInfo({1, 1}) != 0) return 1;
  return WriteEndMark(0) == 0 ? 0 : 1;
}

unsigned int TAdditionalData::WriteFieldData(FieldType type, unsigned short identifier, TAdditionalDataArray& data) {
  const uint32_t size = data.Size();
  if (size == 0) return 6;
  if (type != FieldPatternFile) return 4;
  const uint64_t start = GetNewFieldStart();
  const uint64_t end = start + kHeaderBytes + size;
  if (end > UINT32_MAX) return 1;
  TAdditionalDataArray header(kHeaderBytes);
  PutLittleEndian(header.GetStartAddress(), type, 2);
  PutLittleEndian(header.GetStartAddress() + 2, identifier, 2);
  PutLittleEndian(header.GetStartAddress() + 4, size, 4);
  // End mark first, header last: a write cut short leaves the old list
  // readable.
  if (WriteEndMark(static_cast<uint32_t>(end)) != 0) return 1;
  if (mp_device->Write(static_cast<uint32_t>(start + kHeaderBytes), data) != 0) return 1;
  if (mp_device->Write(static_cast<uint32_t>(start), header) != 0) return 1;
  // Cached only after all three writes succeed, so a failed write leaves the count and the next
  // start address unchanged.
  m_headers.push_back({type, identifier, size});
  return 0;
}

unsigned int TAdditionalData::ReadFieldData(unsigned short index, TAdditionalDataArray& data, unsigned int offset,
                                            unsigned int length) {
  if (index >= Count()) return 5;
  const uint32_t fieldSize = m_headers[index].size;
  if (length > fieldSize || offset > fieldSize) return 6;
  // A length of 0 means the rest of the field: offset 30 in 100 bytes reads 70.
  const uint32_t count = length != 0 ? length : fieldSize - offset;
  // Each value may fit alone while the sum does not: offset 60 with length 50 reaches 110 in a
  // 100-byte field and returns 6.
  if (static_cast<uint64_t>(offset) + count > fieldSize) return 6;
  // The array's size is the only length handed to the device, so it must be set before the read.
  data.SetSize(count);
  return mp_device->Read(GetFieldDataStart(index) + offset, data) == 0 ? 0 : 1;
}

unsigned int TAdditionalData::GetFieldTypeInfo(unsigned short index, unsigned short& type,
                                               unsigned short& identifier) {
  // On a bad index both outputs keep their old values.
  if (index >= Count()) return 5;
  type = m_headers[index].type;
  identifier = m_headers[index].identifier;
  return 0;
}
