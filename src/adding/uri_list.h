#pragma once
// Reading the `text/uri-list` of a drop (one URI a line, CR LF, lines
// starting with '#' are comments) into the local files it names.
//
// A file manager writes each path as a `file:` URI with its raw bytes
// percent-encoded, so a name that is not valid in any character set survives
// the trip; the paths here are those bytes, decoded by hand rather than
// through a QString, which would replace such bytes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sollumo::adding {

// The file-system paths of the list, in its order, each exactly as its URI
// spells it once percent-decoded. Nothing (std::nullopt) when the list names
// no file, or when any entry is not a local file: another scheme (`http:`),
// a `file:` URI on another host, one with a query or fragment, a malformed
// escape, or a NUL byte. Local means no host, "localhost" or this machine's
// own host name.
std::optional<std::vector<std::string>> localFilesOfUriList(std::string_view uriList);

} // namespace sollumo::adding
