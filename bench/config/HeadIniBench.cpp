// Full read of the head EEPROM's INI copy at the newest structure version:
// more than 2,000 keys, each read through its own open and scan of the file
// (the private-profile rule that an edit is seen by the next call), against
// one whole-file read of the same file. The goal is well under a second for
// a copy of about 100 KB.
//
// head_ini_full_read_latency: one EEStruct::ReadFromFile of the copy.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AcqData.h"
#include "EEStruct.h"
#include "KelvoBench.h"

namespace {

std::string WorkDir() {
  const char* dir = std::getenv("KELVO_BENCH_DIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// The numeric tables get distinct values of several digits, so that no key
// is written in a shorter form than a real head's copy has.
template <typename T>
void Fill(T& value, unsigned& seed) {
  value = static_cast<T>(10 + seed++ % 110);
}
template <typename T, std::size_t N>
void Fill(T (&table)[N], unsigned& seed) {
  for (auto& element : table) Fill(element, seed);
}

int KeyCount(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return 0;
  int keys = 0;
  char line[4096];
  while (std::fgets(line, sizeof line, f) != nullptr) keys += std::strchr(line, '=') != nullptr ? 1 : 0;
  std::fclose(f);
  return keys;
}

long FileSize(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return -1;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fclose(f);
  return size;
}

}  // namespace

int main() {
  const int product = 22;  // a head that carries every later section
  const std::string path = WorkDir() + "/bench_head_v42_" + std::to_string(::getpid()) + ".ini";
  std::remove(path.c_str());
  {
    EEStruct e;
    unsigned seed = 0;
    Fill(e.EMCOEFF, seed), Fill(e.COMPNORMAL, seed), Fill(e.COMPMIN, seed), Fill(e.COMPMAX, seed);
    Fill(e.COMPRANGE, seed), Fill(e.HROFFSET, seed), Fill(e.HRRANGE, seed), Fill(e.NORMAL_ADC2, seed);
    Fill(e.MIN_ADC2, seed), Fill(e.MAX_ADC2, seed), Fill(e.RANGE_ADC2, seed), Fill(e.HROFFSET_ADC2, seed);
    Fill(e.VGA, seed), Fill(e.PXGA, seed), Fill(e.CLAMP, seed), Fill(e.POTS_VOLTAGES, seed);
    Fill(e.SPEED_PREAMP_STATE, seed), Fill(e.BREVAN_VOLTAGES, seed), Fill(e.XCDS_CONTROL, seed);
    Fill(e.XCDS_SAMPLES, seed), Fill(e.XDIGITAL_PAG_DIVIDER, seed), Fill(e.XDIGITAL_PAG_OFFSET, seed);
    Fill(e.XDIG_BIN_PAG_OFFSET, seed), Fill(e.DYNAMIC_CDS_OFFSET_MIN, seed), Fill(e.DYNAMIC_CDS_OFFSET_MAX, seed);
    Fill(e.DYNAMIC_CDS_OFFSET_RANGE, seed), Fill(e.DEFECT_CORRECTION, seed), Fill(e.ANALOGUE_PREAMP_SETTINGS, seed);
    Fill(e.TIMING_CHIP_REGISTERS, seed), Fill(e.TIMING_CHIP_SHORTEN, seed), Fill(e.R2HV_CONFIG, seed);
    Fill(e.PREH_CLOCK_CONFIG, seed), Fill(e.VCLOCK_CONFIG, seed), Fill(e.HCLOCK_CONFIG, seed);
    e.TIMING_CHIP_ENABLE = e.R2HV_ENABLE = e.PREH_CLOCK_ENABLE = e.CLOCK_CONFIG_ENABLE = 1;
    std::memcpy(e.IDSTRING, "Kelvo", 6);
    std::strcpy(e.HEAD, "HX5");
    std::strcpy(e.SERIALNO, "SN12345");
    e.StructureVersion = 42;
    AcqData acq;
    KelvoBench::Require(e.WriteToFile(&std::string(path)[0], &acq, product) == 0, "writing the INI copy");
  }
  const long size = FileSize(path);
  const int keys = KeyCount(path);
  KelvoBench::Require(size > 0 && keys > 2000, "the INI copy holds no more than 2,000 keys");

  std::vector<char> whole(static_cast<std::size_t>(size) + 1);
  const auto times = KelvoBench::Alternate(
      5,
      [&] {
        EEStruct e;
        std::string p = path;
        KelvoBench::Require(e.ReadFromFile(&p[0], nullptr, product) == 0, "reading the INI copy");
        KelvoBench::Require(e.StructureVersion == 42, "the copy's version was not read");
      },
      [&] {
        std::FILE* f = std::fopen(path.c_str(), "r");
        KelvoBench::Require(f != nullptr, "cannot open " + path);
        const std::size_t got = std::fread(whole.data(), 1, whole.size(), f);
        std::fclose(f);
        KelvoBench::Require(got == static_cast<std::size_t>(size), "fread of the INI copy");
      });
  KelvoBench::ReportLatency("head_ini_full_read_latency", times.first.Median(), times.second.Median());
  std::remove(path.c_str());
  return 0;
}
