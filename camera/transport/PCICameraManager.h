// Counts the PCI controller cards present: a card is present when its driver
// node opens. One object per process.
#ifndef KELVO_TRANSPORT_PCICAMERAMANAGER_H
#define KELVO_TRANSPORT_PCICAMERAMANAGER_H

class TPCICameraManager {
public:
  static TPCICameraManager* Instance();
  // Nodes are probed from 0 upwards; the first that does not open ends the
  // count (at most 8).
  unsigned int GetCount();
};

#endif
