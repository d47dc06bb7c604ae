#include "DeviceServer.h"

#include <algorithm>

TDeviceServer::TDeviceServer() : mMaximum(32), mConnected(0) {}

TDeviceServer::TDeviceServer(int maximum, int connected) : mMaximum(maximum), mConnected(connected) {}

TDeviceServer::~TDeviceServer() = default;

void TDeviceServer::Connect(TDeviceClient* client) {
  if (mConnected >= mMaximum) return;
  mClients.push_back(client);
  ++mConnected;
}

void TDeviceServer::Disconnect(TDeviceClient* client) {
  auto entry = std::find(mClients.begin(), mClients.end(), client);
  if (entry == mClients.end()) return;
  mClients.erase(entry);
  --mConnected;
}

void TDeviceServer::StateChanged() {
  // A client may connect or disconnect while it is being told; those who
  // were connected when the change happened hear of it.
  const std::vector<TDeviceClient*> clients = mClients;
  for (TDeviceClient* client : clients) client->ServerChanged(this);
}

bool TDeviceServer::IsPresent() { return true; }

bool TBusyDeviceServer::IsBusy() { return mBusy; }

void TBusyDeviceServer::SetBusy(bool busy) {
  mBusy = busy;
  StateChanged();
}
