// Text from outside the program (printer, paper and file names, command-line words) on a terminal:
// a control character could recolour it or start a line of its own, so each is shown as \xHH.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Whether `unit` is a C0 or C1 control character or DEL. Tab is not: it moves, it does not forge.
bool IsControlCharacter(char16_t unit);

// `text` with every control character as "\x" and two upper-case hex digits. With
// `keepFinalLineFeed`, a line feed that ends the text stays one.
std::u16string EscapeControlCharacters(std::u16string_view text, bool keepFinalLineFeed = false);
std::string EscapeControlCharacters(std::string_view utf8, bool keepFinalLineFeed = false);

} // namespace platform
