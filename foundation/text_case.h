#pragma once

#include <string>
#include <string_view>

// Letter-case rules of the program: only the ASCII letters fold, everywhere.
char AsciiUpperChar(char c);
char AsciiLowerChar(char c);
std::string AsciiUpperCase(std::string_view text);
std::string AsciiLowerCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view text);
bool EndsText(std::string_view suffix, std::string_view text);

// The order in which Windows lists the names of a folder: compared on ASCII upper case, ties
// broken by the bytes themselves so that the order is total.
bool WindowsNameLess(std::string_view a, std::string_view b);
