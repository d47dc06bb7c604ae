/*
 * Keeps one path text in two slash spellings. Assign rebuilds both from a single string, so they
 * cannot drift apart, and the other methods compute on the forward-slash form.
 */
#include "KelvoFilePath.h"

#include <algorithm>

namespace KelvoUtility {

TKelvoFilePath::TKelvoFilePath() = default;

TKelvoFilePath::TKelvoFilePath(const char* path) { Assign(path != nullptr ? path : ""); }

void TKelvoFilePath::Assign(const std::string& text) {
  mForward = text;
  std::replace(mForward.begin(), mForward.end(), '\\', '/');
  mBackward = text;
  std::replace(mBackward.begin(), mBackward.end(), '/', '\\');
}

TKelvoFilePath TKelvoFilePath::operator+(const TKelvoFilePath& other) const {
  TKelvoFilePath result;
  result.Assign(mForward + other.mForward);
  return result;
}

void TKelvoFilePath::DelimitEnd() {
  if (!mForward.empty() && mForward.back() != '/') Assign(mForward + "/");
}

TKelvoFilePath* TKelvoFilePath::GetParent() const {
  if (mForward.size() < 2) return nullptr;
  // Starting at the second-last character skips a trailing slash: "a/b/" gives "a", not "a/b".
  size_t slash = mForward.rfind('/', mForward.size() - 2);
  if (slash == std::string::npos || slash == 0) return nullptr;
  TKelvoFilePath* parent = new TKelvoFilePath();
  parent->Assign(mForward.substr(0, slash));
  return parent;
}

}  // namespace KelvoUtility
