/*
 * Decodes raw deflate, headerless LZMA, bare FLAC frames and Zstandard frames through zlib,
 * liblzma, libFLAC and libzstd, with each call keeping its library state local to itself. Each
 * method fills a Decoded with the output and the count of input bytes its stream took, or returns
 * one holding only an error text. inflate and zstd decode through a 64 KiB stack chunk and check
 * the running total against the caller's limit before appending. lzma decodes straight into a
 * vector of the asked length. flac feeds libFLAC a made-up stream header ahead of the frames,
 * through read and tell callbacks that share one FlacRead with the write and error callbacks.
 */
#include "codecs/system/system_decoders.h"

#include <algorithm>
#include <limits>

#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

namespace tollivan {

namespace {

// A Decoded holding only the error text, so its bool test is false while bytes and consumed stay
// empty and 0.
Decoded failed(std::string error) {
    Decoded decoded;
    decoded.error = std::move(error);
    return decoded;
}

// The text of every limit overflow; a limit of 1000 gives "more than 1000 bytes".
std::string tooLong(std::size_t limit) { return "more than " + std::to_string(limit) + " bytes"; }

}  // namespace

Decoded SystemDecoders::inflate(ByteSpan in, std::size_t limit) const {
    z_stream stream{};
    // Negative window bits ask zlib for raw deflate with no zlib or gzip wrapper and a 32 KiB
    // window, since the wrappers are parsed elsewhere.
    if (inflateInit2(&stream, -15) != Z_OK) return failed("zlib cannot start");
    Decoded decoded;
    stream.next_in = const_cast<Bytef*>(in.data);
    // inLeft counts the input not yet handed to zlib plus what zlib still holds in avail_in, so it
    // shrinks only by what inflate actually took.
    std::size_t inLeft = in.size;
    int status = Z_OK;
    std::uint8_t chunk[65536];
    while (status == Z_OK) {
        // avail_in is a uInt, which can be narrower than size_t, so input goes in slices of at
        // most half its range; each pass offers input again from where next_in stopped.
        const uInt take = static_cast<uInt>(std::min<std::size_t>(inLeft, std::numeric_limits<uInt>::max() / 2));
        stream.avail_in = take;
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        status = ::inflate(&stream, Z_NO_FLUSH);
        // If 100 bytes were offered and 30 remain in avail_in, inLeft drops by 70.
        inLeft -= take - stream.avail_in;
        const std::size_t made = sizeof chunk - stream.avail_out;
        // The check comes before the append, so the output never grows past limit; with a limit of
        // 0, any output byte fails.
        if (decoded.bytes.size() + made > limit) {
            inflateEnd(&stream);
            return failed(tooLong(limit));
        }
        decoded.bytes.insert(decoded.bytes.end(), chunk, chunk + made);
        // All input is gone and zlib still wants more, so the stream ended early; leaving with
        // Z_BUF_ERROR selects the "cut short" message.
        if (status == Z_BUF_ERROR && inLeft == 0 && stream.avail_in == 0) break;
        // A Z_BUF_ERROR that still yielded output counts as progress and the loop goes on; with no
        // output, it ends the loop.
        if (status == Z_BUF_ERROR && made != 0) status = Z_OK;
    }
    decoded.consumed = in.size - inLeft;  // inLeft already counts what zlib left in avail_in
    inflateEnd(&stream);
    // Any other status that ends the loop, such as Z_DATA_ERROR, reads as a damaged stream.
    if (status != Z_STREAM_END) return failed(status == Z_BUF_ERROR ? "deflate stream cut short" : "damaged deflate stream");
    return decoded;
}

Decoded SystemDecoders::lzma(ByteSpan in, const LzmaProperties& properties, std::size_t size) const {
    lzma_options_lzma options{};
    // A stored dictionary size below liblzma's minimum is raised to that minimum.
    options.dict_size = std::max<std::uint32_t>(properties.dictionarySize, LZMA_DICT_SIZE_MIN);
    options.lc = properties.literalContextBits;
    options.lp = properties.literalPositionBits;
    options.pb = properties.positionBits;
    // LZMA1 as a raw filter reads no .lzma or .xz header; the chain is ended by the
    // LZMA_VLI_UNKNOWN entry.
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK) return failed("liblzma cannot start with these properties");
    Decoded decoded;
    // Output goes straight into exactly size bytes, so decoding stops there even if the stream
    // holds more.
    decoded.bytes.resize(size);
    stream.next_in = in.data;
    stream.avail_in = in.size;
    stream.next_out = decoded.bytes.data();
    stream.avail_out = size;
    lzma_ret status = LZMA_OK;
    while (status == LZMA_OK && stream.avail_out != 0) {
        const std::size_t before = stream.avail_in + stream.avail_out;
        status = lzma_code(&stream, LZMA_RUN);
        // A pass that moved neither input nor output means the input ran out; leaving with LZMA_OK
        // lets the !complete check report the data as cut short.
        if (status == LZMA_OK && stream.avail_in + stream.avail_out == before) break;
    }
    decoded.consumed = in.size - stream.avail_in;
    const bool complete = stream.avail_out == 0;
    lzma_end(&stream);
    // An error outranks a short output; LZMA_STREAM_END with the buffer not yet full still reads
    // as cut short.
    if (status != LZMA_OK && status != LZMA_STREAM_END) return failed("damaged LZMA data");
    if (!complete) return failed("LZMA data cut short");
    return decoded;
}

namespace {

// libFLAC reads a whole stream: the frames get the header that the FLAC
// format puts before them, "fLaC" and a STREAMINFO block that is the last
// one, with the frame sizes, the sample count and the MD5 left unknown.
std::vector<std::uint8_t> flacHeader(const FlacStream& stream) {
    // The block-header byte marks a last block of type STREAMINFO; 34 is its body length, which
    // the puts below fill as 2+2+3+3+8+16.
    std::vector<std::uint8_t> header = {'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 34};
    // Appends the low `bytes` bytes of value, most significant first; put(4096, 2) appends 10h
    // 00h.
    const auto put = [&header](std::uint64_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) header.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    put(stream.blockSize, 2);  // minimum block size
    put(stream.blockSize, 2);  // maximum block size
    put(0, 3);                 // minimum frame size
    put(0, 3);                 // maximum frame size
    // 20 bits of sample rate, 3 of channels - 1, 5 of bits - 1, 36 of samples.
    const std::uint64_t packed = (std::uint64_t{stream.sampleRate & 0xFFFFFu} << 44) |
                                 (std::uint64_t{(stream.channels - 1) & 7u} << 41) |
                                 (std::uint64_t{(stream.bitsPerSample - 1) & 31u} << 36);
    // For 44100 Hz, 2 channels and 16 bits this is 44100<<44 | 1<<41 | 15<<36, with the 36-bit
    // sample count left 0.
    put(packed, 8);
    header.insert(header.end(), 16, 0);  // MD5 of the samples: unknown
    return header;
}

// State the callbacks share through libFLAC's client-data pointer: reads walk the header and then
// the input, writes append to decoded until `samples` are made for each channel, and any callback
// may set error.
struct FlacRead {
    std::vector<std::uint8_t> header;
    ByteSpan in;
    std::size_t position = 0;  // in the header, then in `in`
    const FlacStream* stream = nullptr;
    std::size_t samples = 0;
    Decoded* decoded = nullptr;
    std::size_t made = 0;  // samples a channel so far
    std::string error;

    // position runs from 0 to total(); an offset into the input is position less header.size().
    std::size_t total() const { return header.size() + in.size; }
};

// Copies byte by byte, first from the made-up header and then from the frames, up to *bytes; once
// nothing is left to copy it reports end of stream.
FLAC__StreamDecoderReadStatus flacRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data) {
    auto& read = *static_cast<FlacRead*>(data);
    std::size_t n = 0;
    while (n < *bytes && read.position < read.total()) {
        buffer[n++] = read.position < read.header.size() ? read.header[read.position]
                                                          : read.in.data[read.position - read.header.size()];
        ++read.position;
    }
    *bytes = n;
    return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

// The offset it reports counts the header, which is why flac() subtracts header.size() from the
// decode position.
FLAC__StreamDecoderTellStatus flacTell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data) {
    *offset = static_cast<const FlacRead*>(data)->position;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderWriteStatus flacWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                         const FLAC__int32* const channels[], void* data) {
    auto& read = *static_cast<FlacRead*>(data);
    // A frame whose channel count or bit depth differs from the given stream aborts the decode.
    if (frame->header.channels != read.stream->channels || frame->header.bits_per_sample != read.stream->bitsPerSample) {
        read.error = "FLAC frame of another stream";
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // Samples past the ones asked for are dropped.
    for (unsigned i = 0; i < frame->header.blocksize && read.made < read.samples; ++i, ++read.made) {
        for (unsigned c = 0; c < frame->header.channels; ++c) {
            // A negative sample keeps its two's-complement low 16 bits, so -1 becomes FF FF;
            // samples of fewer bits are written as their value, not scaled up.
            const auto sample = static_cast<std::uint16_t>(channels[c][i]);
            // Low byte first, with channels interleaved per sample: L0 R0 L1 R1.
            read.decoded->bytes.push_back(static_cast<std::uint8_t>(sample));
            read.decoded->bytes.push_back(static_cast<std::uint8_t>(sample >> 8));
        }
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flacError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
    auto& read = *static_cast<FlacRead*>(data);
    // Keeps the first message, so a write abort's text set earlier is not overwritten.
    if (read.error.empty()) read.error = "damaged FLAC frame";
}

}  // namespace

Decoded SystemDecoders::flac(ByteSpan in, const FlacStream& stream, std::size_t samples) const {
    // These bounds keep each value inside its STREAMINFO field (20-bit rate, 3-bit channels less
    // one, 16-bit block size) and the bit depth within the 16-bit output.
    if (stream.channels < 1 || stream.channels > 8 || stream.bitsPerSample < 4 || stream.bitsPerSample > 16 ||
        stream.blockSize < 16 || stream.blockSize > 65535 || stream.sampleRate == 0 || stream.sampleRate > 0xFFFFF)
        return failed("FLAC stream properties out of range");
    Decoded decoded;
    // Reserves room for at most 2^20 samples per channel, so a huge requested count does not force
    // a huge allocation up front; 2 channels reserve up to 4 MiB.
    decoded.bytes.reserve(std::min<std::size_t>(samples, 1u << 20) * stream.channels * 2);
    FlacRead read;
    read.header = flacHeader(stream);
    read.in = in;
    read.stream = &stream;
    read.samples = samples;
    read.decoded = &decoded;
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr) return failed("libFLAC cannot start");
    // The header gives no real MD5 to check against.
    FLAC__stream_decoder_set_md5_checking(decoder, false);
    if (FLAC__stream_decoder_init_stream(decoder, flacRead, nullptr, flacTell, nullptr, nullptr, flacWrite, nullptr,
                                         flacError, &read) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        FLAC__stream_decoder_delete(decoder);
        return failed("libFLAC cannot start");
    }
    // The made-up STREAMINFO is parsed first; then frames are decoded one at a time until enough
    // samples are made, a callback sets an error, or the input ends.
    bool ok = FLAC__stream_decoder_process_until_end_of_metadata(decoder);
    while (ok && read.error.empty() && read.made < samples) {
        ok = FLAC__stream_decoder_process_single(decoder);
        // End of input is caught from the decoder's state; the sample-count check below then
        // reports it.
        if (FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_END_OF_STREAM) break;
    }
    FLAC__uint64 position = 0;
    // Taken before the decoder is deleted: the offset after the last frame decoded, with the
    // header counted.
    const bool placed = FLAC__stream_decoder_get_decode_position(decoder, &position);
    FLAC__stream_decoder_delete(decoder);
    // Order of checks: a callback's message first, then a libFLAC failure, then too few samples,
    // then an unusable position.
    if (!read.error.empty()) return failed(read.error);
    if (!ok) return failed("damaged FLAC frame");
    if (read.made < samples) return failed("FLAC frames cut short");
    if (!placed || position < read.header.size() || position > read.total()) return failed("FLAC frames cut short");
    // With the 42-byte header and a position of 1042, consumed is 1000.
    decoded.consumed = static_cast<std::size_t>(position - read.header.size());
    return decoded;
}

Decoded SystemDecoders::zstd(ByteSpan in, std::size_t limit) const {
    // At least one frame is required, so empty input fails at once.
    if (in.size == 0) return failed("no zstd frame");
    ZSTD_DStream* stream = ZSTD_createDStream();
    if (stream == nullptr) return failed("libzstd cannot start");
    Decoded decoded;
    // pos counts the input libzstd has taken, and it ends up as consumed.
    ZSTD_inBuffer input{in.data, in.size, 0};
    std::uint8_t chunk[65536];
    std::size_t status = 0;
    for (;;) {
        ZSTD_outBuffer output{chunk, sizeof chunk, 0};
        // One DStream goes through frames one after another, starting the next frame after each
        // ends.
        status = ZSTD_decompressStream(stream, &output, &input);
        if (ZSTD_isError(status)) {
            ZSTD_freeDStream(stream);
            return failed(std::string("damaged zstd frame: ") + ZSTD_getErrorName(status));
        }
        // The check comes before the append, so the output never exceeds limit.
        if (decoded.bytes.size() + output.pos > limit) {
            ZSTD_freeDStream(stream);
            return failed(tooLong(limit));
        }
        decoded.bytes.insert(decoded.bytes.end(), chunk, chunk + output.pos);
        // All input taken and the output not filled: nothing more is held back.
        if (input.pos == input.size && output.pos < output.size) break;
    }
    ZSTD_freeDStream(stream);
    decoded.consumed = input.pos;
    // A nonzero status is libzstd's hint of bytes still wanted, so the last frame did not finish.
    if (status != 0) return failed("zstd frame cut short");
    return decoded;
}

}  // namespace tollivan
