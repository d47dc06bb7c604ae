// Registry operations behind the feature-callback calls and KT_Close.
#ifndef KTCORE_LIBRARY_CALLBACKREGISTRY_H
#define KTCORE_LIBRARY_CALLBACKREGISTRY_H

namespace KTCore {

// Removes and destroys every registration of the handle. When the device has
// gone, a registration whose feature refuses the detach (a notification of
// it is running on this thread) forgets the feature and stays registered
// until unregistered, so nothing later touches the freed feature.
void RemoveCallbacksOfHandle(int handle, bool deviceGone);

}  // namespace KTCore

#endif
