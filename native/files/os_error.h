// describe_os_error: the text form of an errno value used in failures and log lines,
// "No such file or directory (os error 2)".
#pragma once

#include <string>

namespace ostrel::helpers {

// The system's text for error_number, then " (os error ", the number and ")".
std::string describe_os_error(int error_number);

}  // namespace ostrel::helpers
