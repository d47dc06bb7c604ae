// Scope guard that switches the calling thread's locale (the "C" locale
// around every file format that writes or reads numbers) and restores it.
//
// It acts on the calling thread only (uselocale), so other threads keep
// formatting numbers in their own locale meanwhile. The C library's
// formatting and parsing functions follow it; a standard stream that must
// write numbers in the "C" locale is imbued with std::locale::classic().
#ifndef KELVO_CORE_KELVOLOCALE_H
#define KELVO_CORE_KELVOLOCALE_H

#include <locale.h>

class KelvoLocale {
 public:
  // An unknown or null name selects the environment's locale.
  explicit KelvoLocale(const char* name);
  ~KelvoLocale();
  KelvoLocale(const KelvoLocale&) = delete;
  KelvoLocale& operator=(const KelvoLocale&) = delete;

 private:
  locale_t mLocale;
  locale_t mSaved;
};

#endif
