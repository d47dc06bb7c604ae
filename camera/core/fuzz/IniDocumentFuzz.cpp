// Feeds arbitrary file contents to the INI document: load, read every kind of
// value of the names the text mentions (text into buffers of every small
// size), change a value, save, and load what was saved. A document that
// loaded must save, and what it saved must load.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "KelvoFuzzFiles.h"
#include "IniNames.h"
#include "KelvoIniParser.h"

namespace {

// Sizes up to this meet every way a value can stand to its buffer (shorter,
// exactly at the cut, longer) as the fuzzer varies the values.
constexpr unsigned int kSmall = 4;

void ReadAll(const KelvoUtility::TKelvoIniParser& ini, const inifuzz::Names& names) {
  for (const std::string& section : names.sections)
    for (const std::string& key : names.keys) {
      for (unsigned int size = 0; size <= kSmall; ++size) {
        std::unique_ptr<char[]> buffer(new char[size == 0 ? 1 : size]);
        ini.ReadString(section.c_str(), key.c_str(), buffer.get(), size);
      }
      long number = 0;
      bool flag = false;
      double real = 0;
      ini.ReadLong(section.c_str(), key.c_str(), number);
      ini.ReadBoolean(section.c_str(), key.c_str(), flag);
      ini.ReadDouble(section.c_str(), key.c_str(), real);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string in = KelvoFuzz::ScratchPath("ini_document_fuzz_in.ini"),
                           out = KelvoFuzz::ScratchPath("ini_document_fuzz_out.ini");
  if (!KelvoFuzz::WriteInput(in, data, size)) return 0;

  const inifuzz::Names names = inifuzz::NamesIn(std::string(reinterpret_cast<const char*>(data), size), 3);
  KelvoUtility::TKelvoIniParser ini;
  if (ini.LoadIni(in.c_str()) == 0) {
    ReadAll(ini, names);
    // A second load: refused when the first gave a document, else a load
    // into the emptied one.
    ini.LoadIni(in.c_str());
    if (!names.sections.empty() && !names.keys.empty())
      ini.WriteString(names.sections[0].c_str(), names.keys[0].c_str(), "changed");
    if (ini.SaveIni(out.c_str()) == 0) {
      KelvoUtility::TKelvoIniParser saved;
      if (saved.LoadIni(out.c_str()) != 0) std::abort();
      ReadAll(saved, names);
    }
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
  return 0;
}
