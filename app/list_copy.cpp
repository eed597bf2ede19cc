/*
 * Keeps the last accepted update list on disk and spares its transfer while the server says it
 * still holds. Fetch reads the copy, sends its validators as conditions and notes in the object's
 * fields whether the copy or a whole list came back. It writes nothing itself: the caller reports
 * afterwards through Accepted, which stores, removes or leaves the copy, or through DropKept,
 * which discards a refused copy so that another Fetch gets the list whole. Each report concerns
 * the latest Fetch.
 */
#include "app/list_copy.h"

#include <chrono>
#include <cstdio>
#include <span>

#include "platform/fs/replacing_file.h"
#include "platform/fs/whole_file.h"

namespace vornak {
namespace {

// The writer and the parser share these three texts. A changed layout needs a changed first line
// too, or copies already on disk would be read by the wrong rules.
constexpr std::string_view kFormLine = "vornakupd list copy 1\n";
constexpr std::string_view kEtagPrefix = "ETag: ";
constexpr std::string_view kModifiedPrefix = "Last-Modified: ";

// The explicit length 3 keeps the NUL in the set; a view made from the literal alone would end
// before it.
bool FramingSafe(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The next line of `text` from `at` on (without its LF), or nothing when no LF follows.
std::optional<std::string_view> NextLine(std::string_view text, std::size_t& at) {
  const std::size_t end = text.find('\n', at);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view line = text.substr(at, end - at);
  at = end + 1;
  return line;
}

std::string BodyText(const http::TBodyBuffer& body) {
  std::string text;
  text.reserve(body.Size());
  for (const std::span<const char> piece : body.RemainingPieces()) {
    text.append(piece.data(), piece.size());
  }
  return text;
}

}  // namespace

std::string ListCopyText(const TListCopy& copy) {
  std::string text(kFormLine);
  text.append(kEtagPrefix).append(copy.etag).append("\n");
  text.append(kModifiedPrefix).append(copy.lastModified).append("\n\n");
  text.append(copy.bytes);
  return text;
}

std::optional<TListCopy> ParseListCopy(std::string_view text) {
  if (!text.starts_with(kFormLine)) return std::nullopt;
  std::size_t at = kFormLine.size();
  const std::optional<std::string_view> etag = NextLine(text, at);
  const std::optional<std::string_view> modified = NextLine(text, at);
  // The three reads must stay in this order, since each moves `at` on. After the blank line it
  // stands at the list's first byte, and the rest is taken as it is, line feeds included.
  const std::optional<std::string_view> blank = NextLine(text, at);
  if (!etag || !modified || !blank || !blank->empty() || !etag->starts_with(kEtagPrefix) ||
      !modified->starts_with(kModifiedPrefix)) {
    return std::nullopt;
  }
  TListCopy copy;
  copy.etag = std::string(etag->substr(kEtagPrefix.size()));
  copy.lastModified = std::string(modified->substr(kModifiedPrefix.size()));
  // With no validator there is no condition to send, so the server could never confirm this copy.
  if (copy.etag.empty() && copy.lastModified.empty()) return std::nullopt;
  copy.bytes = std::string(text.substr(at));
  return copy;
}

std::string ConditionalFields(const TListCopy& copy) {
  std::string fields;
  if (!copy.etag.empty() && FramingSafe(copy.etag)) {
    fields.append("If-None-Match: ").append(copy.etag).append("\r\n");
  }
  if (!copy.lastModified.empty() && FramingSafe(copy.lastModified)) {
    fields.append("If-Modified-Since: ").append(copy.lastModified).append("\r\n");
  }
  return fields;
}

std::optional<std::int64_t> ParseHttpDate(std::string_view text) {
  // "Sun, 06 Nov 1994 08:49:37 GMT": 29 bytes exactly.
  static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // The length is tested first because the fixed positions below rely on it. The weekday's name is
  // not checked.
  if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT" ||
      text[7] != ' ' || text[11] != ' ' || text[16] != ' ' || text[19] != ':' || text[22] != ':') {
    return std::nullopt;
  }
  auto number = [&](std::size_t at, std::size_t length) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const std::size_t month = kMonths.find(text.substr(8, 3));
  const std::optional<int> day = number(5, 2);
  const std::optional<int> year = number(12, 4);
  const std::optional<int> hour = number(17, 2);
  const std::optional<int> minute = number(20, 2);
  const std::optional<int> second = number(23, 2);
  // `month` is an offset into the joined names: "Nov" is at 30, and 30 / 3 + 1 = 11. A text such
  // as "anF" is found at 1, across two names, and is refused. Second 60 admits a leap second.
  if (month == std::string_view::npos || month % 3 != 0 || !day || !year || !hour || !minute ||
      !second || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(*year),
                                         std::chrono::month(static_cast<unsigned>(month / 3 + 1)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // Refuses days the month does not have, such as 0 or 31 February.
  if (!date.ok()) return std::nullopt;
  const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  // The example date is day 9075, and 9075 * 86400 + 31777 = 784111777.
  return days * 86400 + *hour * 3600 + *minute * 60 + *second;
}

http::TBodyBuffer TListFetch::Fetch(http::THttpCli& client, const std::string& address,
                                    std::uint64_t limit) {
  // Cleared before the request, so that after a failed Get a report cannot act on an earlier
  // fetch's list.
  FFresh.reset();
  FStale = false;
  FFromCopy = false;
  std::optional<TListCopy> kept;
  if (FIgnoreCopy) {
    FIgnoreCopy = false;
  } else if (const std::optional<std::string> text = fs::ReadWholeFile(FCopyPath)) {
    kept = ParseListCopy(*text);
  }

  http::THttpCli::TGetOptions options;
  http::TResponseHead head;
  options.finalHead = &head;
  options.bodyLimit = limit;
  if (kept) {
    options.extraFields = ConditionalFields(*kept);
    // A 304 is acceptable only if a condition was sent; ConditionalFields may have left both
    // validators out.
    options.acceptNotModified = !options.extraFields.empty();
  }
  http::TBodyBuffer body = client.Get(address, options);
  // FFresh and FStale stay unset here, so Accepted leaves the file as it is.
  if (head.status == 304 && kept) {
    FFromCopy = true;
    http::TBodyBuffer copy;
    copy.Append(kept->bytes.data(), kept->bytes.size());
    return copy;
  }

  // The validators may stand for this list when its modification lies settled in the past.
  const std::string* modified = head.Field("Last-Modified");
  const std::string* date = head.Field("Date");
  const std::optional<std::int64_t> modifiedAt = modified ? ParseHttpDate(*modified) : std::nullopt;
  const std::optional<std::int64_t> dateAt = date ? ParseHttpDate(*date) : std::nullopt;
  // Modified at 08:49:37 and answered at 08:49:38 differs by 1 and is not kept; answered at
  // 08:49:39 it is. A missing or unreadable date counts as unsettled.
  if (!modifiedAt || !dateAt || *dateAt - *modifiedAt < 2) {
    FStale = kept.has_value();
    return body;
  }
  TListCopy fresh;
  if (const std::string* etag = head.Field("ETag")) fresh.etag = *etag;
  fresh.lastModified = *modified;
  fresh.bytes = BodyText(body);
  // A server may send the whole list although nothing changed; an identical copy is not written
  // again.
  if (!kept || !(*kept == fresh)) FFresh = std::move(fresh);
  return body;
}

void TListFetch::Accepted() {
  if (FFresh) {
    fs::TReplacingFile file;
    if (file.Open(FCopyPath) && file.Write(ListCopyText(*FFresh))) file.Commit();
  } else if (FStale) {
    std::remove(FCopyPath.c_str());
  }
  FFresh.reset();
  FStale = false;
  FFromCopy = false;
}

bool TListFetch::DropKept() {
  // Clearing the flag makes a second call return false, and a whole fetch never sets it, so a
  // caller that retries on true does not go round endlessly.
  if (!FFromCopy) return false;
  FFromCopy = false;
  // Without this, a file that could not be removed would bring the same 304 and the same refused
  // bytes again.
  FIgnoreCopy = true;
  std::remove(FCopyPath.c_str());
  return true;
}

}  // namespace vornak
