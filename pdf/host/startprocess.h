// Starting a program without a shell and without waiting for it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Starts `program` (found by the usual program search) with `args`; its
// standard streams go nowhere. Failures are ignored.
void startDetached(const std::string& program, const std::vector<std::string>& args);

#ifndef _WIN32
// Runs `program` with `args` and returns what it wrote to its standard
// output, or nothing when it cannot be started, fails, or is still running
// after `limit` (it is then killed). At most 64 KiB is kept.
std::optional<std::string> outputOf(const std::string& program, const std::vector<std::string>& args,
                                    std::chrono::milliseconds limit);
#endif

#ifdef _WIN32
// One argument quoted by the rules that CommandLineToArgvW and the C
// runtime use to split a command line again.
std::wstring quoteArgument(const std::wstring& arg);
#endif
