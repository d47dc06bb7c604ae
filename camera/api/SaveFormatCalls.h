// The bodies of the FITS, EDF and TIFF saves, in the frame of the exported
// call that runs them and over the sources it names (SaveSources.h). Each
// builds the header image with a pixel store for every image, fills the
// stores from the retrieval calls and hands the image to its writer, which
// opens, names and splits the files.
#ifndef KELVO_API_SAVEFORMATCALLS_H
#define KELVO_API_SAVEFORMATCALLS_H

class TCallFrame;
class TSaveSources;

// One FITS file; type 0 unsigned 16-bit, 1 unsigned 32-bit, 2 signed
// 16-bit, 3 signed 32-bit, 4 float pixels.
unsigned int SaveFitsIn(TCallFrame& call, TSaveSources& sources, const char* path, int type);
// EDF: mode 0 one file, 1 one file per image.
unsigned int SaveEdfIn(TCallFrame& call, TSaveSources& sources, const char* path, int mode);
// TIFF: position 0 every image into one file, else that image (from 1);
// type 0 8-bit grey, 1 16-bit grey, 2 8-bit palette colour (palette read
// from the palette file); mode 0 scales between the extremes of the image,
// 1 between 0 and 65535.
unsigned int SaveTiffIn(TCallFrame& call, TSaveSources& sources, const char* path, const char* palette,
                        int position, int type, int mode);

#endif
