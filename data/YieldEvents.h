#pragma once

#include <functional>

// Lets pending user-interface events run: the one yield point of the code base. Timers,
// clicks and engine events may run nested inside the caller.
void yieldEvents();

// Waits up to `milliseconds` while events keep running, as at a yield point; returns early once
// `stop` (when given) answers true, so a wait never holds up a cancel.
void waitWithEvents(int milliseconds, const std::function<bool()> &stop = {});
