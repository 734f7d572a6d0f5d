#pragma once

#include <functional>

class QObject;

// Lets pending user-interface events run: the one yield point of the code base. Timers,
// clicks and engine events may run nested inside the caller.
void yieldEvents();

// Waits up to `milliseconds` while events keep running, as at a yield point; returns early once
// `stop` (when given) answers true, so a wait never holds up a cancel.
void waitWithEvents(int milliseconds, const std::function<bool()> &stop = {});

// Runs `command` once control is back in the event loop, when the menu or window it was chosen
// in has finished handling the click. A command that lets events run (a check, a recount, a
// dialog) must not run inside that handling: a menu deletes itself on close, and handling that
// goes on after the command would touch a deleted menu. Dropped when `owner` is gone by then.
void runAfterCurrentEvent(QObject *owner, std::function<void()> command);
