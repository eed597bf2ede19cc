// The case table that the INI differential test feeds to two probes: one over the Windows
// profile service (built by the cross build, run under Wine) and one over our own INI code. Both
// read the same table and print their results in the same form; tests/wine/ini_differential.py
// writes the table and compares the two outputs.
//
// Table: one case a line, fields separated by tabs, each field escaped ("\\", "\t", "\r", "\n",
// "\xHH"):
//   name  op  file  section  key  value  [probe-section  probe-key]...
// op is "read" or "write"; file is "none" (no file) or "=" followed by the file's bytes; value is
// what a write stores (ignored by a read). Every probe pair is read after the operation.
//
// A probe runs in two steps, each its own process, so that what a later read gives comes from the
// file and not from anything the implementation kept in memory (the Windows service caches):
//   act:     each case's file is made, the case's read or write done; prints per case
//              case <name>
//              read =<value> | read missing       (op read: section/key of the case)
//              write ok | write failed            (op write)
//   inspect: every probe pair read from the files "act" left; prints per case
//              case <name>
//              probe <section> <key> =<value> | probe <section> <key> missing
//              file =<bytes> | file none          (the file's bytes)
#pragma once

#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vornak::test {

struct TIniCase {
  std::string name;
  bool write = false;
  std::optional<std::string> file;
  std::string section, key, value;
  std::vector<std::pair<std::string, std::string>> probes;
};

// The two things a probe asks of an INI implementation. Read gives nothing for a missing value.
struct TIniBackend {
  std::function<std::optional<std::string>(const std::string& path, const std::string& section,
                                           const std::string& key)>
      read;
  std::function<bool(const std::string& path, const std::string& section, const std::string& key,
                     const std::string& value)>
      write;
};

inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 'r') {
      out += '\r';
    } else if (c == 'n') {
      out += '\n';
    } else if (c == 't') {
      out += '\t';
    } else if (c == 'x' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

inline std::string Escape(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u >= 0x7f || c == ' ') {
      // Blanks escaped too, so that fields split on spaces in the output.
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// "=" and the escaped value, or "missing".
inline std::string Field(const std::optional<std::string>& value) {
  if (!value) return "missing";
  std::string field = "=";
  field += Escape(*value);
  return field;
}

inline std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(Unescape(std::string_view(line).substr(
        start, tab == std::string::npos ? std::string::npos : tab - start)));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

inline std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Runs one step ("act" or "inspect") of every case of the table in `tableFile`, each on its file
// "case<n>.ini" in `folder` (which must end with the system's separator), and prints the results
// on standard output. Returns the process's exit status.
inline int RunIniCaseTable(const std::string& tableFile, const std::string& folder,
                           const std::string& step, const TIniBackend& backend) {
  if (step != "act" && step != "inspect") {
    std::cerr << "step must be act or inspect\n";
    return 2;
  }
  std::ifstream table(tableFile, std::ios::binary);
  if (!table) {
    std::cerr << "cannot read " << tableFile << "\n";
    return 2;
  }
  std::string line;
  int number = 0;
  while (std::getline(table, line)) {
    if (line.empty()) continue;
    const std::vector<std::string> fields = SplitTabs(line);
    if (fields.size() < 6 || fields.size() % 2 != 0) {
      std::cerr << "bad table line: " << line << "\n";
      return 2;
    }
    TIniCase c;
    c.name = fields[0];
    c.write = fields[1] == "write";
    if (fields[2] != "none") c.file = fields[2].substr(1);
    c.section = fields[3];
    c.key = fields[4];
    c.value = fields[5];
    for (std::size_t i = 6; i + 1 < fields.size(); i += 2) {
      c.probes.emplace_back(fields[i], fields[i + 1]);
    }

    const std::string path = folder + "case" + std::to_string(++number) + ".ini";
    std::cout << "case " << Escape(c.name) << "\n";
    if (step == "inspect") {
      for (const auto& [section, key] : c.probes) {
        const std::optional<std::string> value = backend.read(path, section, key);
        std::cout << "probe " << Escape(section) << " " << Escape(key) << " " << Field(value)
                  << "\n";
      }
      const std::optional<std::string> after = ReadWholeFile(path);
      std::cout << "file " << (after ? Field(after) : std::string("none")) << "\n";
      continue;
    }

    std::remove(path.c_str());
    if (c.file) {
      std::ofstream out(path, std::ios::binary);
      out << *c.file;
      if (!out.flush()) {
        std::cerr << "cannot write " << path << "\n";
        return 2;
      }
    }
    if (c.write) {
      std::cout << "write " << (backend.write(path, c.section, c.key, c.value) ? "ok" : "failed")
                << "\n";
    } else {
      const std::optional<std::string> value = backend.read(path, c.section, c.key);
      std::cout << "read " << Field(value) << "\n";
    }
  }
  std::cout.flush();
  return std::cout ? 0 : 2;
}

}  // namespace vornak::test
