#pragma once
// The user's preferred interface languages as the operating system reports
// them, most preferred first ("pt-BR", "en-US", or POSIX forms such as
// "pt_BR"). Windows asks for the preferred UI languages; elsewhere the locale
// environment is read: the first entry of LANGUAGE, else the first set of
// LC_ALL, LC_MESSAGES and LANG, without encoding or modifier ("C" and
// "POSIX" name no language). Empty when nothing is known.

#include <string>
#include <vector>

namespace orvex::platform {

std::vector<std::string> system_languages();

}  // namespace orvex::platform
