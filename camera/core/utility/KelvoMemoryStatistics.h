// The machine's physical and swap memory, in bytes.
#ifndef KELVO_CORE_KELVOMEMORYSTATISTICS_H
#define KELVO_CORE_KELVOMEMORYSTATISTICS_H

#include <cstdint>

namespace KelvoUtility {

class TKelvoMemoryStatistics {
 public:
  static TKelvoMemoryStatistics& Instance();

  uint64_t GetTotalPhysical() const;
  uint64_t GetAvailablePhysical() const;
  uint64_t GetTotalSwap() const;
  uint64_t GetAvailableSwap() const;
  uint64_t GetTotal() const;
  uint64_t GetAvailable() const;
  // Bytes this process can still obtain at most: the machine's physical
  // memory, and what the address-space and data limits leave of them.
  uint64_t GetProcessLimit() const;

  // Tests only: GetAvailablePhysical answers bytes from now on; a negative
  // value returns to the machine's figure.
  static void SetAvailablePhysicalForTests(int64_t bytes);

 private:
  TKelvoMemoryStatistics() = default;
};

}  // namespace KelvoUtility

#endif
