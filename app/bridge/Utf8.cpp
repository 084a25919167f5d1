/*
 * Checks and repairs UTF-8 by stepping through the bytes one sequence at a time. A shared scanner
 * reports either the length of a good sequence or how many bytes to replace, so checking and
 * repairing agree on what is well-formed.
 */
#include "bridge/Utf8.h"

#include <cstring>

namespace vantorell {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence that starts at `at`, or 0 with
// `bad` set to the length of the maximal ill-formed subpart found there.
size_t sequenceAt(std::string_view s, size_t at, size_t &bad) {
  // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and pass as
  // ASCII.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80)
    return 1;
  size_t need = 0;
  // Narrower second-byte bounds refuse overlong forms after E0 and F0, surrogates after ED, and
  // values above U+10FFFF after F4.
  unsigned char low = 0x80, high = 0xBF; // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead == 0xE0) {
    need = 2, low = 0xA0;
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    need = 2;
  } else if (lead == 0xED) {
    need = 2, high = 0x9F;
  } else if (lead == 0xF0) {
    need = 3, low = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    need = 3;
  } else if (lead == 0xF4) {
    need = 3, high = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  size_t i = at + 1;
  for (size_t k = 0; k < need; ++k, ++i) {
    const unsigned char lo = k == 0 ? low : 0x80, hi = k == 0 ? high : 0xBF;
    if (i >= s.size() || byte(i) < lo || byte(i) > hi) {
      // The byte that breaks the sequence is not counted, so it is examined afresh: E2 82 41 sets
      // 2 here, and the 41 survives as "A".
      bad = i - at;
      return 0;
    }
  }
  return need + 1;
}

} // namespace

bool isValidUtf8(std::string_view bytes) {
  size_t at = 0, bad = 0;
  while (at < bytes.size()) {
    const size_t n = sequenceAt(bytes, at, bad);
    if (n == 0)
      return false;
    at += n;
  }
  return true;
}

std::string validUtf8(std::string_view bytes) {
  size_t at = 0, bad = 0;
  // Most texts are well-formed: copy them in one go.
  while (at < bytes.size()) {
    const size_t n = sequenceAt(bytes, at, bad);
    if (n == 0)
      break;
    at += n;
  }
  if (at == bytes.size())
    return std::string(bytes);

  std::string out;
  // A replacement takes three bytes and may stand for a single one, so the result can outgrow the
  // input; the reserve is only a starting size.
  out.reserve(bytes.size() + 8);
  out.append(bytes.substr(0, at));
  while (at < bytes.size()) {
    const size_t n = sequenceAt(bytes, at, bad);
    if (n == 0) {
      out.append(kReplacement);
      at += bad;
    } else {
      out.append(bytes.substr(at, n));
      at += n;
    }
  }
  return out;
}

std::string validUtf8(const char *text) {
  return text ? validUtf8(std::string_view(text, std::strlen(text))) : std::string();
}

} // namespace vantorell
