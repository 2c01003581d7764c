// Starting a program without a shell and without waiting for it.
#pragma once

#include <string>
#include <vector>

// Starts `program` (found by the usual program search) with `args`; its
// standard streams go nowhere. Failures are ignored.
void startDetached(const std::string& program, const std::vector<std::string>& args);

#ifdef _WIN32
// One argument quoted by the rules that CommandLineToArgvW and the C
// runtime use to split a command line again.
std::wstring quoteArgument(const std::wstring& arg);
#endif
