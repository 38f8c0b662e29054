// describe_os_error: the text form of a system error number (errno, or GetLastError on Windows)
// used in failures and log lines, defined with the rest of each system's side of files,
// "No such file or directory (os error 2)".
#pragma once

#include <string>

namespace ostrel::helpers {

// The system's text for error_number (on Windows without its line break), then " (os error ", the number and ")".
std::string describe_os_error(int error_number);

}  // namespace ostrel::helpers
