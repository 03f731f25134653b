// Text in a fixed field of a record (a DEVMODE, a settings-file entry, a
// font-substitution record, a watermark): it runs to its first NUL, or to the
// field's end when the field holds none.  Every reader of such a field takes
// its text through these, never through a function that looks for the NUL
// past the field's end.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/win32.h"

// Characters before the first NUL within `cells` cells; `cells` when they
// hold none.
inline size_t Text_Length(const WCHAR* text, size_t cells) {
    size_t n = 0;
    while (n < cells && text[n]) ++n;
    return n;
}

template <size_t N>
size_t Field_Length(const WCHAR (&field)[N]) {
    return Text_Length(field, N);
}

// The field's text, never reaching past the field.
template <size_t N>
std::basic_string_view<WCHAR> Field_Text(const WCHAR (&field)[N]) {
    return std::basic_string_view<WCHAR>(field, Field_Length(field));
}

// Whether the field's text ends with a NUL inside the field.
template <size_t N>
bool Field_IsEnded(const WCHAR (&field)[N]) {
    return Field_Length(field) < N;
}

// Ends a text that fills its field without a NUL: it is cut at the last
// cell, so that the field holds at most N - 1 characters and its NUL.
template <size_t N>
void Field_End(WCHAR (&field)[N]) {
    field[N - 1] = 0;
}
