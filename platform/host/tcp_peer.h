// What the host's TCP knows of a caller who is not taking the bytes sent:
// how many it still holds for the peer, and whether the peer's window is shut.
#pragma once

namespace pc {

// Bytes a TCP socket holds that its peer has not acknowledged; 0 for other
// sockets, whose peer already holds what was written.
int tcp_unacknowledged(int fd);

// Whether the peer of a TCP socket advertises no room: its program has left
// its receive buffer full. False where the host cannot say.
bool tcp_peer_window_shut(int fd);

} // namespace pc
