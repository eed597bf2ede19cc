// Signed update lists: the signature file that travels beside the list file (the list's name +
// ".sig"), the publisher's public key in the text form a publisher pastes, and the rules a pass
// applies before it trusts a list. The list file itself is not touched, so updaters that know
// nothing of signatures read it as before. No operating-system calls here: the signature is
// checked by platform/crypto.
//
// The signature file, lines ending in LF (a CR before it is allowed), nothing else in it:
//
//   VORNAK-LIST-SIGNATURE 1
//   sequence: 42
//   expires: 2027-06-30T00:00:00Z      (optional, UTC)
//   signature: <base64 of r and s, 64 bytes>
//
// The signature covers SignedListHeader(...) followed by the list file's exact bytes, so none of
// the list, the sequence number and the expiry can be swapped for another.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vornak {

inline constexpr std::string_view kSignatureSuffix = ".sig";
inline constexpr std::string_view kSignatureFormatLine = "VORNAK-LIST-SIGNATURE 1";
// A signature file is a few lines; anything longer is not one.
inline constexpr std::size_t kMaxSignatureFileSize = 1024;
// Sequence numbers run from 1 to this (they are stored as signed 64-bit numbers elsewhere).
inline constexpr std::uint64_t kMaxListSequence = 0x7FFFFFFFFFFFFFFFull;

// Why a list is not trusted. Each has its own line for the user (SignedListText).
enum class TSignedListFault {
  KeyInvalid,      // the configured public key is not one
  Missing,         // the signature file could not be fetched
  Malformed,       // the signature file is not in the format above
  Mismatch,        // the signature is not the publisher's over this list
  Replayed,        // an older list than one already applied here
  Expired,         // the signature's expiry has passed
  DigestMismatch,  // a downloaded file is not the one the signed list names
};

// The line the user sees for a fault, in English or Korean (UTF-8).
std::string SignedListText(TSignedListFault fault, bool korean);

// A list that is not trusted; what() is the English line.
class ESignedListError : public std::runtime_error {
 public:
  explicit ESignedListError(TSignedListFault fault)
      : std::runtime_error(SignedListText(fault, false)), FFault(fault) {}
  TSignedListFault Fault() const { return FFault; }

 private:
  TSignedListFault FFault;
};

struct RListSignature {
  std::uint64_t sequence = 0;
  std::optional<std::int64_t> expires;   // seconds since 1970-01-01 00:00:00 UTC
  std::vector<unsigned char> signature;  // r and s, 32 bytes each
};

// Reads a signature file. Throws ESignedListError(Malformed) for anything but the format above:
// another first line, a line out of order or repeated, a sequence number with a sign, leading
// zero or outside 1..kMaxListSequence, an expiry that is no real UTC time between the years 1970
// and 9999, a signature that is not canonical base64 of 64 bytes, more than
// kMaxSignatureFileSize bytes, a NUL byte, a blank or extra line.
RListSignature ParseListSignature(std::string_view bytes);

// The signature file's text for these values (LF line ends), which ParseListSignature reads back.
std::string FormatListSignature(const RListSignature& signature);

// What the signature covers ahead of the list's bytes: the format line, the sequence number and
// the expiry ("-" when there is none), each on its own line, then an empty line.
std::string SignedListHeader(std::uint64_t sequence, std::optional<std::int64_t> expires);

// The publisher's public key from its text form: base64 of the DER SubjectPublicKeyInfo of a P-256
// key, blanks and line ends around it ignored. Throws ESignedListError(KeyInvalid).
std::vector<unsigned char> ParseListPublicKey(std::string_view text);
std::string FormatListPublicKey(std::span<const unsigned char> publicKeyInfo);

// The expiry's text form, "YYYY-MM-DDTHH:MM:SSZ", and back (nothing for any other text).
std::string FormatUtcTime(std::int64_t seconds);
std::optional<std::int64_t> ParseUtcTime(std::string_view text);

// Strict base64 (RFC 4648 alphabet with "=" padding, no line breaks, unused bits zero), so that
// one value has one text.
std::string Base64Encode(std::span<const unsigned char> bytes);
std::optional<std::vector<unsigned char>> Base64Decode(std::string_view text);

// The rules for a fetched list and its signature file, in this order: the file's format
// (Malformed), the signature over header and list under the key (Mismatch), the sequence number
// against the highest one applied in this add-on folder (Replayed when lower; the same number
// again is the same list fetched again), the expiry against `now` in seconds since 1970 (Expired
// from the expiry's second on). Returns the list's sequence number; throws ESignedListError.
std::uint64_t CheckSignedList(std::span<const unsigned char> publicKeyInfo,
                              std::string_view signatureFile, std::string_view listBytes,
                              std::uint64_t appliedSequence, std::int64_t now);

}  // namespace vornak
