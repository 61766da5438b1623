/*
 * Decodes UTF-8 one code point at a time and builds on that step to replace bad bytes and to trim
 * whitespace. decodeAt is the shared step: it reports the code point, how many bytes it used and
 * whether they were valid. decodeLossy and trimmed advance by that length, which is at least 1, so
 * every walk ends.
 */
#include "command-runner/TerminalText.h"

#include <algorithm>

namespace quenlith::terminal_text {

namespace {

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

// Precondition: offset < bytes.size(), since the lead byte is read unchecked.
Utf8Step decodeAt(std::string_view bytes, std::size_t offset)
{
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[offset + i]); };
    const std::size_t available = bytes.size() - offset;
    const unsigned char lead = at(0);
    if (lead < 0x80) {
        return {lead, 1, true};
    }

    std::size_t length = 0;
    char32_t value = 0;
    // The range of the second byte narrows for some lead bytes (no overlongs, no surrogates,
    // nothing above U+10FFFF).
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) {
            secondLow = 0xA0;
        } else if (lead == 0xED) {
            secondHigh = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) {
            secondLow = 0x90;
        } else if (lead == 0xF4) {
            secondHigh = 0x8F;
        }
    } else {
        // Leads 0x80 to 0xC1 and 0xF5 to 0xFF never start a valid sequence. For example, 0xC0
        // could only start an overlong form.
        return {0, 1, false};
    }

    for (std::size_t i = 1; i < length; ++i) {
        if (i >= available) {
            // A sequence cut off at the end counts as one invalid step covering the bytes present.
            // Example: a trailing E2 82 is one step of length 2.
            return {0, i, false};
        }
        const unsigned char byte = at(i);
        // Examples: E0 80 80 is overlong and fails against 0xA0, ED A0 80 is a surrogate and fails
        // against 0x9F, and F4 90 would exceed U+10FFFF.
        const bool inRange = i == 1 ? (byte >= secondLow && byte <= secondHigh) : isContinuation(byte);
        if (!inRange) {
            // The length stops before the offending byte, so that byte is decoded again as a
            // possible lead. Example: C3 41 gives one invalid step, then 'A'.
            return {0, i, false};
        }
        // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        value = (value << 6) | (byte & 0x3F);
    }
    return {value, length, true};
}

std::string decodeLossy(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t offset = 0; offset < bytes.size();) {
        const Utf8Step step = decodeAt(bytes, offset);
        if (step.valid) {
            text.append(bytes.substr(offset, step.length));
        } else {
            // Each invalid step, whatever its length, becomes one U+FFFD in UTF-8.
            text.append("\xEF\xBF\xBD");
        }
        offset += step.length;
    }
    return text;
}

bool isWhitespace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

std::string trimmed(std::string_view text)
{
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t offset = 0; offset < text.size();) {
        const Utf8Step step = decodeAt(text, offset);
        // Invalid bytes count as content, so trimming never removes them.
        if (!step.valid || !isWhitespace(step.codePoint)) {
            begin = std::min(begin, offset);
            end = offset + step.length;
        }
        offset += step.length;
    }
    // Example: "  a b\n" gives begin 2 and end 5, so the result is "a b". For all-whitespace or
    // empty text, begin stays at size and end at 0, giving an empty string.
    return begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
}

bool isBlank(std::string_view text)
{
    return trimmed(text).empty();
}

} // namespace quenlith::terminal_text
