// Writes a Signal + Background file with the camera library's writer, reads
// it back through the exported calls of libktkmfio, and leaves for the peer
// check: the file, each present source's data-start offset, frame size and
// frame count, and the frames as KTKMF_GetFrame gave them.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "KelvoTestFiles.h"
#include "KmfReaderFixtures.h"
#include "ktkmfio.h"

namespace {

bool DumpSources(const std::string& dir, const char* tag, std::ofstream& summary) {
  for (int s = KTKMF_Signal; s <= KTKMF_Source; ++s) {
    const auto source = static_cast<KTKMF_DataSource>(s);
    int present = 0;
    if (KTKMF_IsDataSourcePresent(source, &present) != KTKMF_SUCCESS) return false;
    if (!present) continue;
    unsigned int pixels = 0, frames = 0;
    long long start = 0;
    if (KTKMF_GetFrameSize(source, &pixels) != KTKMF_SUCCESS || KTKMF_GetNumberFrames(source, &frames) != KTKMF_SUCCESS ||
        KTKMF_GetDataStartBytePosition(source, &start) != KTKMF_SUCCESS)
      return false;
    const int position = s - KTKMF_Signal;
    summary << tag << ' ' << position << ' ' << start << ' ' << pixels << ' ' << frames << '\n';
    std::ofstream out(dir + "/" + tag + "_" + std::to_string(position) + ".f32", std::ios::binary | std::ios::trunc);
    std::vector<float> frame(pixels);
    for (unsigned int f = 0; f < frames; ++f) {
      if (KTKMF_GetFrame(source, f, frame.data(), pixels) != KTKMF_SUCCESS) return false;
      out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(pixels * 4));
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string dir = argv[1];
  const KmfReaderFixtures::SignalBackground fixture;
  const std::string bytes = fixture.Bytes();
  const std::string path = dir + "/peer.kmf";
  if (!KelvoTest::WriteFile(path, bytes)) return 1;

  std::ofstream summary(dir + "/summary.txt", std::ios::trunc);
  KTKMF_SetFileAccessMode(KTKMF_ReadHeaderOnly);
  if (KTKMF_ReadFromFile(path.c_str()) != KTKMF_SUCCESS || !DumpSources(dir, "file", summary)) return 1;
  KTKMF_SetFileAccessMode(KTKMF_ReadAll);
  if (KTKMF_ReadFromByteArray(reinterpret_cast<const unsigned char*>(bytes.data()),
                              static_cast<unsigned int>(bytes.size())) != KTKMF_SUCCESS ||
      !DumpSources(dir, "bytes", summary))
    return 1;
  KTKMF_CloseFile();
  return 0;
}
