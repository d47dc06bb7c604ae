// The controller's own I2C log (LogI2C=1 and HexI2C=1 in the detector INI)
// read back as transfers. It tells register writes from block writes, which
// the wire of a USB camera cannot.
#ifndef KELVO_CONTROLLER_TESTS_CONTROLLERI2CLOG_H
#define KELVO_CONTROLLER_TESTS_CONTROLLERI2CLOG_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// One line of the log as "W dd rr vv" (register write), "B dd xx.." (block
// write), "R dd rr" (register read) or "r dd n" (block read), hex bytes;
// empty for any other line.
inline std::string I2CLogTransfer(const std::string& line) {
  const struct {
    const char* label;
    const char* kind;
  } kinds[] = {{"I2C_WR:", "W"}, {"I2C_RD:", "R"}, {"I2C_BWR:", "B"}, {"I2C_BRD:", "r"}};
  for (const auto& k : kinds) {
    const size_t at = line.find(k.label);
    if (at == std::string::npos) continue;
    const std::string rest = line.substr(at + std::strlen(k.label));
    std::string out = k.kind;
    char text[8];
    unsigned device = 0, a = 0, b = 0, count = 0;
    if (k.kind[0] == 'W' || k.kind[0] == 'R') {
      if (std::sscanf(rest.c_str(), "0x%X-0x%X-0x%X", &device, &a, &b) != 3) return "";
      std::snprintf(text, sizeof text, " %02X %02X", device, a);
      out += text;
      if (k.kind[0] == 'W') {
        std::snprintf(text, sizeof text, " %02X", b);
        out += text;
      }
      return out;
    }
    if (std::sscanf(rest.c_str(), "0x%X-%u-", &device, &count) != 2) return "";
    std::snprintf(text, sizeof text, " %02X", device);
    out += text;
    if (k.kind[0] == 'r') {
      std::snprintf(text, sizeof text, " %02X", count);
      return out + text;
    }
    for (size_t p = rest.find("0x", rest.find('[')); p != std::string::npos; p = rest.find("0x", p + 2)) {
      std::snprintf(text, sizeof text, " %02X", static_cast<unsigned>(std::stoul(rest.substr(p + 2, 2), nullptr, 16)));
      out += text;
    }
    return out;
  }
  return "";
}

// The transfers of one log file, taken in turns: each Take answers those
// logged since the last one.
class ControllerI2CLog {
 public:
  void Open(const std::string& path) {
    mPath = path;
    mTaken = 0;
  }
  std::vector<std::string> Take() {
    std::ifstream in(mPath);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);) {
      const std::string transfer = I2CLogTransfer(line);
      if (!transfer.empty()) all.push_back(transfer);
    }
    std::vector<std::string> out(all.begin() + static_cast<long>(std::min(mTaken, all.size())), all.end());
    mTaken = all.size();
    return out;
  }

 private:
  std::string mPath;
  size_t mTaken = 0;
};

#endif
