// The observer base of every accessory: a server tells the clients connected
// to it when its state changed. Busy servers also announce the start and end
// of each move through their busy flag.
//
// No lock: the library calls a server on the caller's thread only.
#ifndef KELVO_SPECTRO_UNITS_DEVICESERVER_H
#define KELVO_SPECTRO_UNITS_DEVICESERVER_H

#include <vector>

class TDeviceServer;

class TDeviceClient {
 public:
  virtual void ServerChanged(TDeviceServer* server) = 0;
  virtual ~TDeviceClient() = default;
};

class TDeviceServer {
 public:
  TDeviceServer();
  TDeviceServer(int maximum, int connected);
  // Forgets the clients without calling them.
  virtual ~TDeviceServer();
  TDeviceServer(const TDeviceServer&) = delete;
  TDeviceServer& operator=(const TDeviceServer&) = delete;

  // Ignored once the maximum is reached. A client may be connected more
  // than once and is then called once per entry.
  virtual void Connect(TDeviceClient* client);
  // Removes the first entry of the client only.
  virtual void Disconnect(TDeviceClient* client);
  // Calls every client in connection order.
  virtual void StateChanged();
  virtual bool IsPresent();

 private:
  int mMaximum;
  std::vector<TDeviceClient*> mClients;
  int mConnected;
};

class TBusyDeviceServer : public TDeviceServer {
 public:
  using TDeviceServer::TDeviceServer;
  virtual bool IsBusy();
  // Stores the flag and notifies the clients.
  virtual void SetBusy(bool busy);

 private:
  bool mBusy = false;
};

#endif
