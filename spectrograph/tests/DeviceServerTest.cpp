// Device servers: who is told of a change, and how often.
#include <gtest/gtest.h>

#include <vector>

#include "DeviceServer.h"
#include "StandBy.h"

namespace {

// Checks who a device server tells of a change by counting the calls its clients receive. The
// connection tests hand client addresses to Connect, set off a round with StateChanged or SetBusy,
// and compare totals that keep growing over the whole test. CountingClient stores the calling
// server as well, so the sender can be checked along with the count. The last test only confirms
// that the stand-by objects answer zero.
class CountingClient : public TDeviceClient {
 public:
  void ServerChanged(TDeviceServer* server) override { calls.push_back(server); }
  std::vector<TDeviceServer*> calls;
};

TEST(DeviceServerTest, MaximumLimitsConnectionsUntilADisconnect) {
  TDeviceServer server(1, 0);
  CountingClient first, second;
  server.Connect(&first);
  server.Connect(&second);
  server.StateChanged();
  EXPECT_EQ(first.calls.size(), 1u);
  EXPECT_TRUE(second.calls.empty()) << "the second connect is ignored";

  server.Disconnect(&first);
  // The refused attempt was not remembered, so the client must connect again once the place is
  // free.
  server.Connect(&second);
  server.StateChanged();
  EXPECT_EQ(first.calls.size(), 1u);
  EXPECT_EQ(second.calls.size(), 1u);
}

TEST(DeviceServerTest, ClientConnectedTwiceIsCalledTwiceAndLosesOneEntryPerDisconnect) {
  TDeviceServer server;
  CountingClient client, other;
  server.Connect(&client);
  server.Connect(&other);
  server.Connect(&client);
  server.StateChanged();
  EXPECT_EQ(client.calls, (std::vector<TDeviceServer*>{&server, &server}));

  // Only one of the two entries goes: client rises from 2 calls to 3, other from 1 to 2.
  server.Disconnect(&client);
  server.StateChanged();
  EXPECT_EQ(client.calls.size(), 3u) << "one entry left";
  EXPECT_EQ(other.calls.size(), 2u);

  CountingClient stranger;
  server.Disconnect(&stranger);
  // The first call removes the last entry and the second finds none; neither may cost other its
  // place.
  server.Disconnect(&client);
  server.Disconnect(&client);
  server.StateChanged();
  EXPECT_EQ(client.calls.size(), 3u);
  EXPECT_EQ(other.calls.size(), 3u);
  EXPECT_TRUE(server.IsPresent());
}

TEST(DeviceServerTest, DefaultServerTakesThirtyTwoClients) {
  TDeviceServer server;
  // Sized up front, because the server is given the addresses of the elements.
  std::vector<CountingClient> clients(33);
  for (CountingClient& c : clients) server.Connect(&c);
  server.StateChanged();
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(clients[i].calls.size(), 1u) << i;
  EXPECT_TRUE(clients[32].calls.empty());
}

// A client that leaves while it is being told must not upset the others.
TEST(DeviceServerTest, ClientMayDisconnectWhileBeingTold) {
  TDeviceServer server;
  struct Leaving : TDeviceClient {
    void ServerChanged(TDeviceServer* s) override {
      ++calls;
      s->Disconnect(this);
    }
    int calls = 0;
  } leaving;
  CountingClient staying;
  server.Connect(&leaving);
  server.Connect(&staying);
  // The leaving client is connected first, so its entry vanishes before staying has been reached
  // in this round. A loop upset by that would skip staying and leave it below 2 calls.
  server.StateChanged();
  server.StateChanged();
  EXPECT_EQ(leaving.calls, 1);
  EXPECT_EQ(staying.calls.size(), 2u);
}

TEST(DeviceServerTest, SetBusyStoresTheFlagAndNotifiesOnceEachTime) {
  TBusyDeviceServer server;
  CountingClient client;
  server.Connect(&client);
  EXPECT_FALSE(server.IsBusy());
  server.SetBusy(true);
  EXPECT_TRUE(server.IsBusy());
  EXPECT_EQ(client.calls.size(), 1u);
  server.SetBusy(true);
  EXPECT_EQ(client.calls.size(), 2u) << "already busy: still one notice";
  server.SetBusy(false);
  EXPECT_FALSE(server.IsBusy());
  EXPECT_EQ(client.calls.size(), 3u);
}

TEST(DeviceServerTest, StandByObjectsDoNothingAndAnswerZero) {
  TAutoFocus focus;
  EXPECT_EQ(focus.DoAutoFocus(), 0);
  EXPECT_EQ(focus.CancelAutoFocus(), 0);
  OffsetAdjustment adjustment;
  EXPECT_EQ(adjustment.maxPos(1, 2, 3), 0);
}

}  // namespace
