// The camera control library is assembled from the subsystem archives; this
// unit anchors the shared object and checks that the public header compiles.
#include "kelvo.h"
