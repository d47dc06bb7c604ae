/*
 * Installs a locale for the calling thread and puts the previous one back on destruction.
 */
#include "KelvoLocale.h"

KelvoLocale::KelvoLocale(const char* name) : mLocale(static_cast<locale_t>(0)), mSaved(static_cast<locale_t>(0)) {
  if (name != nullptr) mLocale = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
  if (mLocale == static_cast<locale_t>(0)) mLocale = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  if (mLocale == static_cast<locale_t>(0)) mLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (mLocale != static_cast<locale_t>(0)) mSaved = uselocale(mLocale);
}

KelvoLocale::~KelvoLocale() {
  if (mLocale == static_cast<locale_t>(0)) return;
  // The thread must leave this locale before it is freed; freeing one in use is undefined.
  uselocale(mSaved);
  freelocale(mLocale);
}
