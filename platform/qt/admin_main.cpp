// The parents' tool on Linux: a console program without Qt, on the Linux services of
// linux_admin_services.*; the language of the messages from the locale's environment.
#include <clocale>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "admin/admin.h"
#include "platform/qt/linux_admin_services.h"

namespace {

// The language of messages, as the C library would choose it.
std::string messages_locale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    nm::qt::LinuxAdminServices services;
    const std::vector<std::string> args(argv + 1, argv + argc);
    return nm::admin::run(args, services, nm::admin::language_of_locale(messages_locale()),
                          std::cin, std::cout, std::cerr);
}
