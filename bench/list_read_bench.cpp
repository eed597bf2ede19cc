// Reading a list file: LoadListFile + ReadUpdateList over a generated list shaped like the
// server's (one element per file, the seven fields each on one line), at 10,000 and 100,000
// entries.
//
// `list_read_bench --write-list=PATH --entries=N` writes the same list to PATH and exits, so that
// a peer (xmllint --noout PATH) can be timed on exactly these bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/xml/xml_document.h"
#include "update/list/update_list.h"

namespace {

// A deterministic list: names, digests, stamps and sizes from a fixed-seed generator, spread over
// the add-on's folders as a real tree is.
std::string MakeList(int entries) {
  struct Folder {
    const char* local;
    const char* server;
    const char* prefix;
    const char* extension;
  };
  static const Folder kFolders[] = {
      {"images\\maps\\", "images/maps/", "exp04_rgn_zone_", ".dds"},
      {"images\\icons\\", "images/icons/", "icon_poi_", ".dds"},
      {"vornak\\", "vornak/", "poi_data_", ".xml"},
  };
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::string out;
  out.reserve(static_cast<std::size_t>(entries) * 360 + 64);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Files>\r\n";
  char digest[33];
  char line[512];
  for (int i = 0; i < entries; ++i) {
    const Folder& f = kFolders[i % 3];
    for (int d = 0; d < 32; d += 16) {
      std::snprintf(digest + d, 17, "%016llx", static_cast<unsigned long long>(next()));
    }
    const std::uint64_t r = next();
    std::snprintf(line, sizeof line,
                  "  <File>\r\n"
                  "    <FileName>%s%06d%s</FileName>\r\n"
                  "    <Name>%s%06d</Name>\r\n"
                  "    <MD5>%s</MD5>\r\n"
                  "    <Modified>20%02d-%02d-%02d %02d:%02d:%02d</Modified>\r\n"
                  "    <Size>%llu</Size>\r\n"
                  "    <LocalPath>%s</LocalPath>\r\n"
                  "    <ServerPath>%s</ServerPath>\r\n"
                  "  </File>\r\n",
                  f.prefix, i, f.extension, f.prefix, i, digest, static_cast<int>(r % 15 + 8),
                  static_cast<int>(r % 12 + 1), static_cast<int>(r % 28 + 1),
                  static_cast<int>(r % 24), static_cast<int>(r % 60), static_cast<int>(r / 60 % 60),
                  static_cast<unsigned long long>(r % 4000000 + 100), f.local, f.server);
    out += line;
  }
  out += "</Files>\r\n";
  return out;
}

void BmReadList(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  const std::string body = MakeList(entries);
  vornak::xml::TXmlDocument reader;
  vornak::TUpdateInfo list;
  for (auto _ : state) {
    list.Clear();
    vornak::LoadListFile(reader, body);
    vornak::ReadUpdateList(reader, list);
    if (list.Count() != static_cast<std::size_t>(entries)) {
      state.SkipWithError("wrong entry count");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(body.size()));
  state.counters["entries"] = entries;
}
BENCHMARK(BmReadList)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Loading alone, to tell the parser's share from the copying into entries.
void BmLoadOnly(benchmark::State& state) {
  const std::string body = MakeList(static_cast<int>(state.range(0)));
  vornak::xml::TXmlDocument reader;
  for (auto _ : state) {
    vornak::LoadListFile(reader, body);
    benchmark::DoNotOptimize(reader.HasRoot());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BmLoadOnly)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Handles --write-list=PATH [--entries=N]; returns true when it did.
bool WriteListIfAsked(int argc, char** argv, int& status) {
  std::string path;
  int entries = 100000;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--write-list=")) path = arg.substr(13);
    if (arg.starts_with("--entries=")) entries = std::atoi(argv[i] + 10);
  }
  if (path.empty()) return false;
  const std::string body = MakeList(entries);
  std::ofstream out(path, std::ios::binary);
  out.write(body.data(), static_cast<std::streamsize>(body.size()));
  out.close();
  status = out ? 0 : 1;
  if (status != 0) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  if (WriteListIfAsked(argc, argv, status)) return status;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
