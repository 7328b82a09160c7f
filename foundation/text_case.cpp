/*
 * Case-insensitive helpers that fold only the ASCII letters and leave every other byte, including
 * UTF-8 bytes, unchanged. The comparisons all build on AsciiUpperChar. WindowsNameLess orders
 * strings first with letter case ignored, then breaks ties by raw byte order.
 */
#include "text_case.h"

#include <algorithm>

char AsciiUpperChar(char c) {
    // 32 is the distance from 'a' to 'A', so for example 'q' becomes 'Q'.
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

char AsciiLowerChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

std::string AsciiUpperCase(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), AsciiUpperChar);
    return result;
}

std::string AsciiLowerCase(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), AsciiLowerChar);
    return result;
}

bool SameText(std::string_view a, std::string_view b) {
    // Checking the length first lets std::equal compare only equal-sized ranges, so "Abc" matches
    // "aBC".
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return AsciiUpperChar(x) == AsciiUpperChar(y);
           });
}

bool StartsText(std::string_view prefix, std::string_view text) {
    return text.size() >= prefix.size() && SameText(prefix, text.substr(0, prefix.size()));
}

bool EndsText(std::string_view suffix, std::string_view text) {
    // The size check keeps substr from starting before the beginning of text.
    return text.size() >= suffix.size() &&
           SameText(suffix, text.substr(text.size() - suffix.size()));
}

// Example: "A" against "a" ties when folded, so raw bytes decide: 65 < 97 gives true. Folding to
// upper also puts '_' (95) after every letter, so "a" sorts before "_x".
bool WindowsNameLess(std::string_view a, std::string_view b) {
    const auto upperByte = [](char c) { return static_cast<unsigned char>(AsciiUpperChar(c)); };
    const bool lessUpper =
        std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                     [&](char x, char y) { return upperByte(x) < upperByte(y); });
    if (lessUpper)
        return true;
    const bool greaterUpper =
        std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                     [&](char x, char y) { return upperByte(x) < upperByte(y); });
    if (greaterUpper)
        return false;
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Unsigned bytes make characters above 127 sort after ASCII rather than before it.
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}
