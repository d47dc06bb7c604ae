// Arbitrary bytes as the user document of the preset-mode store, for a
// camera type given as text: parse and validation against the project's DTD,
// the modes, the counts and lists, the values in every form, then a user
// mode added and the user file written, which must parse again. The markup
// of the documents comes from a dictionary, so that inputs reach internal
// subsets and entities, character references and the texts of the values.
#include <libxml/parser.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "KelvoClock.h"
#include "KelvoFuzzFiles.h"
#include "KelvoPaths.h"
#include "ModalisXML.h"

namespace {

constexpr const char* kType = "FalcorKV512";
constexpr const char* kUser = "user.xml";

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The preset folder and the working folder of this process, made once.
bool Prepare() {
  const std::string dir = KelvoFuzz::ScratchDir("preset_store_fuzz");
  for (const char* name : {"modalis.dtd", "presetmodes.xml"}) {
    const std::string text = Read(std::string(PRESET_DATA_DIR "/") + name);
    if (!KelvoFuzz::WriteInput(dir + name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))
      return false;
  }
  KelvoUtility::SetPathOverride(KelvoUtility::KelvoPath::PresetModeDir, dir);
  KelvoUtility::SetManualTime(true);
  return ::chdir(dir.c_str()) == 0;
}

// Every name of a list, without its comma.
std::vector<std::string> Split(const char* list) {
  std::vector<std::string> names;
  std::string name;
  for (const char* p = list; *p != '\0'; ++p) {
    if (*p == ',') {
      names.push_back(name);
      name.clear();
    } else {
      name += *p;
    }
  }
  return names;
}

}  // namespace

// The dictionary, unless the command line names one.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i)
    if (std::strncmp((*argv)[i], "-dict=", 6) == 0) return 0;
  static std::vector<char*> arguments;
  static char dictionary[] = "-dict=" PRESET_FUZZ_DICT;
  arguments.assign(*argv, *argv + *argc);
  arguments.push_back(dictionary);
  arguments.push_back(nullptr);
  *argc = static_cast<int>(arguments.size()) - 1;
  *argv = arguments.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = Prepare();
  if (!ready) std::abort();
  std::remove((std::string(kUser) + ".unreadable").c_str());
  if (!KelvoFuzz::WriteInput(kUser, data, size)) return 0;

  MDXML& store = MDXML::Instance();
  store.PopulateForCameraType(kType, kUser, 8);
  std::vector<char> list(MDXML::kListBytes, '\0');
  for (int kind : {MDXML::kPreset, MDXML::kUser}) {
    unsigned int count = 0;
    store.GetNumberOfModes(&count, kind);
    list.assign(list.size(), '\0');
    store.GetModeNames(list.data(), kind);
    for (const std::string& mode : Split(list.data())) {
      std::vector<char> params(MDXML::kListBytes, '\0');
      store.GetNumberOfAcqParams(mode.c_str(), &count, kind);
      store.GetModeAcqParams(mode.c_str(), params.data(), kind);
      for (const std::string& param : Split(params.data())) {
        int i = 0;
        float f = 0.0f;
        unsigned int u = 0;
        char text[MDXML::kMaxAcqParamLength] = {};
        store.GetValue(mode.c_str(), param.c_str(), &i);
        store.GetValue(mode.c_str(), param.c_str(), &f);
        store.GetValue(mode.c_str(), param.c_str(), &u);
        store.GetValue(mode.c_str(), param.c_str(), text, sizeof text);
      }
    }
  }
  // The input's first bytes as a description: whatever it holds, the
  // written file reads back.
  const std::string description(reinterpret_cast<const char*>(data), size < 40 ? size : 40);
  if (store.AddMode("fuzzed mode", 11, "a description", 13) == STATUS_SUCCESS)
    store.SetValue("fuzzed mode", "mode_description", description.c_str());
  if (store.WriteToFile(kUser, 8) == STATUS_SUCCESS) {
    xmlDoc* written = xmlReadFile(kUser, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (written == nullptr) std::abort();
    xmlFreeDoc(written);
    store.PopulateForCameraType(kType, kUser, 8);
  }
  return 0;
}
