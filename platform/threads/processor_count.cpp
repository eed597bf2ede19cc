#include "platform/threads/processor_count.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace vornak {
namespace {

std::string_view Trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::uint64_t> Number(std::string_view text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<unsigned> ProcessorsFromCpuMax(std::string_view text) {
  text = Trimmed(text);
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view quotaText = text.substr(0, space);
  const std::optional<std::uint64_t> period = Number(Trimmed(text.substr(space + 1)));
  if (quotaText == "max" || !period || *period == 0) return std::nullopt;
  const std::optional<std::uint64_t> quota = Number(quotaText);
  if (!quota || *quota == 0) return std::nullopt;
  // 1.5 processors' time is spread over two threads better than held to one.
  const std::uint64_t whole = (*quota + *period - 1) / *period;
  return static_cast<unsigned>(std::clamp<std::uint64_t>(whole, 1, 1u << 16));
}

std::optional<std::string> CgroupV2Path(std::string_view procSelfCgroup) {
  while (!procSelfCgroup.empty()) {
    const std::size_t end = procSelfCgroup.find('\n');
    const std::string_view line = procSelfCgroup.substr(0, end);
    if (line.substr(0, 3) == "0::") {
      const std::string_view path = Trimmed(line.substr(3));
      if (!path.empty() && path.front() == '/') return std::string(path);
      return std::nullopt;
    }
    if (end == std::string_view::npos) break;
    procSelfCgroup.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::vector<std::string> CgroupFolders(const std::string& mount, std::string_view path) {
  std::vector<std::string> folders;
  // A path that climbs out of its hierarchy names nothing the process can read.
  if (path.find("/..") != std::string_view::npos) return folders;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  for (;;) {
    folders.push_back(mount + std::string(path));
    if (path.empty()) break;
    path = path.substr(0, path.rfind('/'));
  }
  return folders;
}

unsigned UsableProcessors(unsigned affinityProcessors,
                          const std::vector<std::string>& cpuMaxTexts) {
  unsigned usable = std::max(affinityProcessors, 1u);
  for (const std::string& text : cpuMaxTexts) {
    if (const std::optional<unsigned> capped = ProcessorsFromCpuMax(text)) {
      usable = std::min(usable, *capped);
    }
  }
  return usable;
}

}  // namespace vornak
