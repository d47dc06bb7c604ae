// Cost of the configuration readers and the diagnostic logs (medians, ours
// and the reference taking turns).
//
// ini_read_60_keys_latency: about 60 keys read from a 5 KB INI, each through
// its own open and scan, against one whole-file read of the same file.
// vrlog_record_kept_open_latency / vrlog_record_editable_latency: one
// vendor-request record with the log kept open or closed after each record,
// against an fwrite and fflush of a line of the same length.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "KelvoBench.h"
#include "KelvoPaths.h"
#include "PrivateProfile.h"
#include "SDKLogger.h"

namespace {

std::string WorkDir() {
  const char* dir = std::getenv("KELVO_BENCH_DIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// A detector INI of about 5 KB: six sections of ten keys and comment lines.
std::vector<std::pair<std::string, std::string>> WriteDetectorIni(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> keys;
  std::FILE* f = std::fopen(path.c_str(), "w");
  for (int s = 0; s < 6; ++s) {
    std::string section = "Section" + std::to_string(s);
    std::fprintf(f, "; settings of group %d, as the camera's configuration tool writes them\n[%s]\n", s,
                 section.c_str());
    for (int k = 0; k < 10; ++k) {
      std::string key = "Key Name " + std::to_string(k);
      std::fprintf(f, "%s = %d ; value of the setting number %d of the group\n", key.c_str(), k * 1000 + s, k);
      keys.emplace_back(section, key);
    }
  }
  std::fclose(f);
  return keys;
}

void IniBenchmark() {
  const std::string path = WorkDir() + "/bench_detector_" + std::to_string(::getpid()) + ".ini";
  auto keys = WriteDetectorIni(path);
  char buffer[256];
  std::vector<char> whole(64 * 1024);
  const auto times = KelvoBench::Alternate(
      51,
      [&] {
        for (const auto& k : keys) {
          GetPrivateProfileString(k.first.c_str(), k.second.c_str(), "", buffer, sizeof buffer, path.c_str());
        }
        KelvoBench::Require(buffer[0] != '\0', "INI read");
      },
      [&] {
        std::FILE* f = std::fopen(path.c_str(), "r");
        KelvoBench::Require(f != nullptr, "cannot open " + path);
        std::size_t got = std::fread(whole.data(), 1, whole.size(), f);
        std::fclose(f);
        KelvoBench::Require(got != 0, "fread of the INI");
      });
  KelvoBench::ReportLatency("ini_read_60_keys_latency", times.first.Median(), times.second.Median());
  std::remove(path.c_str());
}

void LogBenchmark(bool editable) {
  const std::string dir = WorkDir();
  KelvoUtility::SetPathOverride(KelvoUtility::KelvoPath::DiagnosticLogDir, dir);
  const std::string ini = dir + "/bench_vrlog_" + std::to_string(::getpid()) + ".ini";
  std::FILE* f = std::fopen(ini.c_str(), "w");
  std::fprintf(f, "[System]\nLogVR=1\nEditableVRLog=%d\n", editable ? 1 : 0);
  std::fclose(f);
  const int records = 2000;
  const int camera = 900 + (editable ? 1 : 0);
  std::string logPath;
  const std::string line = "14/12/26  9:08:11: VR(900): IN: {RW_FPGA:0xB0, 0x0001, 0x0000, 0000}: Ret=20002\n";
  const std::string refPath = dir + "/bench_fwrite_" + std::to_string(::getpid()) + ".txt";
  std::FILE* out = std::fopen(refPath.c_str(), "w");
  KelvoBench::Require(out != nullptr, "cannot open " + refPath);
  {
    TSDKVendorRequestLogger log(ini.c_str(), camera);
    logPath = log.GetPath();
    const auto times = KelvoBench::Alternate(
        5,
        [&] {
          for (int i = 0; i < records; ++i) log.VendorRequest(camera, 0xB0, i, 0, 0, 1, nullptr, nullptr, 20002);
        },
        [&] {
          for (int i = 0; i < records; ++i) {
            KelvoBench::Require(std::fwrite(line.data(), 1, line.size(), out) == line.size(), "fwrite");
            std::fflush(out);
          }
        });
    KelvoBench::ReportLatency(editable ? "vrlog_record_editable_latency" : "vrlog_record_kept_open_latency",
                              times.first.Median() / records, times.second.Median() / records);
  }
  std::fclose(out);
  // The records must have reached the log.
  std::FILE* written = std::fopen(logPath.c_str(), "r");
  KelvoBench::Require(written != nullptr && std::fseek(written, 0, SEEK_END) == 0 && std::ftell(written) > 0,
                      "the vendor-request log " + logPath + " holds nothing");
  std::fclose(written);
  std::remove(refPath.c_str());
  std::remove(logPath.c_str());
  std::remove(ini.c_str());
}

}  // namespace

int main() {
  IniBenchmark();
  LogBenchmark(false);
  LogBenchmark(true);
  return 0;
}
