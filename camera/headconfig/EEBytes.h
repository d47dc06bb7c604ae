// Little-endian field access on head EEPROM pages.
#ifndef KELVO_HEAD_EEBYTES_H
#define KELVO_HEAD_EEBYTES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace EEBytes {

template <typename T>
void Get(T& out, const uint8_t* at) {
  static_assert(std::is_arithmetic<T>::value, "plain values only");
  uint8_t bytes[sizeof(T)];
  for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = at[i];
  // The chip's order is little-endian, as is every host the library runs on.
  std::memcpy(&out, bytes, sizeof(T));
}

template <typename T>
void Put(uint8_t* at, T value) {
  static_assert(std::is_arithmetic<T>::value, "plain values only");
  std::memcpy(at, &value, sizeof(T));
}

template <typename T, std::size_t N>
void GetArray(T (&out)[N], const uint8_t* at) {
  for (std::size_t i = 0; i < N; ++i) Get(out[i], at + sizeof(T) * i);
}

template <typename T, std::size_t N>
void PutArray(uint8_t* at, const T (&values)[N]) {
  for (std::size_t i = 0; i < N; ++i) Put(at + sizeof(T) * i, values[i]);
}

// A fixed-width text of the chip into a cleared memory field one byte longer.
template <std::size_t N>
void GetText(char (&out)[N], const uint8_t* at, std::size_t width) {
  static_assert(N >= 1, "text field");
  std::memset(out, 0, N);
  std::memcpy(out, at, width < N ? width : N - 1);
}

}  // namespace EEBytes

#endif
