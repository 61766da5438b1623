#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenlith {

// UTF-8 text helpers shared by preparation and execution. Bytes that are not valid UTF-8 are
// never passed through as text: they are either replaced or escaped.
namespace terminal_text {

// One step of decoding: a well-formed sequence of `length` bytes, or an ill-formed one whose
// maximal subpart is `length` bytes long (at least 1).
struct Utf8Step {
    char32_t codePoint = 0;
    std::size_t length = 1;
    bool valid = false;
};

Utf8Step decodeAt(std::string_view bytes, std::size_t offset);

// Every ill-formed or incomplete sequence becomes U+FFFD.
std::string decodeLossy(std::string_view bytes);

// Whitespace and newline characters in the Unicode sense (category Z, tab, line ends, U+0085).
bool isWhitespace(char32_t codePoint);
// The text without whitespace and newline characters at either end.
std::string trimmed(std::string_view text);
bool isBlank(std::string_view text);

} // namespace terminal_text
} // namespace quenlith
