#include <cstring>

#include "AdditionalDataInterfaces.h"

TAdditionalDataArray::TAdditionalDataArray(const void* data, uint32_t size) : m_bytes(size) {
  if (size > 0) std::memcpy(m_bytes.data(), data, size);
}

void TAdditionalDataArray::SetSize(uint32_t size) {
  // The bytes a caller may rely on are those of an unchanged size; keeping
  // the rest costs nothing and lets a block shrink in place.
  m_bytes.resize(size);
}

bool TAdditionalDataArray::operator<(const TAdditionalDataArray& other) const {
  if (m_bytes.size() != other.m_bytes.size()) return m_bytes.size() < other.m_bytes.size();
  return m_bytes < other.m_bytes;
}
