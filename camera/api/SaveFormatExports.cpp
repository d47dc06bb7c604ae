// The FITS, EDF and TIFF saves as the library exports them: the bodies of
// SaveFormatCalls.cpp over the library's own sources.
#include "CallFrame.h"
#include "SaveFormatCalls.h"
#include "SaveSources.h"
#include "kelvo.h"

extern "C" {

unsigned int SaveAsFITS(char* szFileTitle, int type) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: szFileTitle[ %s ]  type[ %d ]\n", OutText(szFileTitle), type);
  SaveFitsIn(call, LibrarySaveSources(), szFileTitle, type);
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SaveAsEDF(char* _szPath, int _iMode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _szPath[ %s ]  _iMode[ %d ]\n", OutText(_szPath), _iMode);
  SaveEdfIn(call, LibrarySaveSources(), _szPath, _iMode);
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SaveAsTiffEx(char* path, char* palette, int position, int type, int _mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: path[ %s ]  palette[ %s ]  position[ %d ]  type[ %d ]  _mode[ %d ]\n", OutText(path),
              OutText(palette), position, type, _mode);
  SaveTiffIn(call, LibrarySaveSources(), path, palette, position, type, _mode);
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SaveAsTiff(char* path, char* palette, int position, int type) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: path[ %s ]  palette[ %s ]  position[ %d ]  type[ %d ]\n", OutText(path), OutText(palette),
              position, type);
  // The palette path is asked for whatever the type, before the slot.
  call.Param(1, path != nullptr).Param(2, palette != nullptr);
  SaveTiffIn(call, LibrarySaveSources(), path, palette, position, type, 0);
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // extern "C"
