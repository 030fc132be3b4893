#pragma once

// Stops every worker thread before the program returns from main: the dispatch pool and Qt's
// global pool (used by image scaling), so that no thread outlives the application.
void EndThreads();
