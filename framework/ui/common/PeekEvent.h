#pragma once

// The event pump of long work on the main thread: dispatches every event already queued
// (clicks on a shown Cancel button, timers, redraws) and returns; returns at once when none is.
void PeekEvent();
