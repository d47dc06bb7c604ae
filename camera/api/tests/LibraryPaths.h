// The library's log, system-table key and start-up semaphore named for one
// test process through the path overrides, and removed again, for tests that
// link the camera archives and bring a slot up with Initialize.
#ifndef KELVO_API_TESTS_LIBRARYPATHS_H
#define KELVO_API_TESTS_LIBRARYPATHS_H

#include <semaphore.h>

#include <cstdio>
#include <string>

#include "KelvoLog.h"
#include "KelvoPaths.h"
#include "KelvoTestFiles.h"

class TLibraryPaths {
 protected:
  using KelvoPath = KelvoUtility::KelvoPath;

  void SetLibraryPaths() {
    logPath = KelvoTest::UniquePath("kelvosdk.log");
    keyPath = KelvoTest::UniqueKeyPath("shmkey");
    semaphoreName = KelvoTest::UniqueName("init_semaphore");
    KelvoTest::WriteFile(keyPath, "key");
    KelvoUtility::SetPathOverride(KelvoPath::LibraryLog, logPath);
    KelvoUtility::SetPathOverride(KelvoPath::SharedMemoryKeyPath, keyPath);
    KelvoUtility::SetPathOverride(KelvoPath::InitSemaphoreName, semaphoreName);
  }
  // After the library is finalised.
  void ClearLibraryPaths() {
    KelvoLog::Close();
    sem_unlink(("/" + semaphoreName).c_str());
    std::remove(keyPath.c_str());
    std::remove(logPath.c_str());
    for (KelvoPath path : {KelvoPath::LibraryLog, KelvoPath::SharedMemoryKeyPath, KelvoPath::InitSemaphoreName})
      KelvoUtility::SetPathOverride(path, "");
  }

  std::string logPath, keyPath, semaphoreName;
};

#endif
