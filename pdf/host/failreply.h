// Failures of the file layer as the Host API answers them: the one place
// where a kind becomes a status and Turkish words. The page tells the user
// what to do from the status; the text is for the record.
#pragma once

#include <string>

#include "files.h"
#include "reply.h"

// 507 a full disk, 403 no right to write or read there, 404 a folder or
// file that is not there, 413 larger than the file system takes, 400 a
// name it cannot take, 500 anything else.
unsigned statusOf(FailKind kind);

// The error reply of `fault`: its status and {"error":"<words>: <text>"}.
void fail(Reply& r, const Fault& fault);
