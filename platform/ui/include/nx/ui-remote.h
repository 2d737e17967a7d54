// Windows that another process may find and post to: a resident window of one program (the
// status monitor) receives messages posted by another (the language monitor in the spooler's
// process).
//
// A published window has a Unix datagram socket under the root ("ui/windows/", folder 0700,
// socket 0600) named after its class and title. FindWindow in another process of the same user
// finds it there and PostMessage sends the message's three values. The receiving side checks the
// sender's credentials: a datagram from another user is dropped (and counted), whatever the file
// modes allow. A socket left behind by a process that died is removed by the next FindWindow that
// meets it.
#pragma once

#include <cstddef>

#include "nx/winuser.h"

namespace nx::ui {

// Publishes a top-level window of this thread; false with the last error when the socket cannot
// be made. Destroying the window withdraws it.
bool publish_window(HWND hwnd);
// Datagrams refused because their sender was another user or they were malformed (for tests and
// diagnostics).
std::size_t refused_remote_messages();

}  // namespace nx::ui
