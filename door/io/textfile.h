// Paged display of text and ANSI files to the caller and the local screen.
#pragma once

constexpr int DISPLAY_BUFFER_SIZE = 2048; // allocated by open_door (display_buffer)
constexpr int DISPLAY_BLOCK = 2000;       // bytes read per block
constexpr int DISPLAY_PIECE = 254;        // most bytes sent in one piece

// Shows the file page by page with the "More: " question; CTRL-K or
// DUMP_USER stop it. A typed word beginning with NS turns paging off.
// Returns 0 when the file was shown or stopped, 1 when it could not be opened.
int display_file(const char *path);
