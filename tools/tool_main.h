// The tools' last word on a failure none of their checks foresaw: an
// exception that reaches `main` ends the program with its message and the
// program's own failure code, never with an abort.
#pragma once

#include <cstdio>
#include <exception>
#include <functional>
#include <new>

namespace tools {

// Runs the program's body; an exception out of it is said as "TOOL: WHAT",
// `cleanUp` (when given) removes what the run made, and the program ends
// with `failCode`.
inline int GuardedMain(const char* tool, int failCode, const std::function<int()>& body,
                       const std::function<void()>& cleanUp = nullptr)
{
    const char* what = "an unknown error";
    try {
        return body();
    } catch (const std::bad_alloc&) {
        what = "not enough memory";
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", tool, e.what());
        what = nullptr;
    } catch (...) {
    }
    if (what) std::fprintf(stderr, "%s: %s\n", tool, what);
    if (cleanUp) {
        try {
            cleanUp();
        } catch (...) {
        }
    }
    return failCode;
}

}  // namespace tools
