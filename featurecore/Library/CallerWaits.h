// Waits for a filled buffer made on the caller's thread, for data sources
// that leave the waiting to the core. A device that goes ends the waits on
// it at once: its removal waits for every call on it to return, and such a
// wait may have no time limit.
#ifndef KTCORE_LIBRARY_CALLERWAITS_H
#define KTCORE_LIBRARY_CALLERWAITS_H

#include <vector>

class TActionable;
class TKTDevice;

namespace KTCore {

enum class TCallerWait { Actionable, TimedOut, Abandoned };

// Waits until the source says a filled buffer can be taken, the time is up
// (0xFFFFFFFF: no limit) or the device goes.
TCallerWait WaitOnCallersThread(TKTDevice* device, TActionable& source, unsigned int timeoutMs);

// Ends every wait on these devices that is running now.
void AbandonWaitsOn(const std::vector<TKTDevice*>& devices);

}  // namespace KTCore

#endif
