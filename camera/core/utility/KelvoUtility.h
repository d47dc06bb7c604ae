// The utility library shared by all the libraries of the system.
#ifndef KELVO_CORE_KELVOUTILITY_H
#define KELVO_CORE_KELVOUTILITY_H

#include "KelvoClock.h"
#include "KelvoCriticalSection.h"
#include "KelvoDynamicLoader.h"
#include "KelvoEvent.h"
#include "KelvoException.h"
#include "KelvoFileMap.h"
#include "KelvoFileMapView.h"
#include "KelvoFilePath.h"
#include "KelvoIniParser.h"
#include "KelvoLocale.h"
#include "KelvoMath.h"
#include "KelvoMemoryStatistics.h"
#include "KelvoMisc.h"
#include "KelvoObserver.h"
#include "KelvoPlatformEmulation.h"
#include "KelvoProgress.h"
#include "KelvoSemaphore.h"
#include "KelvoPlatformGeometry.h"
#include "KelvoSharedMemory.h"
#include "KelvoThread.h"
#include "KelvoTime.h"

#endif
