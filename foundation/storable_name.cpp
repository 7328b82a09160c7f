/*
 * Decides whether a peer's file name may be stored. The checks run in order and stop at the first
 * failure, so the archive-form test only sees names that passed the others.
 */
#include "storable_name.h"

#include <algorithm>
#include <cctype>

#include "text_case.h"
#include "text_utils.h"

namespace {

bool AreDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// Six digits, "-", eight digits or more (the time and the counter), ".zip" in any case.
bool HasArchiveForm(std::string_view name) {
    constexpr std::string_view Extension = ".zip";
    constexpr std::size_t DateDigits = 6;
    // The shortest archive name has 6 + 1 + 8 + 4 = 19 characters, such as "261212-14300501.zip".
    // Anything shorter is not an archive.
    constexpr std::size_t MinTimeAndCounterDigits = 8;
    if (name.size() < DateDigits + 1 + MinTimeAndCounterDigits + Extension.size() ||
        !EndsText(Extension, name))
        return false;
    const std::string_view stem = name.substr(0, name.size() - Extension.size());
    // With at least 19 characters the stem keeps 15, so stem[DateDigits] is in range.
    return AreDigits(stem.substr(0, DateDigits)) && stem[DateDigits] == '-' &&
           AreDigits(stem.substr(DateDigits + 1));
}

}  // namespace

bool IsStorableName(std::string_view name) {
    // An empty name also finds no character other than a blank, so it counts as blank.
    const bool blank = name.find_first_not_of(' ') == std::string_view::npos;
    return !blank && !name.starts_with('.') && !HoldsControlCharacter(name) &&
           !SameText(name, PendingArchivesFile) && !HasArchiveForm(name);
}
