#pragma once

// H.264 movies in an MPEG-4 file, over FFmpeg (libavformat, libavcodec with libx264,
// libswscale). The writer works on a temporary file beside the target and renames it only when
// the movie is complete, so a failed or abandoned movie never leaves a half-written file under
// the final name and an older file there survives. H.264 needs even sizes: an odd width or
// height is padded with black to the next even number. GPL code: this service builds into its
// own library, which only the application links.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class PlatformMovieWriter
{
public:
    PlatformMovieWriter();
    // Abandons an unfinished movie (its temporary file is removed).
    ~PlatformMovieWriter();
    PlatformMovieWriter(const PlatformMovieWriter&) = delete;
    PlatformMovieWriter& operator=(const PlatformMovieWriter&) = delete;

    // Starts a movie of width x height frames, each lasting frameNum / frameDen seconds.
    // False (with LastError) when the size or time is not usable or the encoder cannot start.
    bool Open(const std::string& path, int width, int height, int frameNum, int frameDen);
    // Appends one frame at presentation time pts (in frame durations). Pixels are 32 bits,
    // stored X, R, G, B, rows top first; a frame of another size is scaled to the movie's.
    bool AppendFrame(const uint8_t* pixels, int width, int height, size_t bytesPerRow, int64_t pts);
    // Flushes the encoder, completes the file and renames it over the target.
    bool Finish();
    // Stops and removes the temporary file; the target is left as it was.
    void Abort();

    bool IsOpen() const;
    // The size of the encoded frames (even).
    int EncodedWidth() const;
    int EncodedHeight() const;
    const std::string& LastError() const { return m_strError; }

private:
    struct Impl;
    bool Fail(const std::string& text);
    std::unique_ptr<Impl> m_impl;
    std::string m_strError;
};
