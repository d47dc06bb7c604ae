/*
 * Checks how nodes record dependencies on one another and how notifications follow them. DependsOn
 * and Attach record an edge and also attach the dependent node as an observer, whereas Modifies
 * records the edge alone. Queries follow edges transitively and must end on cycles and diamonds.
 * The nodes are locals, so tests that attach them detach them again before they go out of scope.
 */
#include "FakeFeatures.h"

#include <gtest/gtest.h>

namespace {

// A node that counts the updates it gets from the nodes it observes.
class CountingNode : public TDependencyNode {
 public:
  int updates = 0;
  void Update(TSubject*) override { ++updates; }
};

// A node is not itself a pointer, so the casts go through its conversion to const IDependency*.
bool DependsOn(TDependencyNode& node, TDependencyNode& other) {
  return static_cast<const IDependency*>(node)->IsDependentOn(static_cast<const IDependency*>(other));
}

}  // namespace

TEST(TDependencyNode, ChainIsFollowedOneWay) {
  TDependencyNode x, y, z;
  x.DependsOn(&y);
  y.DependsOn(&z);
  EXPECT_TRUE(DependsOn(x, z));
  EXPECT_FALSE(DependsOn(z, x));
  EXPECT_FALSE(DependsOn(y, x));
  // DependsOn attached x to y, so the detaching is called on y, the node being observed.
  y.Detach(&x);
  z.Detach(&y);
}

TEST(TDependencyNode, TwoCycleEndsAndNoNodeDependsOnItself) {
  TDependencyNode x, y;
  x.DependsOn(&y);
  y.DependsOn(&x);
  EXPECT_TRUE(DependsOn(y, x));
  EXPECT_TRUE(DependsOn(x, y));
  // The path x to y to x leads back to the start, yet a node is not counted as dependent on
  // itself.
  EXPECT_FALSE(DependsOn(x, x));
  EXPECT_FALSE(DependsOn(y, y));
  y.Detach(&x);
  x.Detach(&y);
}

TEST(TDependencyNode, DiamondEnds) {
  TDependencyNode w, x, y, z, stranger;
  w.DependsOn(&x);
  w.DependsOn(&y);
  x.DependsOn(&z);
  y.DependsOn(&z);
  EXPECT_TRUE(DependsOn(w, z));
  EXPECT_FALSE(DependsOn(w, stranger));
  EXPECT_FALSE(DependsOn(z, w));
  x.Detach(&w);
  y.Detach(&w);
  z.Detach(&x);
  z.Detach(&y);
}

TEST(TDependencyNode, DependsOnUpdatesOnceAtOnceAndOnEveryNotification) {
  CountingNode x;
  TDependencyNode y;
  x.DependsOn(&y);
  EXPECT_EQ(1, x.updates);
  y.Notify();
  EXPECT_EQ(2, x.updates);
  y.Detach(&x);
}

TEST(TDependencyNode, DependsOnTwiceRecordsAndAttachesTwice) {
  CountingNode x;
  TDependencyNode y;
  x.DependsOn(&y);
  x.DependsOn(&y);
  // Each DependsOn has already updated x once; the reset leaves only the updates from the
  // notification, one per attachment.
  x.updates = 0;
  y.Notify();
  EXPECT_EQ(2, x.updates);
  EXPECT_TRUE(DependsOn(x, y));
  // Two attachments were made, so two detaches undo them.
  y.Detach(&x);
  y.Detach(&x);
}

TEST(TDependencyNode, AttachOfANodeMakesItDependentAndObserving) {
  TDependencyNode y;
  CountingNode x;
  y.Attach(&x);
  EXPECT_TRUE(DependsOn(x, y));
  EXPECT_FALSE(DependsOn(y, x));
  EXPECT_EQ(1, x.updates);
  y.Detach(&x);
}

TEST(TDependencyNode, ModifiesRecordsTheEdgeWithoutAttaching) {
  CountingNode x;
  TDependencyNode y;
  y.Modifies(&x);
  EXPECT_TRUE(DependsOn(x, y));
  y.Notify();
  EXPECT_EQ(0, x.updates);
}

TEST(TDependencyNode, NullOtherNodeIsRefused) {
  TDependencyNode x;
  EXPECT_THROW(x.DependsOn(nullptr), TKTCoreException);
  EXPECT_THROW(x.Modifies(nullptr), TKTCoreException);
  // The cast gives the null the type of a node pointer, so the call is the one that attaches
  // nodes.
  EXPECT_THROW(x.Attach(static_cast<TDependencyNode*>(nullptr)), TKTCoreException);
}

TEST(TMultiDependency, ASearchLeavesThePathAsItFoundIt) {
  TDependencyNode x, y, z;
  x.DependsOn(&y);
  y.DependsOn(&z);
  // The search uses the caller's vector as working space and must empty it again whether it finds
  // the node or not.
  std::vector<const IDependency*> path;
  EXPECT_TRUE(static_cast<const IDependency*>(x)->IsDependentOn(z, path));
  EXPECT_TRUE(path.empty());
  EXPECT_FALSE(static_cast<const IDependency*>(z)->IsDependentOn(x, path));
  EXPECT_TRUE(path.empty());
  y.Detach(&x);
  z.Detach(&y);
}
