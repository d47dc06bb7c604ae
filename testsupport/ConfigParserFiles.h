// INI files written and read by Python's configparser, the independent
// judge of the INI files the head's readers take and its writers produce.
#ifndef KELVO_TESTSUPPORT_CONFIGPARSERFILES_H
#define KELVO_TESTSUPPORT_CONFIGPARSERFILES_H

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "KelvoTestFiles.h"

namespace ConfigParserFiles {

inline std::string Python(const std::string& script, const std::string& path, int* status) {
  return KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " -c \"" + script + "\" '" + path + "'", status);
}

// Writes the sections given as a Python dict literal, keys in their case.
inline void Write(const std::string& path, const std::string& sections) {
  int status = -1;
  Python("import configparser,sys; c=configparser.ConfigParser(); c.optionxform=str; c.read_dict(" + sections +
             "); c.write(open(sys.argv[1],'w'))",
         path, &status);
  EXPECT_EQ(status, 0) << path;
}

// Every key of a file (read with or without a byte-order mark) as
// "section.key" = value.
inline std::map<std::string, std::string> Read(const std::string& path) {
  int status = -1;
  const std::string out = Python(
      "import configparser,sys; c=configparser.ConfigParser(); c.optionxform=str; "
      "c.read_file(open(sys.argv[1],encoding='utf-8-sig')); "
      "[print(s+'.'+k+'='+v) for s in c.sections() for k,v in c.items(s)]",
      path, &status);
  EXPECT_EQ(status, 0) << out;
  std::map<std::string, std::string> keys;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return keys;
}

}  // namespace ConfigParserFiles

#endif
