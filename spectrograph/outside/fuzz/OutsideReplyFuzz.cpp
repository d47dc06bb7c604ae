// Arbitrary bytes from a unit: through the reply reader and the exchanges
// (as a raw byte stream), and through the answer parsers of the unit object
// (as the answer to SYSTEMINFO, GRATINGS, PERIPHERAL and EEPROMINFO), and
// through the parameter texts of the configuration record.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "GratingCountRecord.h"
#include "KelvoClock.h"
#include "KelvoPexarHaldenEeprom.h"
#include "PexarTolvane.h"
#include "ScriptedTransport.h"
#include "TolvaneBusDevice.h"
#include "TolvaneUnitModel.h"

namespace {

void ReplyStream(const std::string& bytes) {
  TPexarTolvaneCom com(nullptr);
  auto owned = std::make_unique<TScriptedTransport>();
  TScriptedTransport* transport = owned.get();
  com.AttachTransport(std::move(owned));
  transport->Feed(bytes);
  std::string reply;
  char raw[24];
  // Each exchange consumes at least one byte or ends on the empty stream.
  while (!transport->input.empty()) {
    com.Query("POSITION", "", reply);
    com.Basic("X", raw, sizeof raw);
    com.Command("GRATINGHOME");
  }
}

// The model frames an answer as one line, so it carries no CR of its own.
std::string OneLine(const std::string& bytes) {
  std::string answer;
  for (char c : bytes)
    if (c != '\r') answer.push_back(c);
  return answer;
}

// A unit of the text-layout type on the bus.
struct BusUnit {
  TTolvaneUnitModel unit{"VR120i"};
  TTolvaneBusDevice bus{&unit};
  TPexarTolvane tolvane{&bus};
};

void Answers(const std::string& bytes) {
  const std::string answer = OneLine(bytes);
  BusUnit b;
  TTolvaneUnitModel& unit = b.unit;
  TPexarTolvane& tolvane = b.tolvane;
  if (tolvane.Open(0) != 0) return;
  tolvane.SetEepromModel(std::make_unique<GratingCountRecord>(3));
  unit.systemInfo = answer;
  unit.gratings = answer;
  unit.peripherals = answer;
  unit.eepromInfo = answer;
  char f[5][TPexarTolvane::kInfoFieldSize];
  tolvane.GetSystemInfoEx(f[0], f[1], f[2], f[3], f[4]);
  float lines[3];
  char blazeStorage[3][12];
  char* blazes[3] = {blazeStorage[0], blazeStorage[1], blazeStorage[2]};
  tolvane.GetGratings(lines, blazes, sizeof blazeStorage[0]);
  tolvane.GetInputSlitCount();
  int first[3], third[3];
  float second[3];
  tolvane.GetEepromInfo(first, second, third);
  tolvane.GetSystemType();
}

void RecordTexts(const std::string& bytes) {
  const std::string answer = OneLine(bytes);
  BusUnit b;
  TTolvaneUnitModel& unit = b.unit;
  TPexarTolvane& tolvane = b.tolvane;
  if (tolvane.Open(0) != 0) return;
  // A text, a float and an int parameter (a whole Read is a hundred
  // exchanges, too slow to fuzz), and the grating list.
  unit.configData = {{1, answer}, {6, answer}, {19, answer}};
  unit.gratings = answer;
  auto* record = dynamic_cast<TKelvoPexarHaldenEeprom*>(tolvane.EepromModel());
  if (record == nullptr) return;
  std::string text;
  float number = 0;
  int integer = 0;
  record->GetString(1, text);
  record->GetValue(6, number);
  record->GetValue(19, integer);
  tolvane.GetActiveTurretNoOfGratings();
  for (int g = -1; g <= 4; ++g) {
    tolvane.GetActiveTurretGratingLines(g);
    tolvane.GetActiveTurretGratingBlaze(g);
    tolvane.GetActiveTurretGratingStart(g);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static KelvoUtility::TManualTimeScope manual;  // pauses cost no real time
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: Answers(bytes); break;
    case 1: ReplyStream(bytes); break;
    default: RecordTexts(bytes); break;
  }
  return 0;
}
