// The camera library's own version numbers (major, minor, build, revision):
// the one source every report of the library's version uses.
#ifndef KELVO_API_LIBRARYVERSION_H
#define KELVO_API_LIBRARYVERSION_H

void getSDKVersion(unsigned int& major, unsigned int& minor, unsigned int& build, unsigned int& revision);

#endif
