/*
 * Keeps a process-wide list of extra FITS header keys, moves it to and from a small FITS file on
 * disk, and stamps it into image files. Loading reads raw 80-byte cards, guesses each value's type
 * from its text and appends a typed entry. Writing walks the list in order and hands each entry to
 * cfitsio by that type. Persisting uses the same writer on a header-only file and then empties the
 * list, so keys must be loaded again before they can be written to another image.
 */
#include "FitsAdditionalKeys.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

TFITSAdditionalKeyList gblAdditionalKeys;
// Only stored and returned here: neither WriteAdditionalFITSKeys nor the load and persist steps
// test it, so honouring the switch is up to the caller.
int gbliUseAdditionalKeys = 0;

const char* const gblszKelvoDefaultFitsKeyList[] = {
    "SIMPLE", "BITPIX", "BSCALE", "BZERO", "NAXIS", "NAXIS1", "NAXIS2", "NAXIS3", "EXTEND", "END", "ACQMODE",
    "ACT", "BLCLAMP", "CALIB", "CENTRROW", "DATATYPE", "DATE", "DELAY", "EXPOSURE", "FKHEIGHT", "FKLENGTH",
    "FRAMEDATE", "GAIN", "GATEDELY", "GATESTEP", "GATEWDTH", "HBIN", "HEAD", "IMGRECT", "KCT", "NTRACKS",
    "NUMACC", "NUMKIN", "OPERATN", "OUTPTAMP", "PREAMP", "PRECAN", "READMODE", "READTIME", "ROWOFFST", "SERNO",
    "SUBRECT", "TEMP", "TRIGGER", "UNSTTEMP", "USERTXT1", "USERTXT2", "USERTXT3", "USERTXT4", "VBIN",
    "VCLKAMP", "VSHIFT", "XTYPE", "XUNIT", "DLLVER", "EMREALGN", "FLIPX", "FLIPY", "GATEMODE", "GATEDLY",
    "GATEWID", "MCPGAIN", "TESSALIN", "INSTDLY", "IOC", "NUMPLSES", "PERIOD", "DDGAON", "DDGAPOL", "DDGAWID",
    "DDGADLY", "DDGBON", "DDGBPOL", "DDGBWID", "DDGBDLY", "DDGCON", "DDGCPOL", "DDGCWID", "DDGCDLY",
    "STEPMODE", "STPCOEF1", "STPCOEF2", "CNTCVT", "CNTCVTMD", "SNTVTY", "DTNWLGTH", "SPSNFLTR", "THRSHLD",
    "PCNTENLD", "NSETHSLD", "PTNTHLD1", "PTNTHLD2", "PTNTHLD3", "PTNTHLD4", "AVGFTRMD", "AVGFCTR", "FRMCNT",
    "RNDTRK_0", "RNDTRK_1", "RNDTRK_2", "RNDTRK_3", "RNDTRK_4", "RNDTRK_5", "RNDTRK_6", "RNDTRK_7",
    "RNDTRK_8", "RNDTRK_9", "RNDTRK_S", "RNDTRK_E", "ESHTMODE", "GATESTP", "PREAMPGAINTEXT", "PORTMODE",
    "SPECTROGRAPHSERIAL", "CORVELLAISACTIVE", "SPECTROGRAPHISACTIVE", "EXPOSUREWINDOWHEIGHT", "LINESCANSPEED",
    "ALTERNATINGREADOUTDIRECTION", "SCANSPEEDCONTROL", "READOUTDIRECTION", "SPECTROGRAPHNAME",
    "IRIGDATAAVAILABLE", "IRIGDATA", "FKSTORAGEMODE", "FKTIMESCANMODE", "PIVENABLE", "EXTENDEDDYNAMICRANGE",
    "MILLISECONDS", "DIRECTIRISPRESENT", "DIRECTIRISPOS", "SIDEIRISPRESENT", "SIDEIRISPOS"};
constexpr int gbliNumKelvoDefaultKeys =
    static_cast<int>(sizeof gblszKelvoDefaultFitsKeyList / sizeof gblszKelvoDefaultFitsKeyList[0]);
// Adding or removing a name changes the count and stops the build here, so that the reserved size
// is revisited together with the table.
static_assert(gbliNumKelvoDefaultKeys == 133, "the staged file size reserves room for 133 default keys");

const char kKeyFileName[] = "kelvo.fits.dat";

// A null or empty directory gives the bare file name, which resolves against the working
// directory. Both "/data" and "/data/" give "/data/kelvo.fits.dat".
std::string KeyFilePath(const char* directory) {
  std::string path = directory != nullptr ? directory : "";
  if (!path.empty() && path.back() != '/') path += '/';
  return path + kKeyFileName;
}

bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// The whole text converts (after trimming) and does not convert to zero.
template <typename Convert>
bool ConvertsWhole(const std::string& raw, Convert convert) {
  std::string text = raw;
  TKelvoCString::TrimAllSpace(text);
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const bool nonzero = convert(text.c_str(), &end);
  // The end pointer must reach the terminator, so "12abc" is refused although its first two
  // characters convert.
  return end != nullptr && *end == '\0' && nonzero;
}

}  // namespace

TFITSAdditionalKeyList& GetAddAdditionalKeyList() { return gblAdditionalKeys; }
int GetUseAdditionalKeys() { return gbliUseAdditionalKeys; }
void UseAdditionalKeys(int use) { gbliUseAdditionalKeys = use; }
int GetNumAdditionalKeys() { return static_cast<int>(gblAdditionalKeys.size()); }

// Either pointer may be null when the caller wants just the other result. The table is static, so
// the caller must not free it.
void GetKelvoDefaultKeys(const char* const** list, int* count) {
  if (list != nullptr) *list = gblszKelvoDefaultFitsKeyList;
  if (count != nullptr) *count = gbliNumKelvoDefaultKeys;
}

// Returns the first cfitsio error, or 0. The status is shared by the whole loop, and cfitsio's
// write calls do nothing once it is positive, so a failure on one key also leaves out those after
// it.
int WriteAdditionalFITSKeys(fitsfile* file) {
  int status = 0;
  for (const auto& entry : gblAdditionalKeys) {
    std::string keyword = entry->keyword;
    TKelvoCString::TrimAllSpace(keyword);
    const char* comment = entry->comment.c_str();
    switch (entry->type) {
      case TLOGICAL: {
        int value = entry->logicalValue;
        ffuky(file, TLOGICAL, keyword.c_str(), &value, comment, &status);
        break;
      }
      case TULONG: {
        // cfitsio's TULONG is the C unsigned long, passed as that type.
        unsigned long value = static_cast<unsigned long>(entry->ulongValue);
        ffuky(file, TULONG, keyword.c_str(), &value, comment, &status);
        break;
      }
      case TLONG: {
        // The entry's value is copied into an int, so the type passed must be TINT; with TLONG
        // cfitsio would read a C long from this address, which is wider on many platforms.
        int value = entry->longValue;
        ffuky(file, TINT, keyword.c_str(), &value, comment, &status);
        break;
      }
      case TFLOAT: {
        float value = entry->floatValue;
        ffuky(file, TFLOAT, keyword.c_str(), &value, comment, &status);
        break;
      }
      case TSTRING:
      default: {
        std::string value = entry->textValue;
        // COMMENT may occur many times in a header, so it is appended; ffuky would instead replace
        // an existing card of the same name.
        if (keyword == "COMMENT") {
          ffpcom(file, value.c_str(), &status);
        } else {
          // cfitsio adds the quotes around a string value itself, so a pair already present is
          // removed first.
          TKelvoCString::TrimSingleQuotes(value);
          ffuky(file, TSTRING, keyword.c_str(), const_cast<char*>(value.c_str()), comment, &status);
        }
        break;
      }
    }
  }
  return status;
}

// Appends to whatever the list already holds. A file that cannot be opened, or that ends within
// the first three cards, leaves the list untouched.
void LoadAdditionalKeyList(const char* directory) {
  TFITSKeyLoader loader;
  if (!loader.OpenFile(KeyFilePath(directory).c_str())) return;
  std::string keyword, value, comment, field;
  // The first three cards are the SIMPLE, BITPIX and NAXIS that PersistAdditionalKeyList writes
  // ahead of the user's keys. The two counts must change together, or a structural key would be
  // loaded as an additional one.
  for (int skipped = 0; skipped < 3; ++skipped) {
    if (loader.GetNextKey(keyword, value, comment, field) == 0) return;
  }
  while (loader.GetNextKey(keyword, value, comment, field) != 0) {
    auto entry = std::make_unique<TFITSAdditionalKey>();
    entry->keyword = keyword.substr(0, 8);
    entry->comment = comment.substr(0, 70);
    switch (TKelvoFITSParser::GetFITSValueType(value)) {
      case TKelvoFITSParser::kLogical:
        entry->type = TLOGICAL;
        // The first character is enough: GetNextKey has trimmed the value, and kLogical means it
        // is exactly T or F.
        entry->logicalValue = value[0] == 'T' ? 1 : 0;
        break;
      case TKelvoFITSParser::kUnsigned:
        entry->type = TULONG;
        entry->ulongValue = std::strtoul(value.c_str(), nullptr, 10);
        break;
      case TKelvoFITSParser::kInteger:
        entry->type = TLONG;
        entry->longValue = std::atoi(value.c_str());
        break;
      case TKelvoFITSParser::kFloat:
        entry->type = TFLOAT;
        entry->floatValue = static_cast<float>(std::atof(value.c_str()));
        break;
      default:
        entry->type = TSTRING;
        TKelvoCString::TrimAllSpace(value);
        TKelvoCString::TrimSingleQuotes(value);
        // The second trim removes padding inside the quotes: 'AB      ' becomes AB.
        TKelvoCString::TrimAllSpace(value);
        entry->textValue = value;
        break;
    }
    gblAdditionalKeys.push_back(std::move(entry));
  }
}

void PersistAdditionalKeyList(const char* directory) {
  if (gblAdditionalKeys.empty() && !FileExists(kKeyFileName)) return;
  const std::string path = KeyFilePath(directory);
  fitsfile* file = nullptr;
  int status = 0;
  // cfitsio refuses to create a file over an existing one, so the old file goes first.
  std::remove(path.c_str());
  if (ffdkinit(&file, path.c_str(), &status) == 0) {
    int simple = 1;
    int bitpix = 32;
    // Zero axes mean no data follows, so the file is a header alone.
    int naxis = 0;
    ffuky(file, TLOGICAL, "SIMPLE", &simple, "", &status);
    ffuky(file, TINT, "BITPIX", &bitpix, "", &status);
    ffuky(file, TINT, "NAXIS", &naxis, "", &status);
    WriteAdditionalFITSKeys(file);
    int closeStatus = 0;
    ffclos(file, &closeStatus);
  }
  // Clearing destroys the entries, so pointers to them taken through GetAddAdditionalKeyList end
  // here. It happens even if the file could not be created.
  gblAdditionalKeys.clear();
}

TFITSKeyLoader::~TFITSKeyLoader() {
  if (mFile != nullptr) std::fclose(mFile);
}

// Closes any file opened earlier, so one loader can be reused. After a failure mFile is null and
// GetNextKey returns 0.
bool TFITSKeyLoader::OpenFile(const char* name) {
  if (mFile != nullptr) {
    std::fclose(mFile);
    mFile = nullptr;
  }
  if (name == nullptr || !FileExists(name)) return false;
  mFile = std::fopen(name, "rb");
  return mFile != nullptr;
}

// Returns 1 for a card and 0 at the end of the file, at END, at a blank name or with no file open.
// All four outputs are cleared first, so a 0 leaves them empty.
int TFITSKeyLoader::GetNextKey(std::string& keyword, std::string& value, std::string& comment,
                               std::string& field) {
  keyword.clear();
  value.clear();
  comment.clear();
  field.clear();
  if (mFile == nullptr) return 0;
  char card[80];
  const size_t got = std::fread(card, 1, sizeof card, mFile);
  if (got == 0) return 0;
  const std::string text(card, got);
  std::string name = text.substr(0, 8);
  TKelvoCString::TrimAllSpace(name);
  if (name == "END" || name.empty()) return 0;
  keyword = name;
  // Bytes 0 to 7 hold the name and 8 to 9 the "= " mark, so the value field starts at 10. The
  // length test keeps substr from throwing on a short last card.
  field = text.size() > 10 ? text.substr(10) : std::string();
  const bool isComment = keyword == "COMMENT";
  // A slash in a COMMENT card is ordinary text, so the whole field is taken as the value.
  const size_t slash = isComment ? std::string::npos : field.find('/', 1);
  if (slash == std::string::npos) {
    value = field;
  } else {
    value = field.substr(0, slash);
    comment = field.substr(slash + 1);
  }
  TKelvoCString::TrimAllSpace(value);
  TKelvoCString::TrimAllSpace(comment);
  return 1;
}

bool TKelvoFITSParser::IsFITSValueBoolean(const std::string& raw) {
  std::string text = raw;
  TKelvoCString::TrimAllSpace(text);
  return text == "T" || text == "F";
}

bool TKelvoFITSParser::IsFITSValueUInteger(const std::string& raw) {
  std::string text = raw;
  TKelvoCString::TrimAllSpace(text);
  // strtoul accepts a minus sign and wraps the result, so "-5" would pass as a huge number without
  // this test.
  if (!text.empty() && text[0] == '-') return false;
  return ConvertsWhole(text, [](const char* s, char** end) { return std::strtoul(s, end, 10) != 0; });
}

bool TKelvoFITSParser::IsFITSValueInteger(const std::string& text) {
  return ConvertsWhole(text, [](const char* s, char** end) { return std::strtol(s, end, 10) != 0; });
}

bool TKelvoFITSParser::IsFITSValueFloat(const std::string& text) {
  return ConvertsWhole(text, [](const char* s, char** end) { return std::strtod(s, end) != 0.0; });
}

bool TKelvoFITSParser::IsFITSValueComplex(const std::string&) { return false; }

// The order decides the type, since the later tests accept much of what the earlier ones do. "12"
// is kUnsigned, "-12" gets as far as kInteger, and "1.5" stops both integer conversions at the
// point and becomes kFloat. "0" fails every numeric test and is kText.
int TKelvoFITSParser::GetFITSValueType(const std::string& raw) {
  std::string text = raw;
  TKelvoCString::TrimAllSpace(text);
  if (text.empty()) return kNone;
  if (IsFITSValueBoolean(text)) return kLogical;
  if (IsFITSValueUInteger(text)) return kUnsigned;
  if (IsFITSValueInteger(text)) return kInteger;
  if (IsFITSValueFloat(text)) return kFloat;
  return kText;
}

// Only kText is reshaped; numbers, T, F and blank text are copied as they are. An outer pair of
// quotes is taken off before one is added, so abc and 'abc' both give 'abc' when quote is set.
void TKelvoFITSParser::FormatValueString(std::string& out, const std::string& text, bool quote) {
  const int type = GetFITSValueType(text);
  if (type != kText) {
    out = text;
    return;
  }
  std::string value = text;
  TKelvoCString::TrimAllSpace(value);
  TKelvoCString::TrimSingleQuotes(value);
  out = quote ? "'" + value + "'" : value;
}

// The cast to unsigned char matters because isspace is undefined for negative values, which a
// plain char above 127 can be.
void TKelvoCString::TrimLeftSpace(std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  text.erase(0, i);
}

void TKelvoCString::TrimRightSpace(std::string& text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
}

void TKelvoCString::TrimAllSpace(std::string& text) {
  TrimRightSpace(text);
  TrimLeftSpace(text);
}

bool TKelvoCString::TrimSingleQuotes(std::string& text) {
  // The length test keeps a lone quote from counting as both ends. One pair is removed per call,
  // and quotes inside the text stay.
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
    text = text.substr(1, text.size() - 2);
    return true;
  }
  return false;
}
