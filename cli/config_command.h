// "velkor config": the settings file on the user's terms.
#pragma once

#include <string>
#include <vector>

// Runs "velkor config [KEY [VALUE]]", given the words after "config" exactly as they came
// (a value such as -1 is a value, not an option; the command line has refused more than two):
// without a KEY lists every setting, with a KEY prints its value, with a VALUE as well stores
// it in the settings file at once. Loads the settings itself. Gives the exit status: 0, 1 when
// the file cannot be written, 2 for a usage error. The caller checks that standard output
// took what was printed.
int RunConfigCommand(const std::vector<std::string>& arguments);
