// Cosmic-ray removal from two exposures, against a numpy model of the rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "CosmicRays.h"
#include "KelvoTestFiles.h"

namespace {

template <typename Pixel>
std::string Bytes(const std::vector<Pixel>& image) {
  return std::string(reinterpret_cast<const char*>(image.data()), image.size() * sizeof(Pixel));
}

// Runs the helper on a and b and has the model judge what it left.
template <typename Pixel>
void CheckAgainstModel(const char* kind, std::vector<Pixel> a, std::vector<Pixel> b) {
  const std::string stem = KelvoTest::UniquePath(std::string("rays_") + kind);
  ASSERT_TRUE(KelvoTest::WriteFile(stem + "_a.bin", Bytes(a)));
  ASSERT_TRUE(KelvoTest::WriteFile(stem + "_b.bin", Bytes(b)));
  RemoveCosmicRays(a.data(), b.data(), static_cast<int>(a.size()));
  ASSERT_TRUE(KelvoTest::WriteFile(stem + "_a_out.bin", Bytes(a)));
  ASSERT_TRUE(KelvoTest::WriteFile(stem + "_b_out.bin", Bytes(b)));
  int status = -1;
  const std::string report =
      KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + COSMIC_RAYS_MODEL + " " + kind + " " + stem +
                                "_a.bin " + stem + "_b.bin " + stem + "_a_out.bin " + stem + "_b_out.bin 2>&1",
                            &status);
  EXPECT_EQ(status, 0) << report;
  for (const char* part : {"_a.bin", "_b.bin", "_a_out.bin", "_b_out.bin"}) std::remove((stem + part).c_str());
}

// Two exposures of one scene, the second `scale` times as long, each with
// its own noise and rays of `ray` counts in about one pixel of fifty.
template <typename Pixel>
void Exposures(std::vector<Pixel>& a, std::vector<Pixel>& b, long long base, long long spread, double scale,
               long long ray, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<long long> scene(base, base + spread), noise(-8, 8), hit(0, 49);
  const std::size_t count = 4096;
  a.resize(count);
  b.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const long long s = scene(random);
    long long va = s + noise(random), vb = static_cast<long long>(s * scale) + noise(random);
    if (hit(random) == 0) va += ray;
    if (hit(random) == 0) vb += ray;
    a[i] = static_cast<Pixel>(va);
    b[i] = static_cast<Pixel>(vb);
  }
}

TEST(CosmicRays, ImagesMatchTheModel) {
  struct Case {
    const char* what;
    std::function<void()> run;
  } const cases[] = {
      {"16-bit, equal exposures",
       [] {
         std::vector<uint16_t> a, b;
         Exposures(a, b, 1000, 500, 1.0, 20000, 1);
         CheckAgainstModel("uint16", a, b);
       }},
      // The ratio scales the first image's pixels, whatever the lengths.
      {"16-bit, second exposure twice as long",
       [] {
         std::vector<uint16_t> a, b;
         Exposures(a, b, 1000, 500, 2.0, 20000, 5);
         CheckAgainstModel("uint16", a, b);
       }},
      // Sums beyond 32 bits.
      {"32-bit, bright",
       [] {
         std::vector<uint32_t> a, b;
         Exposures(a, b, 2000000000LL, 1000000, 1.0, 1000000, 2);
         CheckAgainstModel("uint32", a, b);
       }},
      // Expected values beyond int range take its top.
      {"32-bit, above int range",
       [] {
         std::vector<uint32_t> a, b;
         Exposures(a, b, 3000000000LL, 1000000, 1.0, 1000000, 6);
         CheckAgainstModel("uint32", a, b);
       }},
      {"signed, around zero",
       [] {
         std::vector<int32_t> a, b;
         Exposures(a, b, -100, 1000, 1.0, 5000, 3);
         CheckAgainstModel("int32", a, b);
       }},
      // A negative sum gives a negative ratio: the expected values change
      // sign and scaling back may leave int range.
      {"signed, negative sum",
       [] {
         std::vector<int32_t> a, b;
         Exposures(a, b, -2000, 100, 1.0, 3000, 4);
         b[7] = 2000000000;
         b[8] = -2000000000;
         CheckAgainstModel("int32", a, b);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.run();
  }
}

TEST(CosmicRays, WithoutARatioNothingChanges) {
  struct Case {
    const char* what;
    std::vector<int32_t> a, b;
  } const cases[] = {
      {"second sum 0", {100, 200, 5000, 300}, {0, 0, 0, 0}},
      {"first sum 0", {0, 0, 0, 0}, {100, 200, 5000, 300}},
      {"signed values summing to 0", {-5, 5, 900, -900}, {7, -7, 40, -40}},
      {"both sums 0", {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> a = c.a, b = c.b;
    RemoveCosmicRays(a.data(), b.data(), static_cast<int>(a.size()));
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
    CheckAgainstModel("int32", c.a, c.b);
  }
  std::vector<uint16_t> a = {10, 60000, 10}, b = {0, 0, 0};
  RemoveCosmicRays(a.data(), b.data(), 3);
  EXPECT_EQ(a, (std::vector<uint16_t>{10, 60000, 10}));
  RemoveCosmicRays(a.data(), static_cast<uint16_t*>(nullptr), 3);
  RemoveCosmicRays(a.data(), a.data(), -1);
  EXPECT_EQ(a, (std::vector<uint16_t>{10, 60000, 10}));
}

// Two exposures of one scene, a ray in each: r = 790 / 799. The first
// image's third pixel (expected 395 in the second, which holds 100) takes
// 100 / r; the second image's fourth pixel takes its expected 98. The other
// pixels lie within the noise.
TEST(CosmicRays, TheImageWithTheRayIsMended) {
  std::vector<unsigned int> a = {100, 100, 400, 100, 90}, b = {100, 104, 100, 400, 95};
  RemoveCosmicRays(a.data(), b.data(), 5);
  EXPECT_EQ(a, (std::vector<unsigned int>{100, 100, 101, 100, 90}));
  EXPECT_EQ(b, (std::vector<unsigned int>{100, 104, 100, 98, 95}));
}

}  // namespace
