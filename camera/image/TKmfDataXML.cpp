/*
 * Keeps a TinyXML document and a stack of nodes whose top is the current one; moving, writing and
 * reading values all work relative to that top. The document owns the nodes and the stack merely
 * points at them. Real numbers are written and parsed in the classic locale, so both directions
 * agree on the decimal point. With an empty stack the node calls do nothing or give their defaults
 * until GotoRootLevel puts the document back at the bottom.
 */
#include "TKmfDataXML.h"

#include <tinyxml.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace {

// Floats and doubles are written in the general form with 8 significant
// digits, whatever the process locale.
template <typename T>
std::string FormatReal(T value) {
  std::ostringstream os;
  os.imbue(std::locale::classic());
  os << std::setprecision(8) << value;
  return os.str();
}

// The leading decimal integer of a text (optional sign and digits), 0 when
// there is none; values beyond int are held at its limits.
int LeadingInt(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // Holding the value at one above INT_MAX keeps a long digit string from overflowing long long,
    // yet leaves -2147483648 reachable once the sign is applied.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

// The leading decimal floating-point number of a text, 0 when there is none.
double LeadingReal(const char* text) {
  std::istringstream is(text);
  is.imbue(std::locale::classic());
  double value = 0.0;
  if (!(is >> value)) return 0.0;
  return value;
}

}  // namespace

TKmfDataXML::TKmfDataXML() : mDocument(std::make_unique<TiXmlDocument>()) {
  mDocument->LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
  GotoRootLevel();
}

TKmfDataXML::TKmfDataXML(const char* text) : mDocument(std::make_unique<TiXmlDocument>()) {
  if (text) mDocument->Parse(text);
  GotoRootLevel();
}

// Defined here because unique_ptr needs the complete TiXmlDocument to delete it, and the header
// just declares that class.
TKmfDataXML::~TKmfDataXML() = default;

bool TKmfDataXML::SaveFile(const char* path) { return path && mDocument->SaveFile(path); }

void TKmfDataXML::Print(FILE* file) {
  if (file) mDocument->Print(file);
}

void TKmfDataXML::GotoRootLevel() {
  mStack.clear();
  mStack.push_back(mDocument.get());
}

// The new element becomes the current node, so it needs its own PopNode. SetFirstChildNode needs
// one only when it returned true; an extra pop would leave the caller's own level.
void TKmfDataXML::AddChildNode(const char* name) {
  TiXmlNode* current = Current();
  if (!current || !name) return;
  mStack.push_back(current->LinkEndChild(new TiXmlElement(name)));
}

void TKmfDataXML::PopNode() {
  if (!mStack.empty()) mStack.pop_back();
}

bool TKmfDataXML::SetFirstChildNode(const char* name) {
  TiXmlNode* current = Current();
  if (!current || !name) return false;
  TiXmlElement* child = current->FirstChildElement(name);
  if (!child) return false;
  mStack.push_back(child);
  return true;
}

// Replaces the top of the stack instead of pushing, so one PopNode still leaves the whole run of
// siblings. On failure the last sibling stays current.
bool TKmfDataXML::SetNextSiblingNode(const char* name) {
  TiXmlNode* current = Current();
  if (!current || !name) return false;
  TiXmlElement* sibling = current->NextSiblingElement(name);
  if (!sibling) return false;
  mStack.back() = sibling;
  return true;
}

const char* TKmfDataXML::GetNodeValue() const {
  TiXmlNode* current = Current();
  return current ? current->Value() : "";
}

// Appends without looking for an existing element: a second value under the same name is stored
// too, but ChildText finds the first.
void TKmfDataXML::SetData(const char* name, const char* value) {
  TiXmlNode* current = Current();
  if (!current || !name) return;
  auto* element = new TiXmlElement(name);
  element->LinkEndChild(new TiXmlText(value ? value : ""));
  current->LinkEndChild(element);
}

void TKmfDataXML::SetData(const char* name, int value) { SetData(name, std::to_string(value).c_str()); }

void TKmfDataXML::SetData(const char* name, bool value) { SetData(name, value ? "true" : "false"); }

void TKmfDataXML::SetData(const char* name, float value) { SetData(name, FormatReal(value).c_str()); }

void TKmfDataXML::SetData(const char* name, double value) { SetData(name, FormatReal(value).c_str()); }

const char* TKmfDataXML::ChildText(const char* name) const {
  TiXmlNode* current = Current();
  if (!current || !name) return nullptr;
  const TiXmlElement* child = current->FirstChildElement(name);
  if (!child) return nullptr;
  const char* text = child->GetText();
  // An element written with an empty string therefore reads as the caller's default.
  return (text && *text) ? text : nullptr;
}

const char* TKmfDataXML::GetStringData(const char* name, const char* defaultValue) {
  const char* text = ChildText(name);
  return text ? text : defaultValue;
}

bool TKmfDataXML::GetBoolData(const char* name, bool defaultValue) {
  const char* text = ChildText(name);
  // The match is exact, so text such as "1" reads as false and not as the default.
  return text ? std::string(text) == "true" : defaultValue;
}

int TKmfDataXML::GetIntData(const char* name, int defaultValue) {
  const char* text = ChildText(name);
  return text ? LeadingInt(text) : defaultValue;
}

float TKmfDataXML::GetFloatData(const char* name, float defaultValue) {
  const char* text = ChildText(name);
  if (!text) return defaultValue;
  const double value = LeadingReal(text);
  // Converting a double beyond float's range is undefined, so 1e39 becomes infinity here before
  // the cast.
  if (value > FLT_MAX) return HUGE_VALF;
  if (value < -FLT_MAX) return -HUGE_VALF;
  return static_cast<float>(value);
}

double TKmfDataXML::GetDoubleData(const char* name, double defaultValue) {
  const char* text = ChildText(name);
  return text ? LeadingReal(text) : defaultValue;
}

std::string TKmfDataXML::Text() const {
  std::string text;
  text << *mDocument;
  return text;
}

std::ostream& operator<<(std::ostream& os, TKmfDataXML& xml) {
  os << *xml.mDocument;
  return os;
}
