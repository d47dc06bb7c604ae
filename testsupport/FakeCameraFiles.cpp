/*
 * Turns descriptions of master and pattern files into text and writes them to disk. MasterText
 * regroups the flat block map by section and loop block, then pads with filler so that blocks
 * start at their requested line offsets. Both setters write through WriteFile, which places
 * relative names under Dir(); Clear empties that folder and enters it.
 */
#include "FakeCameraFiles.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "KelvoTestFiles.h"

namespace fakefiles {
namespace {

struct Block {
  std::string name;
  int offset;
  int lines;
};

// Only the instruction lines count towards the offsets MasterText keeps; the opening and closing
// tags do not.
void PutBlock(std::string& text, const std::string& name, int lines) {
  text += "<" + name + ">\n";
  for (int i = 0; i < lines; ++i) text += "PDT 1 00000000 0 0 0\n";
  text += "<\\" + name + ">\n";
}

}  // namespace

std::string BlockKey(const std::string& section, int loopBlock, const std::string& block) {
  return section + "/" + std::to_string(loopBlock) + "/" + block;
}

std::string MasterText(const MasterFile& file) {
  std::string text = "// test master file\nFileVersion = 2\nStructureVersion = 1\nVersion = 1\n";
  if (file.keepCleanTime) text += "SupportsGetKeepCleanTimeFunction = 1\n";
  if (file.startUpTime) text += "SupportsStartUpTimeFunction = 1\n";
  if (file.acceleratedCrop) text += "SupportsAcceleratedCropMode = 1\n";
  text += "CCD = TEST1024\n\n";

  // Sections named by the blocks, with their loop blocks and blocks.
  std::map<std::string, std::map<int, std::vector<Block>>> layout;
  for (const auto& entry : file.blocks) {
    const std::string& key = entry.first;
    // Splits at the first two slashes: "SINCIN/2/SHIFT" gives a = 6 and b = 8, so section SINCIN,
    // loop block 2, block SHIFT. A section name must therefore hold no slash, and the middle part
    // must be a number or std::stoi throws.
    const std::size_t a = key.find('/');
    const std::size_t b = key.find('/', a + 1);
    layout[key.substr(0, a)][std::stoi(key.substr(a + 1, b - a - 1))].push_back(
        {key.substr(b + 1), entry.second.first, entry.second.second});
  }
  // Indexing adds a section without blocks and leaves one that already has blocks as it is.
  for (const std::string& s : file.sections) layout[s];
  // A head's master file always holds a program: a file described without
  // sections gets the plain single-scan one, which no query looks for.
  if (layout.empty()) layout["SINCIN"];

  for (auto& section : layout) {
    text += "<" + section.first + "> test section>\n";
    // Loop blocks are written from 1 up to the highest number used, without gaps: if only 3 has
    // blocks, 1 and 2 are still written, each with a lone NOP.
    const int last = section.second.empty() ? 1 : section.second.rbegin()->first;
    for (int lb = 1; lb <= last; ++lb) {
      text += "<LB" + std::to_string(lb) + ">\n";
      std::vector<Block> blocks = section.second[lb];
      // Equal offsets keep the order of the map, which is by block name.
      std::stable_sort(blocks.begin(), blocks.end(), [](const Block& x, const Block& y) { return x.offset < y.offset; });
      std::vector<Block> late;
      int at = 0;
      int filler = 0;
      for (const Block& block : blocks) {
        // at is the next free line. Blocks at offsets 0, 1 and 5 with 2, 1 and 3 lines: the first
        // moves at to 2, the second is late, and the third gets 3 filler lines before it and moves
        // at to 8. The late one is written last.
        if (block.offset < at) {
          late.push_back(block);
          continue;
        }
        if (block.offset > at) PutBlock(text, "FILL" + std::to_string(++filler), block.offset - at);
        PutBlock(text, block.name, block.lines);
        at = block.offset + block.lines;
      }
      for (const Block& block : late) PutBlock(text, block.name, block.lines);
      if (blocks.empty()) PutBlock(text, "NOP", 1);
      text += "<\\LB" + std::to_string(lb) + ">\n";
    }
    text += "<\\" + section.first + ">\n\n";
  }
  return text;
}

void WriteFile(const std::string& name, const std::string& text) {
  const std::string path = !name.empty() && name[0] == '/' ? name : Dir() + "/" + name;
  const std::size_t slash = path.rfind('/');
  if (std::system(("mkdir -p '" + path.substr(0, slash) + "'").c_str()) != 0) std::abort();
  KelvoTest::WriteFile(path, text);
}

void SetMasterFile(const std::string& name, const MasterFile& file) { WriteFile(name, MasterText(file)); }

void SetPatternFile(const std::string& name, const std::set<std::string>& sections) {
  std::string text = "// test pattern file\n";
  for (const std::string& s : sections) text += "<" + s + ">\n000000000000000000000000\n000100000000000000000000\n<\\" + s + ">\n";
  WriteFile(name, text);
}

const std::string& Dir() {
  // Made once, on the first call; later calls return the same folder without emptying it.
  static const std::string dir = KelvoTest::UniqueDir("camera_files");
  return dir;
}

void Clear() {
  // chdir must follow the mkdir: the old working directory was removed, and the new folder of the
  // same name is a different directory.
  if (std::system(("rm -rf '" + Dir() + "' && mkdir -p '" + Dir() + "'").c_str()) != 0 || chdir(Dir().c_str()) != 0)
    std::abort();
}

}  // namespace fakefiles
