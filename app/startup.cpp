/*
 * Turns the command-line argument into the script's path, dropping one pair of surrounding double
 * quotes, and opens that path as the script file.
 */
#include "app/startup.h"

#include "player/step.h"

namespace vimbra {

std::string script_path(std::string_view argument) {
    bool quoted = !argument.empty() && argument.front() == '"' && argument.back() == '"';
    if (!quoted) return std::string(argument);
    // A lone `"` is both first and last character, so it counts as quoted and fails here.
    if (argument.size() < 2) throw Failure(FailureNumber::invalid_argument);
    return std::string(argument.substr(1, argument.size() - 2));
}

void form_load(Host& host) { host.open_file(script_file_number, script_path(host.command_line())); }

}  // namespace vimbra
