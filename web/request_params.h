#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A request target split into its percent-decoded path ("+" stays) and its query parameters.
struct TRequestTarget {
    std::string Path;
    std::vector<std::string> Params;
};

TRequestTarget ParseRequestTarget(std::string_view target);

// Appends the parameters of a form-encoded text ("a=1&b=x+y") as "name=value" lines, name and
// value decoded each ("+" a blank), in order; empty pieces are skipped and a piece without "="
// gives a line without one.
void AppendFormParameters(std::string_view encoded, std::vector<std::string>& params);

// The content type of a form-encoded body, parameters such as a charset allowed.
bool IsFormContentType(std::string_view contentType);

// What a request asks of the routes: its decoded path and its parameters, those of the query
// first, then those of a form-encoded body when it is posted. None when the path or a parameter
// is not valid UTF-8, with the reason for the refusal in refusal.
std::optional<TRequestTarget> ReadRequestTarget(std::string_view target, bool isPost,
                                                std::string_view contentType, std::string_view body,
                                                std::string& refusal);
