// The preset-mode store: loading and validating the documents, the counts
// and lists, the values of the working set, editing user modes and writing
// the user file.
#include "ModalisXML.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/uri.h>
#include <libxml/valid.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <fcntl.h>
#include <locale.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "KelvoClock.h"
#include "KelvoLog.h"
#include "KelvoOwnFile.h"
#include "KelvoPaths.h"

namespace {

constexpr const char* kRoot = "modalis";
constexpr const char* kSection = "supported_camera";
constexpr const char* kModeElement = "mode_name";
constexpr const char* kDescription = "mode_description";
constexpr const char* kPresetFile = "presetmodes.xml";
constexpr const char* kDTDFile = "modalis.dtd";
constexpr const char* kUnreadableSuffix = ".unreadable";
// Set-aside copies of unreadable user files: the first at the plain name,
// the later ones numbered, never replacing an earlier one.
constexpr unsigned int kMaxSetAside = 1000;
constexpr char kDelimiter = ',';
constexpr unsigned int kPauseAfterWriteMs = 1000;

// The parameters a written mode holds, in the order the DTD gives them.
constexpr const char* kWrittenParams[] = {kDescription,         "output_amplifier", "electron_multiplying_gain",
                                          "readout_rate",       "shift_speed",      "vertical_clock_amplitude",
                                          "preamplifier_gain",  "frame_transfer"};

// The queries. The camera type text, the mode name and the index reach them
// as the variables $type, $name and $index.
constexpr const char* kQueryModes = "//supported_camera[@type=$type]//mode_name";
constexpr const char* kQueryModeElement = "//supported_camera[@type=$type]/*[$index]";
constexpr const char* kQueryModeChildren = "//supported_camera[@type=$type]//mode_name[@name=$name]/*";
constexpr const char* kQueryParamOfMode = "//mode_name[@name=$name]/*[$index]";
constexpr const char* kQuerySections = "//supported_camera[@type=$type]";

// Documents are read without network access and without substituting
// entities or loading the DTD they name; blank text between elements is
// dropped, so a document read and written again stays indented.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const char* C(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

// The documents of the store need no entity of their own, and a declared
// entity referenced many times expands, when a value or name holding it is
// read, to many times the file's size (and its time grows with the square
// of that in an attribute). The parse stops at the first declaration in the
// internal subset, and such a document counts as one that does not parse.
void RefuseEntity(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
  auto* parser = static_cast<xmlParserCtxt*>(context);
  *static_cast<bool*>(parser->_private) = true;
  xmlStopParser(parser);
}

// A file (text null) or a document in memory, parsed as every document of
// the store is; nullptr when it does not parse.
xmlDoc* ReadDocument(const char* path, const std::string* text = nullptr) {
  xmlParserCtxt* parser = xmlNewParserCtxt();
  if (parser == nullptr) return nullptr;
  bool declared = false;
  parser->_private = &declared;
  parser->sax->entityDecl = RefuseEntity;
  xmlDoc* document =
      text != nullptr
          ? xmlCtxtReadMemory(parser, text->data(), static_cast<int>(text->size()), nullptr, nullptr, kParseOptions)
          : xmlCtxtReadFile(parser, path, nullptr, kParseOptions);
  if (document != nullptr && (declared || !parser->wellFormed)) {
    xmlFreeDoc(document);
    document = nullptr;
  }
  xmlFreeParserCtxt(parser);
  return document;
}

locale_t CLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

// An XML library string, released with the library's own allocator.
struct TXmlText {
  explicit TXmlText(xmlChar* text) : mText(text) {}
  ~TXmlText() { xmlFree(mText); }
  TXmlText(const TXmlText&) = delete;
  TXmlText& operator=(const TXmlText&) = delete;
  bool Null() const { return mText == nullptr; }
  std::string Str() const { return mText != nullptr ? std::string(C(mText)) : std::string(); }
  xmlChar* mText;
};

// One query in a fresh context against one document. A document that is not
// loaded, and a query that cannot be evaluated, find nothing.
class TQuery {
 public:
  explicit TQuery(xmlDoc* document) : mContext(document != nullptr ? xmlXPathNewContext(document) : nullptr) {}
  ~TQuery() {
    if (mResult != nullptr) xmlXPathFreeObject(mResult);
    if (mContext != nullptr) xmlXPathFreeContext(mContext);
  }
  TQuery(const TQuery&) = delete;
  TQuery& operator=(const TQuery&) = delete;

  TQuery& Text(const char* variable, const std::string& value) {
    if (mContext != nullptr) xmlXPathRegisterVariable(mContext, X(variable), xmlXPathNewCString(value.c_str()));
    return *this;
  }
  TQuery& Index(unsigned int value) {
    if (mContext != nullptr) xmlXPathRegisterVariable(mContext, X("index"), xmlXPathNewFloat(value));
    return *this;
  }
  // The nodes found, in document order.
  int Run(const char* expression) {
    if (mContext == nullptr) return 0;
    mResult = xmlXPathEvalExpression(X(expression), mContext);
    if (mResult == nullptr || mResult->type != XPATH_NODESET || mResult->nodesetval == nullptr) return 0;
    return mResult->nodesetval->nodeNr;
  }
  xmlNode* Node(int i) const { return mResult->nodesetval->nodeTab[i]; }
  xmlNode* First() const { return Node(0); }

 private:
  xmlXPathContext* mContext;
  xmlXPathObject* mResult = nullptr;
};

bool Valid(int kind) { return kind == MDXML::kPreset || kind == MDXML::kUser; }

std::string PresetFolder() {
  std::string folder = KelvoUtility::GetKelvoPath(KelvoUtility::KelvoPath::PresetModeDir);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// The first length characters of text, never reading past its terminator.
std::string Prefix(const char* text, unsigned int length) { return std::string(text, strnlen(text, length)); }

bool SameIgnoringCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Appends name and its comma to a caller's list, within the list's bounds.
unsigned int AppendToList(std::string& list, unsigned int& names, const std::string& name) {
  if (names >= MDXML::kMaxModes) return STATUS_MD_TOO_MANY_MODES;
  if (name.size() > MDXML::kMaxText) return STATUS_MD_BAD_LENGTH;
  list += name;
  list += kDelimiter;
  ++names;
  return STATUS_SUCCESS;
}

void CopyList(const std::string& list, char* out) {
  std::memcpy(out, list.c_str(), list.size() + 1);
}

void QuietValidity(void*, const char*, ...) {}

// Removes the sections of a camera type from a document read back from
// disk. That document was not validated, so a section may hold another:
// only the outermost ones are removed, each with what it holds.
void RemoveSections(xmlDoc* document, const std::string& cameraType) {
  TQuery sections(document);
  const int n = sections.Text("type", cameraType).Run(kQuerySections);
  std::vector<xmlNode*> found, outermost;
  for (int i = 0; i < n; ++i) found.push_back(sections.Node(i));
  for (xmlNode* node : found) {
    bool nested = false;
    for (xmlNode* p = node->parent; p != nullptr && !nested; p = p->parent)
      nested = std::find(found.begin(), found.end(), p) != found.end();
    if (!nested) outermost.push_back(node);
  }
  for (xmlNode* node : outermost) {
    xmlUnlinkNode(node);
    xmlFreeNode(node);
  }
}

// A character XML 1.0 documents may hold.
bool XmlChar(unsigned int c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// A text the document can hold and give back: UTF-8 as a parser reads it
// (no overlong form, no surrogate, nothing above U+10FFFF) of characters
// XML 1.0 allows. The writer would put anything else out as bytes or
// character references that no parser reads back, and the user file with
// every mode in it would be lost to the next load.
bool XmlSafe(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    // The lead byte: its payload bits, the continuation bytes that follow
    // and the least code point its length may carry.
    static const struct {
      unsigned int mask, lead, payload;
      std::size_t more;
      unsigned int least;
    } kForms[] = {{0x80, 0x00, 0x7F, 0, 0}, {0xE0, 0xC0, 0x1F, 1, 0x80}, {0xF0, 0xE0, 0x0F, 2, 0x800},
                  {0xF8, 0xF0, 0x07, 3, 0x10000}};
    const unsigned int lead = *p++;
    const auto* form = std::find_if(std::begin(kForms), std::end(kForms),
                                    [lead](const auto& f) { return (lead & f.mask) == f.lead; });
    if (form == std::end(kForms)) return false;
    unsigned int c = lead & form->payload;
    if (static_cast<std::size_t>(end - p) < form->more) return false;
    for (std::size_t i = 0; i < form->more; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) return false;
      c = (c << 6) | (*p & 0x3Fu);
    }
    if (c < form->least || !XmlChar(c)) return false;
  }
  return true;
}

// Moves a file to a name that nothing holds yet: EEXIST when one does.
int MoveToFreeName(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system that cannot refuse to replace: look first.
  struct stat status {};
  if (lstat(to, &status) == 0) {
    errno = EEXIST;
    return -1;
  }
  return std::rename(from, to);
}

template <class T>
T Saturated(long long value) {
  if (value < static_cast<long long>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (value > static_cast<long long>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(value);
}

// Reads a decimal integer as strtoll does (sign, digits), saturating; false
// when the text does not begin with one.
bool ReadInteger(const char* text, long long* value) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  char* end = nullptr;
  const long long v = strtoll_l(p, &end, 10, CLocale());
  if (end == p) return false;
  *value = v;
  return true;
}

}  // namespace

// What the mode queries of the load answer for one camera type, found in
// one walk over the document instead of one walk per mode and parameter:
//   ModeElement(i)   //supported_camera[@type=$type]/*[i]
//   ChildCount(n)    count(//supported_camera[@type=$type]//mode_name[@name=n]/*)
//   Child(n, k)      //supported_camera[@type=$type]//mode_name[@name=n]/*[k]
// each taking the first node in document order, as the queries' users do.
class MDXML::TModeIndex {
 public:
  TModeIndex(xmlDoc* document, const std::string& type) {
    if (document != nullptr) Walk(xmlDocGetRootElement(document), type, 0);
  }
  // count(//supported_camera[@type=$type]//mode_name)
  unsigned int ModeCount() const { return mModeCount; }
  xmlNode* ModeElement(unsigned int i) const { return FirstOf(mSections, i); }
  unsigned int ChildCount(const std::string& name) const {
    auto modes = mModes.find(name);
    if (modes == mModes.end()) return 0;
    std::size_t n = 0;
    for (const std::vector<xmlNode*>& children : modes->second) n += children.size();
    return static_cast<unsigned int>(n);
  }
  xmlNode* Child(const std::string& name, unsigned int k) const {
    auto modes = mModes.find(name);
    return modes != mModes.end() ? FirstOf(modes->second, k) : nullptr;
  }

 private:
  // Each parent's element children, in order.
  using Children = std::vector<std::vector<xmlNode*>>;

  static std::vector<xmlNode*> ElementChildren(const xmlNode* node) {
    std::vector<xmlNode*> children;
    for (xmlNode* c = node->children; c != nullptr; c = c->next)
      if (c->type == XML_ELEMENT_NODE) children.push_back(c);
    return children;
  }
  static bool Is(const xmlNode* node, const char* name) { return std::strcmp(C(node->name), name) == 0; }
  // Pre-order: document order. inside counts the enclosing sections of the
  // type, so a mode under two of them is listed once.
  void Walk(xmlNode* node, const std::string& type, int inside) {
    for (; node != nullptr; node = node->next) {
      if (node->type != XML_ELEMENT_NODE) continue;
      mOrder.emplace(node, mOrder.size());
      int depth = inside;
      if (Is(node, kSection)) {
        TXmlText value(xmlGetProp(node, X("type")));
        if (!value.Null() && type == C(value.mText)) {
          mSections.push_back(ElementChildren(node));
          ++depth;
        }
      }
      if (inside > 0 && Is(node, kModeElement)) {
        ++mModeCount;
        TXmlText name(xmlGetProp(node, X("name")));
        if (!name.Null()) mModes[name.Str()].push_back(ElementChildren(node));
      }
      Walk(node->children, type, depth);
    }
  }
  // Of the k-th element children (from 1) of the parents, the first in
  // document order.
  xmlNode* FirstOf(const Children& parents, unsigned int k) const {
    xmlNode* first = nullptr;
    for (const std::vector<xmlNode*>& children : parents) {
      if (k == 0 || k > children.size()) continue;
      xmlNode* candidate = children[k - 1];
      if (first == nullptr || mOrder.at(candidate) < mOrder.at(first)) first = candidate;
    }
    return first;
  }

  Children mSections;
  std::map<std::string, Children> mModes;
  std::unordered_map<const xmlNode*, std::size_t> mOrder;
  unsigned int mModeCount = 0;
};

MDXML& MDXML::Instance() {
  static MDXML store;
  return store;
}

MDXML::MDXML() {
  xmlInitParser();
  ClearPrivateData();
}

MDXML::~MDXML() {
  if (mPresetDoc != nullptr) xmlFreeDoc(mPresetDoc);
  if (mUserDoc != nullptr) xmlFreeDoc(mUserDoc);
}

void MDXML::ClearPrivateData() {
  for (Table& t : mPreset) t.clear();
  for (Table& t : mUser) t.clear();
  mNumPreset = mNumUser = 0;
  mCameraType.clear();
  mPresetPath.clear();
  mUserFile.clear();
  mTimeStamp.clear();
  if (mPresetDoc != nullptr) xmlFreeDoc(mPresetDoc);
  if (mUserDoc != nullptr) xmlFreeDoc(mUserDoc);
  mPresetDoc = mUserDoc = nullptr;
}

unsigned int MDXML::PopulateForCameraType(const char* cameraType, const char* userFile, unsigned int length) {
  ClearPrivateData();
  mCaps = KelvoCapabilities{};
  if (cameraType == nullptr) return STATUS_MD_NULL_ERROR;
  mCameraType = Prefix(cameraType, kMaxText);
  return LoadFiles(userFile, length);
}

unsigned int MDXML::LoadFiles(const char* userFile, unsigned int length) {
  mPresetPath = PresetFolder() + kPresetFile;
  if (userFile != nullptr) {
    if (length == 0 || length > kMaxText) return STATUS_MD_BAD_LENGTH;
    const std::string name = Prefix(userFile, length);
    const unsigned int valid = IsNameValid(name.c_str(), false);
    if (valid != STATUS_SUCCESS) return valid;
    mUserFile = name;
  }
  std::unique_ptr<xmlDtd, void (*)(xmlDtd*)> dtd(ParseDTD(), xmlFreeDtd);
  mLoadDtd = dtd.get();
  const unsigned int preset = GetDataFromXML(kPreset, nullptr);
  unsigned int user = STATUS_SUCCESS;
  if (userFile != nullptr) {
    struct stat status {};
    if (stat(mUserFile.c_str(), &status) == 0) {
      user = GetDataFromXML(kUser, mUserFile.c_str());
      LastModifiedTime(&mTimeStamp);
    } else if (errno != ENOENT) {
      user = STATUS_MD_FILE_ACCESS_ERROR;
    }
  }
  mLoadDtd = nullptr;
  if (user == STATUS_MD_FILE_ACCESS_ERROR) return user;
  if (preset != STATUS_SUCCESS && user != STATUS_SUCCESS) return STATUS_MD_NO_FILE_LOADED;
  if (preset != STATUS_SUCCESS) return STATUS_MD_PRESET_FILE_NOT_LOADED;
  if (user != STATUS_SUCCESS) return STATUS_MD_USER_FILE_NOT_LOADED;
  return STATUS_SUCCESS;
}

unsigned int MDXML::GetDataFromXML(int kind, const char* file) {
  if (!Valid(kind)) return STATUS_PARAM1_INVALID;
  const unsigned int loaded = LoadXMLDoc(kind, file);
  if (loaded != STATUS_SUCCESS) return loaded;
  const TModeIndex index(Document(kind), mCameraType);
  const unsigned int count = index.ModeCount();
  unsigned int& modes = kind == kPreset ? mNumPreset : mNumUser;
  if (count > kMaxModes) {
    modes = 0;
    return STATUS_MD_TOO_MANY_MODES;
  }
  modes = count;
  if (count > 0 && GetModeDetails(index, count, kind) != STATUS_SUCCESS) return STATUS_MD_MODE_READ_ERROR;
  return STATUS_SUCCESS;
}

unsigned int MDXML::LoadXMLDoc(int kind, const char* file) {
  const std::string path = file != nullptr ? std::string(file) : mPresetPath;
  xmlDoc*& document = Document(kind);
  if (document != nullptr) xmlFreeDoc(document);
  document = ReadDocument(path.c_str());
  if (document == nullptr) return STATUS_MD_XML_PARSE_ERROR;
  // A document that does not validate stays held for the queries, but no
  // mode of it is read.
  return ValidateDTD(document);
}

// The parser takes the DTD's name as a URI: the path is escaped first, so
// that a folder whose name holds a space (or another character a URI
// escapes) is found.
xmlDtd* MDXML::ParseDTD() {
  const std::string path = PresetFolder() + kDTDFile;
  const TXmlText uri(xmlPathToURI(X(path.c_str())));
  return xmlParseDTD(nullptr, uri.Null() ? X(path.c_str()) : uri.mText);
}

unsigned int MDXML::ValidateDTD(xmlDoc* document) const {
  // A load parses the DTD once for both documents.
  xmlDtd* dtd = mLoadDtd != nullptr ? mLoadDtd : ParseDTD();
  if (dtd == nullptr) return STATUS_MD_DTD_PARSE_ERROR;
  xmlValidCtxt* context = xmlNewValidCtxt();
  int valid = 0;
  if (context != nullptr) {
    context->error = QuietValidity;
    context->warning = QuietValidity;
    valid = xmlValidateDtd(context, document, dtd);
    xmlFreeValidCtxt(context);
  }
  if (dtd != mLoadDtd) xmlFreeDtd(dtd);
  // Validation against a separate DTD does not look at the root's name.
  const xmlNode* root = xmlDocGetRootElement(document);
  if (valid != 1 || root == nullptr || std::strcmp(C(root->name), kRoot) != 0) return STATUS_MD_DTD_INVALID;
  return STATUS_SUCCESS;
}

unsigned int MDXML::GetModeDetails(const TModeIndex& index, unsigned int count, int kind) {
  for (unsigned int i = 1; i <= count; ++i) {
    xmlNode* mode = index.ModeElement(i);
    if (mode == nullptr) return STATUS_MD_NULL_ERROR;
    TXmlText name(xmlGetProp(mode, X("name")));
    if (name.Null()) return STATUS_MD_NULL_ERROR;
    const std::string text = name.Str();
    if (text.size() > kMaxText) return STATUS_MD_BAD_LENGTH;
    Tables(kind)[i - 1][C(mode->name)] = text;
    const unsigned int children = GetChildDetailsOfMode(index, text, i - 1, kind);
    if (children != STATUS_SUCCESS) return children;
  }
  return STATUS_SUCCESS;
}

unsigned int MDXML::GetChildDetailsOfMode(const TModeIndex& index, const std::string& name, unsigned int table,
                                          int kind) {
  if (!Valid(kind)) return STATUS_PARAM3_INVALID;
  const unsigned int count = index.ChildCount(name);
  if (count == 0) return STATUS_MD_NULL_ERROR;
  unsigned int result = STATUS_SUCCESS;
  for (unsigned int k = 1; k <= count; ++k) {
    xmlNode* child = index.Child(name, k);
    if (child == nullptr) {
      result = STATUS_MD_NULL_ERROR;
      continue;
    }
    TXmlText content(xmlNodeGetContent(child));
    const std::string value = content.Str();
    if (value.size() > kMaxText) {
      result = STATUS_MD_BAD_LENGTH;
      continue;
    }
    Tables(kind)[table].emplace(C(child->name), value);
  }
  return result;
}

unsigned int MDXML::GetNumberOfModes(unsigned int* count, int kind) {
  if (count == nullptr) return STATUS_MD_NULL_ERROR;
  if (!Valid(kind)) return STATUS_PARAM2_INVALID;
  // After initialisation the working numbers of modes stay as loaded: the
  // user document lags the added and deleted modes until the next write.
  TQuery query(Document(kind));
  *count = static_cast<unsigned int>(query.Text("type", mCameraType).Run(kQueryModes));
  return *count > kMaxModes ? static_cast<unsigned int>(STATUS_MD_TOO_MANY_MODES) : static_cast<unsigned int>(STATUS_SUCCESS);
}

unsigned int MDXML::GetNumberOfAcqParams(const char* modeName, unsigned int* count, int kind) {
  if (modeName == nullptr || count == nullptr) return STATUS_MD_NULL_ERROR;
  if (!Valid(kind)) return STATUS_PARAM3_INVALID;
  TQuery query(Document(kind));
  *count = static_cast<unsigned int>(query.Text("type", mCameraType).Text("name", modeName).Run(kQueryModeChildren));
  return STATUS_SUCCESS;
}

unsigned int MDXML::GetModeNames(char* list, int kind) {
  if (!Valid(kind)) return STATUS_PARAM2_INVALID;
  if (list == nullptr) return STATUS_MD_NULL_ERROR;
  TQuery count(Document(kind));
  const int modes = count.Text("type", mCameraType).Run(kQueryModes);
  if (modes == 0) return STATUS_SUCCESS;
  if (static_cast<unsigned int>(modes) > kMaxModes) return STATUS_MD_TOO_MANY_MODES;
  std::string names;
  unsigned int listed = 0, result = STATUS_SUCCESS;
  for (int i = 1; i <= modes; ++i) {
    TQuery query(Document(kind));
    if (query.Text("type", mCameraType).Index(static_cast<unsigned int>(i)).Run(kQueryModeElement) == 0) {
      result = STATUS_MD_NULL_ERROR;
      continue;
    }
    TXmlText name(xmlGetProp(query.First(), X("name")));
    const unsigned int appended = AppendToList(names, listed, name.Str());
    if (appended != STATUS_SUCCESS) return appended;
  }
  CopyList(names, list);
  return result;
}

unsigned int MDXML::GetModeAcqParams(const char* modeName, char* list, int kind) {
  if (!Valid(kind)) return STATUS_PARAM3_INVALID;
  if (modeName == nullptr || list == nullptr) return STATUS_MD_NULL_ERROR;
  unsigned int count = 0;
  if (GetNumberOfAcqParams(modeName, &count, kind) != STATUS_SUCCESS || count == 0) return STATUS_MD_NO_USER_MODE;
  std::string names;
  unsigned int listed = 0, result = STATUS_SUCCESS;
  for (unsigned int k = 1; k <= count; ++k) {
    TQuery query(Document(kind));
    if (query.Text("name", modeName).Index(k).Run(kQueryParamOfMode) == 0) {
      result = STATUS_MD_NULL_ERROR;
      continue;
    }
    const unsigned int appended = AppendToList(names, listed, C(query.First()->name));
    if (appended != STATUS_SUCCESS) return appended;
  }
  CopyList(names, list);
  return result;
}

std::string MDXML::ToText(int value) { return std::to_string(value); }

std::string MDXML::ToText(float value) {
  char text[kMaxText + 1];
  const locale_t previous = uselocale(CLocale());
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  uselocale(previous);
  return text;
}

void MDXML::FromText(const char* text, int* value) {
  long long v = 0;
  if (ReadInteger(text, &v)) *value = Saturated<int>(v);
}

void MDXML::FromText(const char* text, unsigned int* value) {
  long long v = 0;
  if (ReadInteger(text, &v)) *value = Saturated<unsigned int>(v);
}

void MDXML::FromText(const char* text, float* value) {
  char* end = nullptr;
  const float v = strtof_l(text, &end, CLocale());
  if (end != text) *value = v;
}

unsigned int MDXML::IsNameValid(const char* text, bool modeNameSet) {
  if (text == nullptr) return STATUS_MD_NULL_ERROR;
  const char* forbidden = modeNameSet ? ",&<>'\"" : "|/?\"<>*";
  return std::strpbrk(text, forbidden) != nullptr ? STATUS_MD_BAD_CHARACTERS : STATUS_SUCCESS;
}

MDXML::Table* MDXML::FindMode(const char* modeName, bool userOnly) {
  auto find = [modeName](Table* tables, unsigned int count) -> Table* {
    for (unsigned int i = 0; i < count; ++i) {
      auto name = tables[i].find(kModeElement);
      if (name != tables[i].end() && SameIgnoringCase(name->second, modeName)) return &tables[i];
    }
    return nullptr;
  };
  Table* mode = userOnly ? nullptr : find(mPreset.data(), mNumPreset);
  return mode != nullptr ? mode : find(mUser.data(), mNumUser);
}

template <class T>
unsigned int MDXML::GetNumber(const char* modeName, const char* param, T* value) {
  if (modeName == nullptr || param == nullptr || value == nullptr) return STATUS_MD_NULL_ERROR;
  Table* mode = FindMode(modeName, false);
  if (mode == nullptr) return STATUS_MD_MODE_NOT_FOUND;
  auto entry = mode->find(param);
  if (entry != mode->end()) FromText(entry->second.c_str(), value);
  return STATUS_SUCCESS;
}

unsigned int MDXML::GetValue(const char* modeName, const char* param, int* value) {
  return GetNumber(modeName, param, value);
}
unsigned int MDXML::GetValue(const char* modeName, const char* param, float* value) {
  return GetNumber(modeName, param, value);
}
unsigned int MDXML::GetValue(const char* modeName, const char* param, unsigned int* value) {
  return GetNumber(modeName, param, value);
}

unsigned int MDXML::GetValue(const char* modeName, const char* param, char* value, std::size_t size) {
  if (modeName == nullptr || param == nullptr || value == nullptr || size == 0) return STATUS_MD_NULL_ERROR;
  Table* mode = FindMode(modeName, false);
  if (mode == nullptr) return STATUS_MD_MODE_NOT_FOUND;
  auto entry = mode->find(param);
  if (entry != mode->end()) {
    const std::size_t n = std::min(entry->second.size(), size - 1);
    std::memcpy(value, entry->second.data(), n);
    value[n] = '\0';
  }
  return STATUS_SUCCESS;
}

unsigned int MDXML::StoreText(const char* modeName, const char* param, const std::string& text) {
  if (modeName == nullptr || param == nullptr) return STATUS_MD_NULL_ERROR;
  Table* mode = FindMode(modeName, true);
  if (mode == nullptr) return STATUS_MD_MODE_NOT_FOUND;
  (*mode)[param] = text;
  return STATUS_SUCCESS;
}

unsigned int MDXML::SetValue(const char* modeName, const char* param, int value) {
  return StoreText(modeName, param, ToText(value));
}
unsigned int MDXML::SetValue(const char* modeName, const char* param, float value) {
  return StoreText(modeName, param, ToText(value));
}
unsigned int MDXML::SetValue(const char* modeName, const char* param, const char* value) {
  if (value == nullptr) return STATUS_MD_NULL_ERROR;
  const std::string text = Prefix(value, kMaxText);
  if (!XmlSafe(text)) return STATUS_MD_BAD_CHARACTERS;
  return StoreText(modeName, param, text);
}

unsigned int MDXML::AddMode(const char* name, unsigned int nameLength, const char* description,
                            unsigned int descriptionLength) {
  if (name == nullptr || description == nullptr) return STATUS_MD_NULL_ERROR;
  if (nameLength == 0 || nameLength > kMaxText || descriptionLength == 0 || descriptionLength > kMaxText)
    return STATUS_MD_BAD_LENGTH;
  const std::string modeName = Prefix(name, nameLength);
  const std::string text = Prefix(description, descriptionLength);
  if (SameIgnoringCase(modeName, text.c_str())) return STATUS_MD_BAD_NAMING;
  unsigned int valid = IsNameValid(modeName.c_str(), true);
  if (valid == STATUS_SUCCESS) valid = IsNameValid(text.c_str(), true);
  if (valid == STATUS_SUCCESS && !(XmlSafe(modeName) && XmlSafe(text))) valid = STATUS_MD_BAD_CHARACTERS;
  if (valid != STATUS_SUCCESS) return valid;
  if (mNumUser >= kMaxModes) return STATUS_MD_TOO_MANY_MODES;
  if (FindMode(modeName.c_str(), false) != nullptr) return STATUS_MD_MODE_EXISTS;
  Table& table = mUser[mNumUser];
  table.clear();
  table[kModeElement] = modeName;
  table[kDescription] = text;
  ++mNumUser;
  return STATUS_SUCCESS;
}

unsigned int MDXML::DeleteMode(const char* name, unsigned int length) {
  if (name == nullptr) return STATUS_PARAM1_INVALID;
  if (length == 0 || length > kMaxText) return STATUS_MD_BAD_LENGTH;
  if (mNumUser == 0) return STATUS_MD_MODE_NOT_FOUND;
  const std::string modeName = Prefix(name, length);
  Table* mode = FindMode(modeName.c_str(), true);
  if (mode == nullptr) return STATUS_MD_MODE_NOT_FOUND;
  // The later modes move up one place, keeping their order.
  Table* end = mUser.data() + mNumUser;
  for (Table* t = mode; t + 1 < end; ++t) *t = std::move(*(t + 1));
  (end - 1)->clear();
  --mNumUser;
  return STATUS_SUCCESS;
}

unsigned int MDXML::LastModifiedTime(std::string* stamp) const {
  struct stat status {};
  if (stat(mUserFile.c_str(), &status) != 0) return errno == ENOENT ? STATUS_MD_FILE_MISSING : STATUS_MD_FILE_ACCESS_ERROR;
  struct tm local {};
  char text[kMaxText + 1] = {};
  if (localtime_r(&status.st_mtime, &local) == nullptr) return STATUS_MD_FILE_ACCESS_ERROR;
  std::strftime(text, sizeof text, "%d-%m-%Y %H:%M:%S", &local);
  *stamp = text;
  return STATUS_SUCCESS;
}

unsigned int MDXML::CheckForConflicts() const {
  std::string now;
  const unsigned int modified = LastModifiedTime(&now);
  if (modified != STATUS_SUCCESS) return modified;
  return SameIgnoringCase(now, mTimeStamp.c_str()) ? STATUS_SUCCESS : STATUS_MD_FILE_CHANGED;
}

unsigned int MDXML::PutUnreadableAside() const {
  const std::string first = mUserFile + kUnreadableSuffix;
  std::string aside = first;
  int moved = MoveToFreeName(mUserFile.c_str(), aside.c_str());
  for (unsigned int n = 1; moved != 0 && errno == EEXIST && n < kMaxSetAside; ++n) {
    aside = first + "." + std::to_string(n);
    moved = MoveToFreeName(mUserFile.c_str(), aside.c_str());
  }
  if (moved != 0) {
    KELVO_LOG(KelvoLog::error, "Preset modes: could not keep the unreadable user file[ %s ] as[ %s ]: errno[ %d ]",
              mUserFile.c_str(), aside.c_str(), errno);
    return STATUS_MD_XML_PARSE_ERROR;
  }
  KELVO_LOG(KelvoLog::warning, "Preset modes: the unreadable user file[ %s ] is kept as[ %s ]", mUserFile.c_str(),
            aside.c_str());
  return STATUS_SUCCESS;
}

unsigned int MDXML::BuildDocument(bool update, xmlDoc** built) {
  xmlDoc* document = nullptr;
  if (update) {
    document = ReadDocument(mUserFile.c_str());
    if (document == nullptr) {
      const unsigned int aside = PutUnreadableAside();
      if (aside != STATUS_SUCCESS) return aside;
    } else if (xmlDocGetRootElement(document) == nullptr) {
      xmlFreeDoc(document);
      document = nullptr;
    } else {
      RemoveSections(document, mCameraType);
    }
  }
  if (document == nullptr) {
    document = xmlNewDoc(X("1.0"));
    xmlNode* root = xmlNewDocNode(document, nullptr, X(kRoot), nullptr);
    xmlDocSetRootElement(document, root);
    xmlCreateIntSubset(document, X(kRoot), nullptr, X(kDTDFile));
  }
  xmlNode* section = xmlNewChild(xmlDocGetRootElement(document), nullptr, X(kSection), nullptr);
  xmlNewProp(section, X("type"), X(mCameraType.c_str()));
  for (unsigned int i = 0; i < mNumUser; ++i) {
    Table& table = mUser[i];
    if (table.empty()) continue;
    xmlNode* mode = xmlNewChild(section, nullptr, X(kModeElement), nullptr);
    xmlNewProp(mode, X("name"), X(table[kModeElement].c_str()));
    // Values go in as text: the library escapes them, so no markup or
    // entity reference of a value enters the document.
    for (const char* param : kWrittenParams) xmlNewTextChild(mode, nullptr, X(param), X(table[param].c_str()));
  }
  *built = document;
  return STATUS_SUCCESS;
}

unsigned int MDXML::WriteToFile(const char* fileName, unsigned int length) {
  if (fileName == nullptr) return STATUS_PARAM1_INVALID;
  if (length == 0 || length > kMaxText) return STATUS_MD_BAD_LENGTH;
  const std::string name = Prefix(fileName, length);
  if (SameIgnoringCase(PresetFolder() + kPresetFile, name.c_str())) return STATUS_MD_PRESET_FILE_TARGET;
  const unsigned int valid = IsNameValid(name.c_str(), false);
  if (valid != STATUS_SUCCESS) return valid;

  bool update = false;
  if (!mUserFile.empty() && SameIgnoringCase(mUserFile, name.c_str())) {
    const unsigned int conflicts = CheckForConflicts();
    if (conflicts == STATUS_MD_FILE_CHANGED || conflicts == STATUS_MD_FILE_ACCESS_ERROR) return conflicts;
    update = conflicts == STATUS_SUCCESS;
  }
  if (!update) mUserFile = name;

  xmlDoc* document = nullptr;
  const unsigned int built = BuildDocument(update, &document);
  if (built != STATUS_SUCCESS) return built;
  std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> owner(document, xmlFreeDoc);

  xmlChar* text = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(document, &text, &size, "UTF-8", 1);
  TXmlText saved(text);
  if (saved.Null() || size < 0) return STATUS_FILE_SAVE_ERROR;
  const std::string file(C(text), static_cast<std::size_t>(size));
  // What the next load could not parse is not written: the file on disk
  // keeps the modes it holds.
  std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> reread(ReadDocument(nullptr, &file), xmlFreeDoc);
  if (reread == nullptr) {
    KELVO_LOG(KelvoLog::error, "Preset modes: the user file[ %s ] would not read back; not written", mUserFile.c_str());
    return STATUS_FILE_SAVE_ERROR;
  }
  // The caller names the file: a symbolic link or a device planted at the
  // name is not written through.
  std::string refusal;
  std::FILE* out = KelvoUtility::OpenOwnFile(mUserFile, "wb", &refusal);
  if (out == nullptr) {
    if (!refusal.empty()) KELVO_LOG(KelvoLog::error, "Preset modes: the user file %s", refusal.c_str());
    return STATUS_FILE_SAVE_ERROR;
  }
  bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  written = std::fclose(out) == 0 && written;
  if (!written) return STATUS_FILE_SAVE_ERROR;

  LastModifiedTime(&mTimeStamp);
  // Another program's change to the file shows in its modification time,
  // to the second: the next write must not fall into the same second.
  KelvoUtility::SleepMilliseconds(kPauseAfterWriteMs);
  if (mUserDoc != nullptr) xmlFreeDoc(mUserDoc);
  mUserDoc = owner.release();
  return STATUS_SUCCESS;
}
