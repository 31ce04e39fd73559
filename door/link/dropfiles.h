// The drop-file readers. Each returns what the file says, or why it could
// not be read; none writes the visit record or shows anything: open_door
// stores the fields and reports a failure.
#pragma once

#include "door/link/link.h"

enum dropfile_kind : int {
    DROP_PCBOARD,  // PCBOARD.SYS, fixed offsets in two layouts
    DROP_CALLINFO, // CALLINFO.BBS (WILDCAT)
    DROP_GENERIC,  // GENERIC.SYS
    DROP_DOOR32,   // DOOR32.SYS
    DROP_52_LINES, // any other name (GAP)
};

// The kind a path names: by substring of its upper-cased form.
dropfile_kind dropfile_kind_of(const char *path);

struct dropfile_read {
    int rc = LINK_OK;              // LINK_OK or LINK_FAILED
    const char *message = nullptr; // after a failure: the screen text, the path follows it
    char why[160] = "";            // after a failure: the reason, for the sysop's diagnostic
    dropfile_fields fields;        // the record as the file gives it
    char conferences[LINE_IMAGE_SIZE + 1] = ""; // the conference line, when has_conferences
    int has_conferences = 0;
    int users_file_off = 0; // CALLINFO.BBS and GENERIC.SYS: no user file
    int handle = -1;        // the drop file, left open after a read (positioned at 0)
    unsigned char image[LINE_IMAGE_SIZE] = {}; // the bytes read (the image)
    unsigned image_size = 0;
};

// Opens and reads the drop file at `path` as `kind`. Fields the file does
// not set keep their values in `before` (the record as it was).
dropfile_read read_dropfile(const char *path, dropfile_kind kind, const dropfile_fields &before);

// The parsers under it, on the bytes alone (no file, no clock). Each fills
// r.fields, or sets r.rc, r.message and r.why.
void parse_pcboard_sys(const unsigned char *bytes, unsigned n, dropfile_read &r);
void parse_line_dropfile(const unsigned char *bytes, unsigned n, dropfile_kind kind,
                         dropfile_read &r);

// A failure: LINK_FAILED with the screen text and the reason.
void dropfile_failed(dropfile_read &r, const char *message, const char *why);
