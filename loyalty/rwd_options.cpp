/*
 * Reads the command line: FindOptionValue scans the parameters for one option, and ReadRwdOptions
 * takes each of three options or its default.
 */
#include "rwd_options.h"

#include "text_case.h"

std::optional<std::string> FindOptionValue(const std::vector<std::string>& parameters,
                                           std::string_view name) {
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const std::string_view parameter = parameters[i];
        // With name "uid", "-UID:42" gives "42", "-uidX" gives "X", and "-u" is too short to name
        // it.
        if (parameter.size() < name.size() + 1 || parameter.front() != '-' ||
            !SameText(parameter.substr(1, name.size()), name)) {
            continue;
        }
        std::string_view rest = parameter.substr(name.size() + 1);
        if (!rest.empty()) {
            if (rest.front() == ':')
                rest.remove_prefix(1);
            return std::string(rest);
        }
        if (i + 1 < parameters.size() && !parameters[i + 1].starts_with('-'))
            return parameters[i + 1];
        return std::string();
    }
    return std::nullopt;
}

TRwdOptions ReadRwdOptions(const std::vector<std::string>& parameters) {
    // An option given without a value keeps the empty text; the default applies only when it is
    // absent.
    return TRwdOptions{
        .outPage = FindOptionValue(parameters, "htmlPage").value_or("fidOut.html"),
        .errorTemplatePage = FindOptionValue(parameters, "errorTemplate").value_or("fidError.html"),
        .ExternalIdentifier =
            FindOptionValue(parameters, "uid").value_or(std::string(DefaultCustomerId)),
    };
}
