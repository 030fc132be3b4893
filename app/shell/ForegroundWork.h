#pragma once

// Work a person is waiting for, such as the frames asked for on screen, counted from the moment
// it is queued until it has ended. Background reading (the file set loader) waits between files
// while any is counted, so that on a machine with few cores the frames shown come first.

class ForegroundWork
{
public:
    // Counts one piece of such work for its lifetime.
    class Scope
    {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    // True while some such work is queued or running.
    static bool Busy();
};
