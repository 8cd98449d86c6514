#pragma once
// Case of ASCII letters only, the same in every locale: for names the
// program matches itself (URI schemes and hosts, file extensions, the natural
// order of names), never for text shown to the user.

namespace sollumo::text {

constexpr char lowered(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

} // namespace sollumo::text
