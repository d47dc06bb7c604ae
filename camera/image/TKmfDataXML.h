// The XML footer of the multi-channel file: a TinyXML document with a stack
// of current nodes, and typed set and get of values by element name. Every
// value is the text of its own element. Missing elements and unparsable
// values read as the caller's default; nothing is reported.
#ifndef KELVO_IMAGE_TKMFDATAXML_H
#define KELVO_IMAGE_TKMFDATAXML_H

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlNode;

class TKmfDataXML {
public:
  TKmfDataXML();
  // Parses the text given; a text that does not parse leaves whatever the
  // parser built.
  explicit TKmfDataXML(const char* text);
  virtual ~TKmfDataXML();
  TKmfDataXML(const TKmfDataXML&) = delete;
  TKmfDataXML& operator=(const TKmfDataXML&) = delete;

  bool SaveFile(const char* path);
  void Print(FILE* file);

  void GotoRootLevel();
  void AddChildNode(const char* name);
  void PopNode();
  int getStackHeadIndex() const { return static_cast<int>(mStack.size()) - 1; }
  bool SetFirstChildNode(const char* name);
  bool SetNextSiblingNode(const char* name);
  const char* GetNodeValue() const;

  void SetData(const char* name, const char* value);
  void SetData(const char* name, int value);
  void SetData(const char* name, bool value);
  void SetData(const char* name, float value);
  void SetData(const char* name, double value);

  const char* GetStringData(const char* name, const char* defaultValue);
  bool GetBoolData(const char* name, bool defaultValue);
  int GetIntData(const char* name, int defaultValue);
  float GetFloatData(const char* name, float defaultValue);
  double GetDoubleData(const char* name, double defaultValue);

  // The document in TinyXML's compact stream form.
  std::string Text() const;
  friend std::ostream& operator<<(std::ostream& os, TKmfDataXML& xml);

private:
  TiXmlNode* Current() const { return mStack.empty() ? nullptr : mStack.back(); }
  // The text of the named child of the current node; null when it is missing
  // or empty.
  const char* ChildText(const char* name) const;

  std::unique_ptr<TiXmlDocument> mDocument;
  std::vector<TiXmlNode*> mStack;
};

#endif
