// Storing a downloaded body at its local path, replacing the old file in one step.
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/replacing_file.h"
#include "platform/text/ascii.h"
#include "update/update_run.h"

namespace vornak {

namespace {

// The text from the path's last full stop on, unless a separator or drive colon follows it.
std::string_view ExtensionOf(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  if (path.find_first_of("\\/:", dot) != std::string_view::npos) return {};
  return path.substr(dot);
}

bool StartsWithByteOrderMark(http::TBodyBuffer& body) {
  unsigned char head[3] = {};
  body.Rewind();
  const bool marked =
      body.Read(head, 3) == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF;
  body.Rewind();
  return marked;
}

// Offset of the first CR or LF of the body, or its size when there is none.
std::size_t FirstLineEnd(const http::TBodyBuffer& body) {
  std::size_t offset = 0;
  for (const std::span<const char> piece : body.RemainingPieces()) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      if (piece[i] == '\r' || piece[i] == '\n') return offset + i;
    }
    offset += piece.size();
  }
  return offset;
}

// Writes `count` bytes of the body from its position on, advancing the position.
bool WriteFromBody(fs::TReplacingFile& file, http::TBodyBuffer& body, std::size_t count) {
  const std::size_t end = body.Position() + count;
  for (const std::span<const char> piece : body.RemainingPieces()) {
    if (count == 0) break;
    const std::size_t take = piece.size() < count ? piece.size() : count;
    if (!file.Write(piece.data(), take)) return false;
    count -= take;
  }
  body.Seek(end);
  return count == 0;
}

// The first line of a body that begins with a UTF-8 byte order mark is written with a bare LF
// for its line end: a CR and the one byte after it (whatever it is) become one LF. A CR with
// nothing after it is a failure. The rest of the body is left to the caller.
bool WriteRewrittenFirstLine(fs::TReplacingFile& file, http::TBodyBuffer& body) {
  const std::size_t lineEnd = FirstLineEnd(body);
  if (lineEnd == body.Size()) return WriteFromBody(file, body, lineEnd);
  char endByte = 0;
  body.Seek(lineEnd);
  body.Read(&endByte, 1);
  body.Rewind();
  if (endByte == '\n') return WriteFromBody(file, body, lineEnd + 1);
  if (lineEnd + 1 >= body.Size()) return false;
  if (!WriteFromBody(file, body, lineEnd) || !file.Write("\n", 1)) return false;
  body.Seek(lineEnd + 2);
  return true;
}

}  // namespace

bool SaveDownloadedFile(http::TBodyBuffer& body, const std::string& path) {
  try {
    bool rewriteFirstLine = false;
    if (AsciiLower(ExtensionOf(path)) == ".xml") {
      if (body.Size() < 3) return false;
      rewriteFirstLine = StartsWithByteOrderMark(body);
    }
    body.Rewind();

    fs::TReplacingFile file;
    if (!file.Open(path)) return false;
    if (rewriteFirstLine && !WriteRewrittenFirstLine(file, body)) return false;
    for (const std::span<const char> piece : body.RemainingPieces()) {
      if (!file.Write(piece.data(), piece.size())) return false;
    }
    return file.Commit();
  } catch (...) {
    // Storing reports failure by its result only (e.g. no memory for a path).
    return false;
  }
}

}  // namespace vornak
