#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The customer looked up when the command line names none.
inline constexpr std::string_view DefaultCustomerId = "DEMO123456";

// What the command line asks of one run.
struct TRwdOptions {
    std::string outPage;             // htmlPage: relative to the current folder
    std::string errorTemplatePage;   // errorTemplate: relative to the program's folder
    std::string ExternalIdentifier;  // uid
};

// The value of one option among the parameters (the program name not included); nothing when
// no parameter names it. An option is "-" followed by its name in any letter case. Its value is
// the rest of that parameter (a ":" right after the name skipped) when there is a rest, else
// the next parameter when that does not begin with "-", else the empty text. The first
// parameter that names the option decides. A leading "/" introduces no option: it starts an
// absolute path.
std::optional<std::string> FindOptionValue(const std::vector<std::string>& parameters,
                                           std::string_view name);

// htmlPage, errorTemplate and uid, each with its default when the option is absent.
TRwdOptions ReadRwdOptions(const std::vector<std::string>& parameters);
