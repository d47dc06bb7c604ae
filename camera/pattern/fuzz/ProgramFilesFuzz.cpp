// libFuzzer target of the loaders of a head's program files: the bytes are
// read as a master file and as a pattern file into the model, which is then
// copied and released. Every input must load (or load nothing) without a
// read or write out of bounds, a leak or a hang.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "PatternModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  TTriggerList triggers(kPatternListUpper, 0, 1);
  {
    std::istringstream s(text);
    LoadTriggerSections(s, triggers);
  }
  for (int i = 0; i < triggers.GetItemsInContainer(); ++i) {
    TTrigger copy(*triggers[i]);
    for (int n = 1; n <= copy.GetNumberLoopBlocks(); ++n) {
      TLoopBlock loopBlock;
      if (copy.GetLoopBlock(n, &loopBlock) == 0) {
        for (int b = 1; b <= loopBlock.GetNumberBlocks(); ++b) {
          TLoopInst inst;
          const TBlock* block = loopBlock.GetBlockPtr(b);
          for (int k = 1; block != nullptr && k <= block->GetNumberInsts(); ++k) block->GetInst(k, &inst);
        }
      }
      loopBlock.DeleteList();
    }
    copy.DeleteList();
  }
  ReleaseList(triggers);

  TPatternList patterns(kPatternListUpper, 0, 1);
  {
    std::istringstream s(text);
    LoadPatterns(s, patterns);
  }
  for (int i = 0; i < patterns.GetItemsInContainer(); ++i) {
    TPattern copy(*patterns[i]);
    for (int n = 1; n <= copy.GetNumberLines(); ++n) (void)copy.GetStoredLine(n);
  }
  patterns.Flush(BSShouldDelete::Delete);

  // Each line as an instruction line.
  std::istringstream lines(text);
  std::string line;
  while (PatternText::ReadLine(lines, line, kMasterLineLimit)) {
    TLoopInst inst;
    inst.Load(line.c_str());
  }
  return 0;
}
