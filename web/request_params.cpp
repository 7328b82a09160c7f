/*
 * Splits an HTTP request target into a percent-decoded path and a list of "name=value" parameters.
 * When the request is a POST with a form-encoded body, the body's parameters are added after those
 * of the query. ReadRequestTarget runs these steps and then refuses the request if the decoded
 * path or any decoded parameter is not valid UTF-8.
 */
#include "request_params.h"

#include "code_page.h"
#include "text_case.h"
#include "text_utils.h"
#include "url_text.h"

TRequestTarget ParseRequestTarget(std::string_view target) {
    TRequestTarget result;
    const std::size_t query = target.find('?');
    // With no '?', substr(0, npos) takes the whole target as the path. The false argument keeps
    // '+' as it is in the path.
    result.Path = UrlDecode(target.substr(0, query), false);
    if (query != std::string_view::npos)
        AppendFormParameters(target.substr(query + 1), result.Params);
    return result;
}

void AppendFormParameters(std::string_view encoded, std::vector<std::string>& params) {
    for (const std::string& piece : SplitString(encoded, '&')) {
        if (piece.empty())
            continue;
        // The piece is split at its first '=' only, so "a=b=c" gives name "a" and value "b=c".
        const std::size_t equals = piece.find('=');
        std::string line = UrlDecode(piece.substr(0, equals), true);
        if (equals != std::string::npos)
            line += "=" + UrlDecode(std::string_view(piece).substr(equals + 1), true);
        params.push_back(std::move(line));
    }
}

bool IsFormContentType(std::string_view contentType) {
    // For "application/x-www-form-urlencoded; charset=UTF-8", the part before ';' is trimmed and
    // compared without regard to case.
    const std::string_view mediaType = contentType.substr(0, contentType.find(';'));
    return SameText(Trim(mediaType), "application/x-www-form-urlencoded");
}

std::optional<TRequestTarget> ReadRequestTarget(std::string_view target, bool isPost,
                                                std::string_view contentType, std::string_view body,
                                                std::string& refusal) {
    TRequestTarget result = ParseRequestTarget(target);
    // The check runs after decoding, because an escape such as "%FF" can produce bytes that are
    // not UTF-8 even when the target itself is plain ASCII.
    if (!IsValidUtf8(result.Path)) {
        refusal = "the path is not valid UTF-8";
        return std::nullopt;
    }
    if (isPost && IsFormContentType(contentType))
        AppendFormParameters(body, result.Params);
    for (const std::string& param : result.Params) {
        if (!IsValidUtf8(param)) {
            refusal = "the parameters are not valid UTF-8";
            return std::nullopt;
        }
    }
    return result;
}
