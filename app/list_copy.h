// The update list's copy, kept in the add-on folder with the validators its server sent (ETag,
// Last-Modified), so that a pass whose list has not changed asks for it conditionally and takes
// the copy when the server answers "304 Not Modified": a response head instead of the whole list,
// which is nearly all that a pass with nothing to do costs the server.
//
// The copy only saves the transfer: its bytes are those the server sent last time, and a signed
// list's signature, fetched afresh each pass, is checked over them as over a fetched list. It is
// written only once the pass has taken the list (its signature good, its XML loaded), and only for
// a list whose Last-Modified lies two seconds or more before the response's Date: a server's
// validators (nginx's ETag too) come from a modification time in whole seconds, and a list
// rewritten within the second it was fetched in would otherwise be answered "not modified". A
// copy that cannot be read, or whose form is not this file's, is ignored (the list is fetched
// whole); a copy that cannot be written is no error. A copy the pass cannot take (damaged on
// disk: its signature does not match, its XML does not load) is removed and the list fetched
// whole in the same pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/body_buffer.h"
#include "platform/http/http_client.h"
#include "update/run/own_files.h"  // kListCopyName, the copy's file name in the add-on folder

namespace vornak {

struct TListCopy {
  std::string etag;          // the ETag field's value as sent, or empty text
  std::string lastModified;  // the Last-Modified field's value as sent, or empty text
  std::string bytes;         // the list's bytes
  bool operator==(const TListCopy&) const = default;
};

// The copy file's text: a first line naming the form, the two validators on lines of their own,
// a blank line, then the list's bytes as they are.
std::string ListCopyText(const TListCopy& copy);
// Reads that text back; nothing when it is not of that form or has no validator.
std::optional<TListCopy> ParseListCopy(std::string_view text);

// The request's conditional header lines for a copy (If-None-Match, If-Modified-Since), each
// ending with CR LF; a validator holding a byte that would change the request's framing is left
// out.
std::string ConditionalFields(const TListCopy& copy);

// Seconds since 1970-01-01 00:00:00 UTC of an HTTP date in its preferred form
// ("Sun, 06 Nov 1994 08:49:37 GMT"); nothing for any other text.
std::optional<std::int64_t> ParseHttpDate(std::string_view text);

// The list's fetch with its copy at `copyPath`.
class TListFetch {
 public:
  explicit TListFetch(std::string copyPath) : FCopyPath(std::move(copyPath)) {}

  // Gets the list at `address` with `client`, conditionally when a copy is kept: the copy's bytes
  // when the server answers 304, otherwise the body. A body longer than `limit` fails with
  // "Response too large". Errors are the client's.
  http::TBodyBuffer Fetch(http::THttpCli& client, const std::string& address,
                          std::uint64_t limit = std::uint64_t{2} << 30);

  // After the pass has taken the list that Fetch returned: a new list whose validators may stand
  // becomes the copy; one that may not removes the old copy.
  void Accepted();

  // The pass could not take the list that Fetch returned. True when it was the copy's bytes (the
  // server answered 304): the copy is removed, and the next Fetch asks without a condition
  // even if the removal failed. False when Fetch got the list whole.
  bool DropKept();

 private:
  std::string FCopyPath;
  std::optional<TListCopy> FFresh;  // the list Fetch got whole, when it may be kept
  bool FStale = false;              // the list Fetch got whole may not be kept
  bool FFromCopy = false;           // Fetch returned the copy's bytes
  bool FIgnoreCopy = false;         // the next Fetch takes no copy
};

}  // namespace vornak
