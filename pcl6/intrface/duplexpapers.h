// The papers the duplex unit takes: the only papers printed on both sides.
// The UI's pages offer two-sided printing on a listed paper only, the
// conversion of an application's DEVMODE turns it off on any other paper,
// and qm-print refuses the other papers with --duplex.
#pragma once

#include "platform/win32.h"

inline constexpr SHORT kDuplexPapers[] = {DMPAPER_LETTER, DMPAPER_LEGAL, DMPAPER_A4, DMPAPER_FOLIO, 243 /* Oficio */};

// Whether the duplex unit takes the paper of that DEVMODE paper code.
constexpr bool DuplexPaper_Takes(int code) {
    for (SHORT listed : kDuplexPapers)
        if (listed == code) return true;
    return false;
}
