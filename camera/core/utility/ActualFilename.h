// Case-insensitive lookup of a file name in a directory, for files whose
// names the configuration writes in whatever case.
#ifndef KELVO_CORE_ACTUALFILENAME_H
#define KELVO_CORE_ACTUALFILENAME_H

// Copies the first entry of directory whose name equals name without regard
// to the case of A to Z into found and answers 1; 0 when name or found is
// null, size is 0 or too small for name and its terminator, the directory
// text is null or empty, the directory cannot be read or no entry matches.
int GetActualFilename(const char* directory, const char* name, char* found, unsigned int size);

#endif
