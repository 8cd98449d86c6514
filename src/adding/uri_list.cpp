/*
 * Cuts the list into lines and turns each one that is neither empty nor a comment into a path,
 * giving up on the whole list at the first that fails. Each URI has its scheme, host and
 * delimiters checked while still encoded and is decoded last, so an escaped '?' or '#' is never
 * taken for a delimiter.
 */
#include "uri_list.h"

#include "ascii_case.h"

#include <unistd.h>

#include <climits>

namespace sollumo::adding {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (text::lowered(a[k]) != text::lowered(b[k]))
            return false;
    }
    return true;
}

bool isThisHost(std::string_view host)
{
    if (host.empty() || equalsIgnoringCase(host, "localhost"))
        return true;
    // Zeroed and one byte longer than gethostname is told, so the name ends in NUL even if it was
    // cut short.
    char name[HOST_NAME_MAX + 1] = {};
    return gethostname(name, sizeof name - 1) == 0 && equalsIgnoringCase(host, name);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = text::lowered(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::optional<std::string> percentDecoded(std::string_view encoded)
{
    std::string bytes;
    bytes.reserve(encoded.size());
    for (std::size_t k = 0; k < encoded.size(); ++k) {
        if (encoded[k] != '%') {
            bytes.push_back(encoded[k]);
            continue;
        }
        // The bound keeps both digits inside the text: a trailing "%4" fails, while "%41" gives 4
        // << 4 | 1 = 65, 'A'.
        const int high = k + 2 < encoded.size() ? hexValue(encoded[k + 1]) : -1;
        const int low = high >= 0 ? hexValue(encoded[k + 2]) : -1;
        if (low < 0)
            return std::nullopt;
        bytes.push_back(char(high << 4 | low));
        k += 2;
    }
    return bytes;
}

// The path of one `file:` URI (file:///p, file://host/p, file:/p).
std::optional<std::string> localPathOf(std::string_view uri)
{
    constexpr std::string_view scheme = "file:";
    if (uri.size() < scheme.size() || !equalsIgnoringCase(uri.substr(0, scheme.size()), scheme))
        return std::nullopt;
    std::string_view rest = uri.substr(scheme.size());
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos || !isThisHost(rest.substr(0, slash)))
            return std::nullopt;
        // The slash stays as the start of the path: "//localhost/a" leaves "/a".
        rest.remove_prefix(slash);
    }
    // A query or fragment names no file; a literal '#' or '?' in a name is
    // written %23 or %3F.
    if (!rest.starts_with('/') || rest.find_first_of("?#") != std::string_view::npos)
        return std::nullopt;
    std::optional<std::string> path = percentDecoded(rest);
    // Tested after decoding, since "%00" becomes a NUL only then; C file calls would end the path
    // there.
    if (path && path->find('\0') != std::string::npos)
        return std::nullopt;
    return path;
}

} // namespace

std::optional<std::vector<std::string>> localFilesOfUriList(std::string_view uriList)
{
    std::vector<std::string> paths;
    while (!uriList.empty()) {
        const std::size_t end = uriList.find('\n');
        std::string_view line = uriList.substr(0, end);
        // Without a newline this is the last line; npos + 1 would wrap to 0, remove nothing and
        // loop forever.
        uriList.remove_prefix(end == std::string_view::npos ? uriList.size() : end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.empty() || line.starts_with('#'))
            continue;
        std::optional<std::string> path = localPathOf(line);
        if (!path)
            return std::nullopt;
        paths.push_back(std::move(*path));
    }
    if (paths.empty())
        return std::nullopt;
    return paths;
}

} // namespace sollumo::adding
