// The FITS, EDF and TIFF saves' bodies. Like the other saves they make their
// refusals and build the header image in one controller step, then read the
// pixels through the retrieval calls and write outside globalMutex. The
// header image has no pixel stores of its own: the writers read the
// acquisition image by image through it.
#include "SaveFormatCalls.h"

#include "CallFrame.h"
#include "CameraSlots.h"
#include "SaveCalls.h"
#include "SaveFormatWriters.h"
#include "TNimboImage.h"

unsigned int SaveFitsIn(TCallFrame& call, TSaveSources& sources, const char* path, int type) {
  TSaveHeader header;
  SaveSlotChecks(call, path);
  BuildSaveHeader(call, sources, header, false, nullptr).Act([&] {
    return WriteFitsFile(path, sources, *header.image, header.operation, header.cameraType, type);
  });
  return call.Code();
}

unsigned int SaveEdfIn(TCallFrame& call, TSaveSources& sources, const char* path, int mode) {
  TSaveHeader header;
  call.NotInitialised().Failed().Acquiring(IsAcquiring).Param(1, path != nullptr).Param(2, mode == 0 || mode == 1);
  BuildSaveHeader(call, sources, header, false, nullptr).Act([&] {
    return WriteEdfFile(path, sources, *header.image, mode);
  });
  return call.Code();
}

unsigned int SaveTiffIn(TCallFrame& call, TSaveSources& sources, const char* path, const char* palette,
                        int position, int type, int mode) {
  TSaveHeader header;
  SaveSlotChecks(call, path).Param(4, type >= 0 && type <= 2).Param(5, mode == 0 || mode == 1);
  BuildSaveHeader(call, sources, header, false, nullptr).Act([&] {
    return WriteTiffFile(path, palette, sources, *header.image, position, type, mode);
  });
  return call.Code();
}
