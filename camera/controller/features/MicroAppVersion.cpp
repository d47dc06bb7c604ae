// The calling application's version as the controller reports it.
#include "LibraryVersion.h"
#include "Micro.h"

void Micro::GetAppVersion(unsigned int& first, unsigned int& second, unsigned int& third, unsigned int& fourth) {
  // An application that never gave its version is reported as the library
  // itself, from then on.
  if (static_cast<unsigned int>(m_appVersion[0] + m_appVersion[1] + m_appVersion[2] + m_appVersion[3]) == 0) {
    getSDKVersion(m_appVersion[0], m_appVersion[1], m_appVersion[2], m_appVersion[3]);
  }
  first = m_appVersion[0];
  second = m_appVersion[1];
  third = m_appVersion[2];
  fourth = m_appVersion[3];
}
