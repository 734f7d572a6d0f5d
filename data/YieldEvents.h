#pragma once

// Lets pending user-interface events run: the one yield point of the code base. Timers,
// clicks and engine events may run nested inside the caller.
void yieldEvents();
