// The caller's cursor and editing keys, sent as ESC sequences, decoded for
// sio_getbyte (input.cpp). The bytes come from RQUEUE, after any bytes that
// an unfinished sequence gave back.
#pragma once

#include <cstdint>

// Timer ticks (about 55 ms each) that the rest of a sequence may take after
// its ESC; an ESC with nothing after it for that long is the Esc key.
constexpr uint32_t CALLER_ESC_TICKS = 2;

bool caller_byte_waiting(); // a byte is held or in RQUEUE
int caller_byte();          // the next byte, -1 when none

bool caller_sequence_pending(); // an ESC came and its sequence is not finished
void caller_sequence_start();   // an ESC came just now
// Reads on in the pending sequence: 13 with scan_code set for a key it
// knows, 27 for a lone Esc (what followed it is given back), -1 when a
// sequence it does not know was swallowed, 0 while it waits for more.
int caller_sequence_step();
void caller_keys_reset(); // nothing pending or held
// Timer ticks until a pending ESC stands alone (UINT32_MAX with none).
uint32_t caller_keys_quiet_ticks();
