/*
 * Records which nodes depend on which and answers whether one reaches another. A node's
 * mDependencies points to those of the nodes it directly depends on, and IsDependentOn searches
 * that graph depth first. Attach and DependsOn add an edge and also subscribe the dependent node
 * as an observer; Modifies adds the edge alone.
 */
#include "ktcore.h"

#include <algorithm>

namespace {

void RefuseNullNode(const TDependencyNode* node, const char* operation) {
  if (node == nullptr) {
    throw TKTCoreException("TDependencyNode: Error - null node passed to %s", operation);
  }
}

// Keeps this node on the search path for one branch, also when the search
// throws.
class TPathEntry {
 public:
  TPathEntry(std::vector<const IDependency*>& path, const IDependency* node) : mPath(path) {
    mPath.push_back(node);
  }
  ~TPathEntry() { mPath.pop_back(); }
  TPathEntry(const TPathEntry&) = delete;
  TPathEntry& operator=(const TPathEntry&) = delete;

 private:
  std::vector<const IDependency*>& mPath;
};

}  // namespace

TMultiDependency::~TMultiDependency() = default;

void TMultiDependency::DependsOn(const IDependency* dependency) {
  mDependencies.push_back(dependency);
}

bool TMultiDependency::IsDependentOn(const IDependency* dependency) const {
  std::vector<const IDependency*> path;
  return IsDependentOn(dependency, path);
}

bool TMultiDependency::IsDependentOn(const IDependency* dependency,
                                     std::vector<const IDependency*>& path) const {
  TPathEntry entry(path, this);
  for (const IDependency* direct : mDependencies) {
    // Skipping what is already on the path ends the search in a cycle. If A and B depend on each
    // other, asking A about A visits B, finds A on the path and answers false.
    if (std::find(path.begin(), path.end(), direct) != path.end()) {
      continue;
    }
    if (direct == dependency || direct->IsDependentOn(dependency, path)) {
      return true;
    }
  }
  return false;
}

TDependencyNode::TDependencyNode() = default;

TDependencyNode::~TDependencyNode() = default;

void TDependencyNode::Attach(TObserver* observer) { TSubject::Attach(observer); }

void TDependencyNode::Update(TSubject*) {}

void TDependencyNode::Attach(TDependencyNode* other) {
  RefuseNullNode(other, "Attach");
  other->mDependencies.DependsOn(&mDependencies);
  // The cast picks the observer overload; without it this method would call itself without end.
  Attach(static_cast<TObserver*>(other));
}

void TDependencyNode::DependsOn(TDependencyNode* other) {
  RefuseNullNode(other, "DependsOn");
  // The roles swap: this node becomes the observer and other the subject.
  other->Attach(this);
}

void TDependencyNode::Modifies(TDependencyNode* other) {
  RefuseNullNode(other, "Modifies");
  other->mDependencies.DependsOn(&mDependencies);
}

TDependencyNode::operator IDependency*() { return &mDependencies; }

TDependencyNode::operator const IDependency*() const { return &mDependencies; }
