// The upload mark of the exported setters.
//
// A setter whose value changes the readout program records it in the slot's
// settings and marks the slot, so that the next PrepareAcquisition uploads
// the settings; one whose value also changes what the controller prepares
// (the acquisition memory, the scan parameters) clears the controller's
// prepared flag, so that the next start prepares again. Both happen here,
// inside the frame's controller step, which holds globalMutex and hands over
// the slot's controller:
//
//     call.NotInitialised()
//         ...
//         .ActOnController([&](Micro& micro) {
//           Acquisition[call.Slot()]->mode = mode;
//           MarkForUpload(call, micro, TPrepared::kClear);
//           return STATUS_SUCCESS;
//         });
#ifndef KELVO_API_UPLOADMARK_H
#define KELVO_API_UPLOADMARK_H

class IAcquisitionPreparation;
class TCallFrame;

// What the mark does to the controller's prepared flag.
enum class TPrepared { kKeep, kClear };

// Marks call's slot for upload; with TPrepared::kClear also clears the
// prepared flag of micro, the controller call's controller step handed over.
void MarkForUpload(const TCallFrame& call, IAcquisitionPreparation& micro, TPrepared prepared);

#endif
