// Files handed over by later starts of the program. A start that comes
// while the first one is still starting finds a page that cannot open
// anything yet: its file waits here until the page, once ready, takes what
// has come, and only later files go to the page at once.
#pragma once

#include <string>
#include <vector>

#include "reply.h"

// Takes the launch file of a later start (an absolute path; empty when it
// had none, which is not queued). True when the page has taken the queue
// already and the caller hands the file to it at once; false when it waits
// here for the page.
bool queueHandOff(const std::string& launch);

// What has come so far, oldest first, emptied; from now on queueHandOff
// answers true.
std::vector<std::string> takeQueuedHandOffs();

// The endpoint `handoffs`: {"files":[<fileInfo>, ...]}, the files queued
// before the page was ready that are still there, oldest first.
void handOffs(Reply& r, Request& req);
