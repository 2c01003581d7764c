// One window program per user and app data folder. A second start hands
// its launch file (or nothing) to the program that runs and ends; the
// running one opens it and comes to the front.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// True when a program of this user with the app data folder `appData` runs
// and took `launch` (absolute path or empty): this process should end.
// Otherwise this process is that program from now on.
bool handOffToRunning(const std::string& appData, const std::string& launch);

// Takes the hand-offs of later starts: `open` is called with each launch
// file, on a thread of its own (it must post to the UI thread), and answers
// whether the window takes it; the later start runs on its own when not.
// Only after handOffToRunning answered false. Where later starts are
// answered before this (Linux: from the moment the socket is bound), their
// files wait in the queue for the page (handoffs.h).
void takeHandOffs(std::function<bool(const std::string&)> open);

// A stable name part for the app data folder (FNV-1a, 64 bits, as hex).
std::string instanceKey(const std::string& appData);

// The script that opens a handed-over launch file in the page, by the
// launch file rule; empty when there is nothing to open (the window only
// comes to the front).
std::string handOffScript(const std::string& launch);

#ifdef _WIN32
// Marks the running program's window so that later starts find it.
void markInstanceWindow(void* window);
// The launch file of a hand-off (the COPYDATASTRUCT of a WM_COPYDATA), or
// nothing when the message is not one.
std::optional<std::string> handOffOf(const void* copyData);
#endif
