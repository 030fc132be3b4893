/*
 * Encodes 32-bit frames as H.264 in an MP4 file that takes its final name only once complete. Open
 * builds the muxer, encoder, frame and output file inside one Impl; AppendFrame converts a picture
 * to YUV 4:2:0 and passes it to Impl::Encode, which writes whatever packets come out; Finish
 * drains the encoder, writes the trailer, closes and renames. A non-null m_impl marks a movie as
 * open, and dropping it frees the FFmpeg objects and deletes the temporary file, so a failing step
 * in Open or Finish needs no clean-up of its own.
 */
#include "PlatformMovieWriter.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{
std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// A fresh name beside the target: the rename at the end stays on one file system.
std::string TemporaryBeside(const std::string& path)
{
    std::string pattern = path + ".partXXXXXX";
    // mkstemp fills in the X's in the string's own buffer and creates the file, which reserves the
    // name; avio_open later opens it again by name.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return {};
    ::close(fd);
    return pattern;
}
} // namespace

struct PlatformMovieWriter::Impl
{
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    // Belongs to format and is freed with it.
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    std::string target;
    // Empty means there is no file to delete: before mkstemp succeeds and after the rename.
    std::string temporary;
    int width = 0;  // the frames handed in
    int height = 0; // (the encoded size is even)
    bool headerWritten = false;
    bool ioOpen = false;

    ~Impl()
    {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format != nullptr)
        {
            // avformat_free_context does not close pb, so that comes first.
            if (ioOpen)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
        if (!temporary.empty())
            std::remove(temporary.c_str());
    }

    // Sends a frame (null flushes) and writes every packet the encoder gives back.
    int Encode(AVFrame* input)
    {
        int result = avcodec_send_frame(codec, input);
        if (result < 0)
            return result;
        for (;;)
        {
            result = avcodec_receive_packet(codec, packet);
            // EAGAIN means the encoder wants another frame, EOF that the flush is over; neither is
            // a failure.
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return 0;
            if (result < 0)
                return result;
            // Each frame lasts one frame time, the last one too.
            packet->duration = 1;
            // The encoder counts in frames, but avformat_write_header may have changed the
            // stream's time base. With 1/25 and a stream base of 1/12800, pts 3 becomes 1536 and
            // duration 1 becomes 512.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            result = av_interleaved_write_frame(format, packet);
            if (result < 0)
                return result;
        }
    }
};

PlatformMovieWriter::PlatformMovieWriter() = default;

PlatformMovieWriter::~PlatformMovieWriter()
{
    Abort();
}

// Drops the whole movie, so a reference to *m_impl is dead afterwards and callers return at once.
bool PlatformMovieWriter::Fail(const std::string& text)
{
    m_strError = text;
    m_impl.reset();
    return false;
}

bool PlatformMovieWriter::IsOpen() const
{
    return m_impl != nullptr;
}

int PlatformMovieWriter::EncodedWidth() const
{
    return m_impl ? m_impl->codec->width : 0;
}

int PlatformMovieWriter::EncodedHeight() const
{
    return m_impl ? m_impl->codec->height : 0;
}

bool PlatformMovieWriter::Open(const std::string& path, int width, int height, int frameNum, int frameDen)
{
    // An earlier unfinished movie is given up even if the new values are then refused.
    Abort();
    m_strError.clear();
    // Errors reach the caller through LastError, not the console.
    av_log_set_level(AV_LOG_ERROR);
    if (path.empty())
        return Fail("No movie file name");
    // The encoder's limits are far below this; larger sizes come from damaged values.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return Fail("The frame size is not usable for a movie");
    if (frameNum <= 0 || frameDen <= 0)
        return Fail("The frame time is not usable for a movie");
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (encoder == nullptr)
        encoder = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (encoder == nullptr)
        return Fail("No H.264 encoder is available");

    m_impl = std::make_unique<Impl>();
    Impl& d = *m_impl;
    d.target = path;
    // Kept in Impl at once, so that a later failure removes the file.
    d.temporary = TemporaryBeside(path);
    if (d.temporary.empty())
        return Fail("The movie file could not be created in its folder");
    d.width = width;
    d.height = height;
    // The format is named because the ending of the temporary name does not tell it.
    int result = avformat_alloc_output_context2(&d.format, nullptr, "mp4", d.temporary.c_str());
    if (result < 0 || d.format == nullptr)
        return Fail("The MPEG-4 container could not be made: " + AvError(result));
    d.stream = avformat_new_stream(d.format, nullptr);
    d.codec = avcodec_alloc_context3(encoder);
    d.frame = av_frame_alloc();
    d.packet = av_packet_alloc();
    if (d.stream == nullptr || d.codec == nullptr || d.frame == nullptr || d.packet == nullptr)
        return Fail("Out of memory for the movie");
    // Rounds up to even: 33 gives 34 & ~1 = 34, 64 gives 65 & ~1 = 64.
    d.codec->width = (width + 1) & ~1;
    d.codec->height = (height + 1) & ~1;
    d.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame, so pts is a frame number: at 1/25, frame 10 starts at 0.4 s.
    d.codec->time_base = AVRational{frameNum, frameDen};
    d.codec->framerate = AVRational{frameDen, frameNum};
    // No B-frames: presentation order is decoding order, so the container needs no edit list
    // and every player shows the first frame at time 0.
    d.codec->max_b_frames = 0;
    d.stream->time_base = d.codec->time_base;
    // Must be set before avcodec_open2: the encoder then puts its parameter sets in extradata,
    // which avcodec_parameters_from_context copies to the stream for the header.
    if (d.format->oformat->flags & AVFMT_GLOBALHEADER)
        d.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    result = avcodec_open2(d.codec, encoder, nullptr);
    if (result < 0)
        return Fail("The H.264 encoder could not start: " + AvError(result));
    result = avcodec_parameters_from_context(d.stream->codecpar, d.codec);
    if (result < 0)
        return Fail("The movie stream could not be set up: " + AvError(result));
    d.frame->format = d.codec->pix_fmt;
    d.frame->width = d.codec->width;
    d.frame->height = d.codec->height;
    result = av_frame_get_buffer(d.frame, 0);
    if (result < 0)
        return Fail("Out of memory for the movie frames: " + AvError(result));
    result = avio_open(&d.format->pb, d.temporary.c_str(), AVIO_FLAG_WRITE);
    if (result < 0)
        return Fail("The movie file could not be opened: " + AvError(result));
    d.ioOpen = true;
    result = avformat_write_header(d.format, nullptr);
    if (result < 0)
        return Fail("The movie header could not be written: " + AvError(result));
    d.headerWritten = true;
    return true;
}

bool PlatformMovieWriter::AppendFrame(const uint8_t* pixels, int width, int height, size_t bytesPerRow, int64_t pts)
{
    if (!m_impl)
        return false;
    Impl& d = *m_impl;
    // A refused frame leaves the movie open, unlike Fail. A row of 16 pixels needs at least 64
    // bytes; the upper bound keeps the stride within the int that sws_scale takes.
    if (pixels == nullptr || width <= 0 || height <= 0 || width > 16384 || height > 16384 ||
        bytesPerRow < static_cast<size_t>(width) * 4 || bytesPerRow > static_cast<size_t>(INT32_MAX))
    {
        m_strError = "The frame cannot be added to the movie";
        return false;
    }
    // The encoder may still hold the buffer of an earlier frame; overwriting it would change that
    // picture.
    int result = av_frame_make_writable(d.frame);
    if (result < 0)
    {
        m_strError = "The movie frame is not writable: " + AvError(result);
        return false;
    }
    // Black everywhere first: the padding row and column stay black.
    std::memset(d.frame->data[0], 16, static_cast<size_t>(d.frame->linesize[0]) * d.frame->height);
    // Chroma has half the rows, exactly, as the height is even (22 gives 11); 128 is neutral.
    std::memset(d.frame->data[1], 128, static_cast<size_t>(d.frame->linesize[1]) * (d.frame->height / 2));
    std::memset(d.frame->data[2], 128, static_cast<size_t>(d.frame->linesize[2]) * (d.frame->height / 2));
    // Reuses the context while the sizes stay the same. The output is the unpadded size: for 33 x
    // 21 in a 34 x 22 frame, the last luma column and row lie outside it.
    d.scaler = sws_getCachedContext(d.scaler, width, height, AV_PIX_FMT_0RGB, d.width, d.height, AV_PIX_FMT_YUV420P,
                                    SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (d.scaler == nullptr)
    {
        m_strError = "The frame cannot be converted for the movie";
        return false;
    }
    const uint8_t* source[1] = {pixels};
    const int sourceStride[1] = {static_cast<int>(bytesPerRow)};
    sws_scale(d.scaler, source, sourceStride, 0, height, d.frame->data, d.frame->linesize);
    d.frame->pts = pts;
    result = d.Encode(d.frame);
    if (result < 0)
    {
        m_strError = "The H.264 encoder failed: " + AvError(result);
        return false;
    }
    return true;
}

bool PlatformMovieWriter::Finish()
{
    if (!m_impl)
        return false;
    Impl& d = *m_impl;
    // Packets the encoder still holds must reach the muxer before the trailer.
    int result = d.Encode(nullptr);
    if (result < 0)
        return Fail("The H.264 encoder failed: " + AvError(result));
    result = av_write_trailer(d.format);
    if (result < 0)
        return Fail("The movie could not be completed: " + AvError(result));
    // Closing writes out buffered data, so a write error may show up only here, before the rename
    // can replace the older file.
    result = avio_closep(&d.format->pb);
    d.ioOpen = false;
    if (result < 0)
        return Fail("The movie file could not be written: " + AvError(result));
    if (std::rename(d.temporary.c_str(), d.target.c_str()) != 0)
        return Fail("The movie file could not be put in place");
    // Cleared so that the destructor has nothing to delete.
    d.temporary.clear();
    m_impl.reset();
    return true;
}

void PlatformMovieWriter::Abort()
{
    m_impl.reset();
}
