// The update list: the in-memory form of the list file, one entry per file of the add-on, in the
// order of the file. It owns its entries; entries are made and disposed only through it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/xml_document.h"

namespace vornak {

struct RUpdateInfo {
  std::string FileName;
  std::string Name;
  std::string MD5;
  std::string Modified;
  std::string Size;
  std::string LocalPath;
  std::string ServerPath;
};

class TUpdateInfo {
 public:
  TUpdateInfo() = default;
  TUpdateInfo(const TUpdateInfo&) = delete;
  TUpdateInfo& operator=(const TUpdateInfo&) = delete;
  ~TUpdateInfo() { Clear(); }

  RUpdateInfo& NewEntry();
  RUpdateInfo& Entry(std::size_t index) const;
  std::size_t Count() const noexcept;
  void RemoveEntry(const RUpdateInfo& entry);
  void Clear();

 private:
  std::vector<std::unique_ptr<RUpdateInfo>> FItems;
};

// True when LocalPath and FileName, joined as the pass joins them (either "/" or "\" as a
// separator), name a place inside the program's directory: not absolute, no drive name, no ".."
// component, no NUL byte.
bool JoinedPathStaysInside(std::string_view localPath, std::string_view fileName);

// Loads the fetched list file into the reader's document (emptied first). Throws the reader's
// EXmlError when it cannot be loaded.
void LoadListFile(xml::TXmlDocument& reader, std::string_view body);
// The same for a body the caller gives up (the fetched list joined into one string): the reader
// keeps that string rather than a second copy of a list that may be tens of MB.
void LoadListFileString(xml::TXmlDocument& reader, std::string body);

// Reads the loaded document into the list (which the caller has cleared), dropping faulty and
// unsafe entries silently, then empties the document.
void ReadUpdateList(xml::TXmlDocument& reader, TUpdateInfo& list);

}  // namespace vornak
