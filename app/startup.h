#pragma once
// Start-up: the command line becomes the open presentation script.

#include <string>
#include <string_view>

#include "engine/host.h"

namespace vimbra {

// The script path the argument names: the argument itself, or the text
// between its double quotes when it starts and ends with one (a launcher
// may pass the quotes on literally). A lone double quote fails with 5.
std::string script_path(std::string_view argument);

// The window's load procedure: opens the script named on the command line
// as script file number 1. Nothing of the script is read here.
void form_load(Host& host);

}  // namespace vimbra
