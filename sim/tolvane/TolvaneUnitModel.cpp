/*
 * Turns a byte stream into CR-ended command lines, answers each from the stored tables and queues
 * the reply until the host fetches it. Bytes enter through Receive, which hands each finished line
 * to HandleLine; that takes the value from Answer and queues the text with Emit, and Send drains
 * the queue. Receive, Send and the log calls take one mutex, and the private helpers run with it
 * held, so a helper must not call a public method that locks. The bus port and the serial peer are
 * two thin ways to the same Receive and Send.
 */
#include "TolvaneUnitModel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr char kCR = 13;
constexpr uint8_t kStatusByte = 0xB1;
constexpr unsigned kBusOk = 20002;
constexpr unsigned kBusFailed = 20013;

std::string UpperUnitText(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

TTolvaneUnitModel::TTolvaneUnitModel(const std::string& model) : eeprom(600, 0) {
  systemInfo = "KELVO," + model + ",SN1,x,V2.7";
  gratings = "Gratings,600,500nm,G1,1200,750nm,G2";
  peripherals = "SI1,SO1,FW,SH";
  eepromInfo = "Info,1,2.5,3,a,4,5.5,6,b,7,8.5,9,c";
  // The pattern tells neighbouring addresses apart: address 0 holds 3, 1 holds 10, and 37 holds 6,
  // as 262 wraps at 256.
  for (size_t i = 0; i < eeprom.size(); ++i) eeprom[i] = static_cast<uint8_t>(i * 7 + 3);
  // Keys are upper case because Answer looks names up in that form. A name that is neither here
  // nor handled by its own branch in Answer is refused with E01, for a set as well as a query.
  values = {{"POSITION", "500.0000"}, {"GRATING", "1"},      {"STEP", "1200"},      {"TOTALSTEPS", "60000"},
            {"EXITPORT", "1"},        {"ENTRANCEPORT", "1"}, {"FILTER", "1"},       {"FILTER_MODE", "AUTO"},
            {"FOCUS", "0"},           {"FOCUS_TOTALSTEPS", "4000"}, {"PORT_INPUT", "0"}, {"TURRET", "1"},
            {"SHUTTER_MODE", "0"}};
}

void TTolvaneUnitModel::Emit(const std::string& text) {
  mOutput.insert(mOutput.end(), text.begin(), text.end());
}

void TTolvaneUnitModel::Receive(const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> lock(mLock);
  for (uint32_t i = 0; i < length; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c != kCR) {
      mPartial.push_back(c);
      continue;
    }
    // The text kept so far may come from earlier calls, so a line may be split anywhere. A lone CR
    // counts as an empty line: it is logged, echoed and refused with E01.
    HandleLine(mPartial);
    mPartial.clear();
  }
}

// Returns the text to send ahead of "OK", or an empty string when "OK" alone is the answer. An
// error comes back as text such as "E06", which HandleLine recognises by its form; known turns
// false only for a name nothing here handles.
std::string TTolvaneUnitModel::Answer(const std::string& name, const std::string& params, bool query, bool& known) {
  known = true;
  const std::string key = UpperUnitText(name);
  if (key == "HELLO" || key == "GOODBYE" || key == "GRATINGHOME" || key == "FILTERHOME" || key == "FOCUS_HOME" ||
      key == "SLITHOME")
    return "";
  if (key == "SYSTEMINFO") return systemInfo;
  if (key == "GRATINGS") return gratings;
  if (key == "EEPROMINFO") return eepromInfo;
  if (key == "PERIPHERAL") {
    if (!query) peripherals = params;
    return query ? peripherals : "";
  }
  if (key == "SAVEINFO") {
    int address = 0, value = 0;
    if (query) {
      address = std::atoi(params.c_str());
      if (address < 0 || static_cast<size_t>(address) >= eeprom.size()) return "E06";
      return std::to_string(eeprom[static_cast<size_t>(address)]);
    }
    if (std::sscanf(params.c_str(), "%d,%d", &address, &value) != 2 || address < 0 ||
        static_cast<size_t>(address) >= eeprom.size())
      return "E06";
    // Narrowed to one byte, so a value of 300 is stored as 44.
    eeprom[static_cast<size_t>(address)] = static_cast<uint8_t>(value);
    return "";
  }
  if (key == "CONFIG_SYSTEM_DATA") {
    const int index = std::atoi(params.c_str());
    // A parameter the unit does not hold is refused.
    if (query) {
      auto it = configData.find(index);
      return it == configData.end() ? "E06" : it->second;
    }
    const size_t comma = params.find(',');
    // Whatever follows the first comma is kept, later commas included: "4,a,b" stores "a,b" under
    // 4. Without a comma an empty text is stored, and its query then answers a bare "OK" instead
    // of E06.
    configData[index] = comma == std::string::npos ? "" : params.substr(comma + 1);
    return "";
  }
  if (key == "MOVETO") {
    // Stored as the text received, so after "MOVETO 612.5" the position reads "612.5" and not
    // "612.5000".
    values["POSITION"] = params;
    return "";
  }
  if (key == "STEP_ABS") {
    values["STEP"] = params;
    return "";
  }
  if (key == "MOVE_FOCUS") {
    int direction = 0, steps = 0;
    std::sscanf(params.c_str(), "%d,%d", &direction, &steps);
    // A non-zero direction subtracts: from 0, "0,30" gives 30 and then "1,10" gives 20.
    values["FOCUS"] = std::to_string(std::atoi(values["FOCUS"].c_str()) + (direction ? -steps : steps));
    return "";
  }
  if (key == "SLIT_WIDTH" || key == "SLIT_MODE") {
    const int slit = std::atoi(params.c_str());
    // Each slit has its own slot in the shared map, such as "SLIT_WIDTH 2". The number is read
    // from the front of the parameters, so "2" and "2, 150" reach the same slot.
    const std::string slot = key + " " + std::to_string(slit);
    if (query) {
      auto it = values.find(slot);
      return it == values.end() ? (key == "SLIT_WIDTH" ? "10" : "MANUAL") : it->second;
    }
    const size_t comma = params.find(',');
    std::string value = comma == std::string::npos ? "" : params.substr(comma + 1);
    // Drops the blanks after the comma, so "2, 150" stores "150". If only blanks are left, the
    // search gives npos and the erase empties the text.
    value.erase(0, value.find_first_not_of(' '));
    values[slot] = value;
    return "";
  }
  // Both port names share one slot, so a value set through PORT_OUTPUT also answers PORT_INPUT?.
  std::string store = key == "PORT_OUTPUT" ? "PORT_INPUT" : key;
  if (query) {
    auto it = values.find(store);
    if (it != values.end()) return it->second;
  } else if (values.count(store) != 0 || key == "PORT_OUTPUT") {
    values[store] = params;
    return "";
  }
  known = false;
  return "";
}

void TTolvaneUnitModel::HandleLine(const std::string& line) {
  // Logged before the silent check, so a unit that never answers still shows what it was sent.
  mLog.push_back(line);
  if (silent) return;
  const size_t space = line.find(' ');
  std::string name = line.substr(0, space);
  const std::string params = space == std::string::npos ? "" : line.substr(space + 1);
  // The question mark ends the name, not the line: "SLIT_WIDTH? 2" is a query with the parameter
  // "2".
  const bool query = !name.empty() && name.back() == '?';
  if (query) name.pop_back();

  switch (echo) {
    case eEchoRight: Emit(line + kCR); break;
    case eEchoWrong: Emit("#" + line + kCR); break;
    case eEchoMissing: break;
  }
  if (endlessLines) {
    Emit("busy\r");
    return;
  }
  if (unendedLine) {
    Emit("x");
    return;
  }
  // Keys of errorTails must be upper case to match here. The tail replaces the whole answer and
  // Answer is not called, so a refused set stores nothing.
  auto tail = errorTails.find(UpperUnitText(name));
  if (tail != errorTails.end()) {
    Emit(tail->second + kCR);
    return;
  }
  bool known = false;
  const std::string answer = Answer(name, params, query, known);
  if (!known) {
    Emit(std::string("E01") + kCR);
    return;
  }
  // E, a digit and one more character form an error tail, which ends the reply without "OK". A
  // stored value of that form is sent the same way.
  if (answer.size() == 3 && answer[0] == 'E' && std::isdigit(static_cast<unsigned char>(answer[1]))) {
    Emit(answer + kCR);
    return;
  }
  if (!answer.empty()) Emit(answer + kCR);
  Emit(std::string("OK") + kCR);
}

uint32_t TTolvaneUnitModel::Send(uint8_t* out, uint32_t max) {
  std::lock_guard<std::mutex> lock(mLock);
  uint32_t n = 0;
  while (n < max) {
    // Refilled only when empty, so what is queued goes out first. The refill needs a logged line,
    // so ClearLog also quiets an endless unit until the next line arrives.
    if (mOutput.empty()) {
      // The misbehaving units go on for ever.
      if (endlessLines && !mLog.empty() && !silent) Emit("busy\r");
      else if (unendedLine && !mLog.empty() && !silent) Emit("x");
      else break;
    }
    out[n++] = mOutput.front();
    mOutput.pop_front();
  }
  return n;
}

bool TTolvaneUnitModel::HasOutput() {
  std::lock_guard<std::mutex> lock(mLock);
  return !mOutput.empty();
}

std::vector<std::string> TTolvaneUnitModel::Log() {
  std::lock_guard<std::mutex> lock(mLock);
  return mLog;
}

void TTolvaneUnitModel::ClearLog() {
  std::lock_guard<std::mutex> lock(mLock);
  mLog.clear();
}

int TTolvaneUnitModel::Count(const std::string& name) {
  std::lock_guard<std::mutex> lock(mLock);
  const std::string key = UpperUnitText(name);
  return static_cast<int>(std::count_if(mLog.begin(), mLog.end(), [&](const std::string& line) {
    // Compares the start of the line only: "GRATING" also counts "GRATINGS?", and an empty name
    // counts every line.
    return UpperUnitText(line).compare(0, key.size(), key) == 0;
  }));
}

SimUsbSerialPeer TTolvaneUnitModel::Peer() {
  SimUsbSerialPeer peer;
  // The peer carries a bare pointer to this unit, so the unit must outlive whatever uses the peer.
  peer.context = this;
  peer.received = [](void* context, const uint8_t* data, uint32_t length) {
    static_cast<TTolvaneUnitModel*>(context)->Receive(data, length);
  };
  peer.send = [](void* context, uint8_t* out, uint32_t max) {
    return static_cast<TTolvaneUnitModel*>(context)->Send(out, max);
  };
  return peer;
}

unsigned int TTolvaneBusPort::Write(uint8_t, uint8_t, uint8_t) { return kBusFailed; }

unsigned int TTolvaneBusPort::Read(uint8_t, uint8_t, uint8_t*) { return kBusFailed; }

unsigned int TTolvaneBusPort::BurstWrite(uint8_t device, long length, const uint8_t* data) {
  if (failing || device != kAddress || length < 0) return kBusFailed;
  ++writes;
  mUnit->Receive(data, static_cast<uint32_t>(length));
  return kBusOk;
}

unsigned int TTolvaneBusPort::BurstRead(uint8_t device, long length, uint8_t* data) {
  if (failing || device != kAddress || length < 1) return kBusFailed;
  ++reads;
  data[0] = wrongStatusByte ? 0xB0 : kStatusByte;
  const uint32_t want = static_cast<uint32_t>(length - 1);
  const uint32_t got = mUnit->Send(data + 1, want);
  // Fills what the unit left over: a read of 8 with 3 bytes queued gives the status byte, the 3
  // bytes and 4 carriage returns.
  std::fill(data + 1 + got, data + length, static_cast<unsigned char>(kCR));
  return kBusOk;
}
