#pragma once

// Lets pending user-interface events run: the one yield point of the code base. Timers,
// clicks and engine events may run nested inside the caller.
void yieldEvents();

// Waits `milliseconds` on a timer while events keep running, as at a yield point.
void waitWithEvents(int milliseconds);
