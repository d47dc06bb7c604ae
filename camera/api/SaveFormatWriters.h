// The writers under the FITS, EDF and TIFF saves: given the header image of
// the acquisition, they give it frames read from the acquisition through the
// sources image by image, as floats, and hand it to the FITS staged handles,
// the EDF file manager or the TIFF exporter. A failed read answers its code
// (TIFF: STATUS_MEMORY_OR_FILE_ERROR) and writes nothing; a file that cannot
// be produced answers STATUS_PARAM1_INVALID.
#ifndef KELVO_API_SAVEFORMATWRITERS_H
#define KELVO_API_SAVEFORMATWRITERS_H

class TNimboImage;
class TSaveSources;

// operation: the slot's SystemOperation (5 adds the gate keys); cameraType:
// its camera type code (15 adds the intensifier record).
unsigned int WriteFitsFile(const char* path, TSaveSources& sources, TNimboImage& image, int operation, int cameraType,
                           int type);
unsigned int WriteEdfFile(const char* path, TSaveSources& sources, TNimboImage& image, int mode);
// The position is checked here (STATUS_PARAM3_INVALID), once the image
// tells the number of images; a missing palette file of type 2 answers
// STATUS_PARAM2_INVALID.
unsigned int WriteTiffFile(const char* path, const char* paletteFile, TSaveSources& sources, TNimboImage& image,
                           int position, int type, int mode);

#endif
