// The slot's shutter record as the controller last took it. The shutter
// calls and the trigger calls both send the record; a setter may skip a
// request for settings the record already holds only while the camera took
// the last request, so a failed one is sent again.
#ifndef KELVO_API_SHUTTERRECORD_H
#define KELVO_API_SHUTTERRECORD_H

class Micro;

// Inside a controller step of slot: sends the slot's shutter record with
// micro and notes whether the camera took it. Answers the request's code.
unsigned int SendShutterRecord(int slot, Micro& micro);
// Whether the last request of slot's record was taken (true before any).
bool ShutterRecordTaken(int slot);

#endif
