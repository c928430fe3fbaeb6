// Code page 437 (OEM) and 1252 (ANSI) conversions from and to UTF-8, and the width of texts on a
// terminal, for the building tools.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace tvse {

// Unicode code point of a byte in the set; 0 for the five undefined bytes of 1252.
uint32_t Cp437ToUnicode(uint8_t byte);
uint32_t Cp1252ToUnicode(uint8_t byte);

// Decodes UTF-8 into code points; nullopt when the text is not valid UTF-8.
std::optional<std::u32string> DecodeUtf8(const std::string& text);
std::string EncodeUtf8(uint32_t codePoint);

// The text in the set, or nullopt when a character has no form there (or the text is not UTF-8).
std::optional<std::string> Utf8ToCp437(const std::string& text);
std::optional<std::string> Utf8ToCp1252(const std::string& text);
std::string Cp437ToUtf8(const std::string& bytes);
std::string Cp1252ToUtf8(const std::string& bytes);

// Columns a UTF-8 text takes on a terminal: two for wide (East Asian) characters, none for
// combining marks, one for the rest (and for each byte of text that is not UTF-8).
size_t DisplayWidth(const std::string& text);
// The text followed by blanks up to `columns` display columns.
std::string PadToWidth(const std::string& text, size_t columns);

}  // namespace tvse
