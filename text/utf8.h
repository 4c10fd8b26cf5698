#pragma once

#include <string>
#include <string_view>

namespace pelorin {

// UTF-8 <-> UTF-16 conversion, portable, giving the texts that MultiByteToWideChar and
// WideCharToMultiByte give with CP_UTF8 and flags 0, in every build.
//
// decodeUtf8: well-formed sequences become their characters, four-byte sequences surrogate
// pairs. Each ill-formed piece becomes one U+FFFD per "maximal subpart" (the Unicode
// Standard's recommended practice, chapter 3, as in the WHATWG decoder): a lead byte and the
// continuation bytes that can still belong to it give one U+FFFD, and the byte that broke
// the sequence is decoded afresh. Bytes that can never start a sequence (80-C1, F5-FF) give
// one U+FFFD each. Overlong forms (C0, C1, E0 80-9F, F0 80-8F), encoded surrogates
// (ED A0-BF) and values above U+10FFFF (F4 90-BF, F5-FF) are ill-formed.
std::u16string decodeUtf8(std::string_view bytes);

// encodeUtf8: every character to its UTF-8 bytes, a surrogate pair to one four-byte sequence;
// a lone surrogate becomes U+FFFD (EF BF BD). No terminating zero.
std::string encodeUtf8(std::u16string_view text);

// A POSIX path's bytes in UTF-16 and back without loss, so that a path that is not UTF-8
// opens what it names: decodeUtf8KeepingBytes decodes as decodeUtf8 does, but gives each byte
// of an ill-formed piece as the lone surrogate U+DC00 + byte (U+DC80 to U+DCFF: a byte below
// 0x80 is never ill-formed), and encodeUtf8KeepingBytes turns each such surrogate back into its
// byte. encodeUtf8 shows the same surrogate as U+FFFD, as a title does.
std::u16string decodeUtf8KeepingBytes(std::string_view bytes);
std::string encodeUtf8KeepingBytes(std::u16string_view text);

}  // namespace pelorin
