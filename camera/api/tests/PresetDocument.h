// Preset-mode documents a test writes: a mode with its parameters, a
// camera type's section of modes, the whole document under the project's
// DTD.
#ifndef KELVO_API_TESTS_PRESETDOCUMENT_H
#define KELVO_API_TESTS_PRESETDOCUMENT_H

#include <string>

inline std::string Mode(const std::string& name, const std::string& children) {
  return "<mode_name name=\"" + name + "\">" + children + "</mode_name>";
}
inline std::string Section(const std::string& type, const std::string& modes) {
  return "<supported_camera type=\"" + type + "\">" + modes + "</supported_camera>";
}
inline std::string Document(const std::string& sections) {
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE modalis SYSTEM \"modalis.dtd\">\n<modalis>" + sections + "</modalis>\n";
}
inline std::string Param(const std::string& name, const std::string& value) {
  return "<" + name + ">" + value + "</" + name + ">";
}

#endif
