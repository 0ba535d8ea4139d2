/*
 * Builds test fixtures for audio and container parsing: synthetic audio, files encoded through
 * JUCE formats, libopusenc and LAME, and hand-assembled WAV, RF64, RIFF/FORM, AIFF and zip byte
 * images whose header fields can be overridden or patched to make malformed inputs. The byte
 * builders all write through a MemoryOutputStream, little-endian except for the FORM and AIFF
 * helpers, and return the finished MemoryBlock. buildZip also returns the absolute offsets of each
 * record, so tests can corrupt them with patchU16/patchU32 or find tags with findTag.
 * PeakMemoryWatch reads the Linux peak resident size from /proc before and after work and scales
 * the growth by a once-measured cost per written byte.
 */
#include "ClipFixtures.h"

#include <lame/lame.h>
#include <opus/opusenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quarna::test
{
namespace
{
// Keeps only the low 16 bits and writes them little-endian, as MemoryOutputStream does by default.
void appendU16 (juce::MemoryOutputStream& out, std::uint32_t value) { out.writeShort ((short) (value & 0xffff)); }
void appendU32 (juce::MemoryOutputStream& out, std::uint32_t value) { out.writeInt ((int) value); }

// Standard reflected CRC-32 as stored in zip headers, computed over the whole block; an empty
// block gives 0.
std::uint32_t crc32 (const juce::MemoryBlock& data)
{
    // The 256-entry lookup table is built on first call and shared by every later call.
    static const auto table = []
    {
        std::vector<std::uint32_t> t (256);

        for (std::uint32_t i = 0; i < 256; ++i)
        {
            auto c = i;

            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;

            t[i] = c;
        }

        return t;
    }();

    std::uint32_t crc = 0xffffffffu;
    const auto* bytes = static_cast<const std::uint8_t*> (data.getData());

    for (size_t i = 0; i < data.getSize(); ++i)
        crc = table[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);

    return crc ^ 0xffffffffu;
}
} // namespace

// Channel c carries a sine at baseHz*(c+1) with amplitude/(c+1), so channels differ: with baseHz
// 440, channel 1 is 880 Hz at half amplitude.
juce::AudioBuffer<float> makeSines (int channels, int samples, double sampleRate, double baseHz, float amplitude)
{
    juce::AudioBuffer<float> audio (channels, samples);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            audio.setSample (c, i, amplitude / (float) (c + 1)
                                   * (float) std::sin (2.0 * M_PI * baseHz * (c + 1) * i / sampleRate));

    return audio;
}

bool writeWithFormat (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio,
                      double sampleRate, int bitsPerSample, int quality)
{
    // JUCE output streams append to an existing file, so the old file is removed first to start
    // from zero length.
    file.deleteFile();
    auto stream = file.createOutputStream();

    if (stream == nullptr)
        return false;

    // If no writer is created, the stream is still held by its unique_ptr and is freed on return.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate,
                                                                             (unsigned int) audio.getNumChannels(),
                                                                             bitsPerSample, {}, quality));
    if (writer == nullptr)
        return false;

    // Released only after the writer exists; the writer finishes and closes the file when it is
    // destroyed at the end of this function.
    stream.release();   // the writer owns it now
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// Samples go in as if at 48 kHz whatever rate the audio was made for, and mapping family 0 is
// used.
bool writeOpusFile (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    const auto channels = audio.getNumChannels();
    const auto samples = audio.getNumSamples();
    std::vector<float> interleaved ((size_t) channels * (size_t) samples);

    // libopusenc takes frame-interleaved floats: frame i, channel c sits at i*channels+c.
    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < channels; ++c)
            interleaved[(size_t) i * (size_t) channels + (size_t) c] = audio.getSample (c, i);

    auto* comments = ope_comments_create();
    int error = 0;
    auto* encoder = ope_encoder_create_file (file.getFullPathName().toRawUTF8(), comments, 48000, channels, 0, &error);
    bool ok = encoder != nullptr && error == OPE_OK;

    if (ok)
    {
        ok = ope_encoder_write_float (encoder, interleaved.data(), samples) == OPE_OK
             && ope_encoder_drain (encoder) == OPE_OK;
    }

    // Cleanup runs on success and failure alike; the comments object is freed even when no encoder
    // was created.
    if (encoder != nullptr)
        ope_encoder_destroy (encoder);

    ope_comments_destroy (comments);
    return ok;
}

// Encodes at a fixed 192 kbit/s; lameTag controls whether LAME's header frame is written and then
// filled in.
bool writeMp3File (const juce::File& file, const juce::AudioBuffer<float>& audio, int sampleRate, bool lameTag)
{
    const auto channels = audio.getNumChannels();
    const auto samples = audio.getNumSamples();
    auto* lame = lame_init();

    lame_set_in_samplerate (lame, sampleRate);
    lame_set_out_samplerate (lame, sampleRate);
    lame_set_num_channels (lame, channels);
    lame_set_mode (lame, channels == 1 ? MONO : STEREO);
    lame_set_brate (lame, 192);
    lame_set_bWriteVbrTag (lame, lameTag ? 1 : 0);

    if (lame_init_params (lame) < 0)
    {
        lame_close (lame);
        return false;
    }

    // Sized from the usual LAME worst case of 1.25 bytes per sample plus 7200, so the whole clip
    // encodes in one call.
    std::vector<unsigned char> encoded ((size_t) samples * 5 / 4 + 7200);
    const auto* left = audio.getReadPointer (0);
    // For mono input both pointers refer to channel 0.
    const auto* right = audio.getReadPointer (channels > 1 ? 1 : 0);
    const auto written = lame_encode_buffer_ieee_float (lame, left, right, samples, encoded.data(), (int) encoded.size());
    auto flushed = 0;

    if (written >= 0)
    {
        std::vector<unsigned char> tail (7200);
        flushed = lame_encode_flush (lame, tail.data(), (int) tail.size());

        if (flushed >= 0)
            std::copy (tail.begin(), tail.begin() + flushed, encoded.begin() + written);
    }

    // The header frame was written empty at the start; it is filled in once the length is known.
    if (lameTag && written >= 0 && flushed >= 0)
    {
        std::vector<unsigned char> tag (7200);
        const auto tagBytes = lame_get_lametag_frame (lame, tag.data(), tag.size());

        // A tag that is empty, larger than its buffer, or longer than the encoded stream cannot
        // overwrite the leading frame, so the whole write is treated as failed.
        if (tagBytes == 0 || tagBytes > tag.size() || tagBytes > (size_t) (written + flushed))
            flushed = -1;
        else
            std::copy (tag.begin(), tag.begin() + (std::ptrdiff_t) tagBytes, encoded.begin());
    }

    lame_close (lame);

    if (written < 0 || flushed < 0)
        return false;

    return writeBytes (file, juce::MemoryBlock (encoded.data(), (size_t) (written + flushed)));
}

juce::MemoryBlock wavFormatBody (const WavHeader& header)
{
    juce::MemoryOutputStream out;
    // A negative blockAlign or byteRate in the header means derive it: 2 channels of 16 bits give
    // blockAlign 4, and at 44100 Hz a byteRate of 176400.
    const auto blockAlign = header.blockAlign >= 0 ? (std::uint32_t) header.blockAlign
                                                   : (std::uint32_t) header.channels * header.bitsPerSample / 8;
    appendU16 (out, header.format);
    appendU16 (out, header.channels);
    appendU32 (out, header.sampleRate);
    appendU32 (out, header.byteRate >= 0 ? (std::uint32_t) header.byteRate : header.sampleRate * blockAlign);
    appendU16 (out, blockAlign);
    appendU16 (out, header.bitsPerSample);
    return out.getMemoryBlock();
}

// A non-negative header.dataBytes is written as the data chunk's stated size even when it
// disagrees with the bytes actually appended.
juce::MemoryBlock makeWav (const WavHeader& header, const juce::MemoryBlock& sampleBytes)
{
    const auto dataBytes = header.dataBytes >= 0 ? (std::uint32_t) header.dataBytes : (std::uint32_t) sampleBytes.getSize();
    juce::MemoryOutputStream out;

    out.write ("RIFF", 4);
    // The RIFF size always counts the real bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
    // data chunk header make the 36, whatever dataBytes says.
    appendU32 (out, (std::uint32_t) (36 + sampleBytes.getSize()));
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    appendU32 (out, 16);
    out << wavFormatBody (header);
    out.write ("data", 4);
    appendU32 (out, dataBytes);
    out.write (sampleBytes.getData(), sampleBytes.getSize());
    return out.getMemoryBlock();
}

// Always 16-bit stereo PCM; both 32-bit sizes are set to 0xffffffff so a reader must take the real
// sizes from ds64.
juce::MemoryBlock makeRf64Wav (std::uint32_t sampleRate, std::uint64_t dataLength, const juce::MemoryBlock& sampleBytes)
{
    juce::MemoryOutputStream out;
    out.write ("RF64", 4);
    appendU32 (out, 0xffffffffu);
    out.write ("WAVE", 4);
    out.write ("ds64", 4);
    // ds64 holds three 64-bit values and a 32-bit table count: 8+8+8+4 = 28.
    appendU32 (out, 28);
    // 36+36 covers WAVE (4), the ds64 chunk (8+28), fmt (8+16) and the data header (8).
    out.writeInt64 ((juce::int64) (36 + 36 + sampleBytes.getSize()));
    out.writeInt64 ((juce::int64) dataLength);
    // The sample count is dataLength/4 because each stereo 16-bit frame is 4 bytes.
    out.writeInt64 ((juce::int64) (dataLength / 4));
    appendU32 (out, 0);
    out.write ("fmt ", 4);
    appendU32 (out, 16);
    appendU16 (out, 1);
    appendU16 (out, 2);
    appendU32 (out, sampleRate);
    appendU32 (out, sampleRate * 4);
    appendU16 (out, 4);
    appendU16 (out, 16);
    out.write ("data", 4);
    appendU32 (out, 0xffffffffu);
    out.write (sampleBytes.getData(), sampleBytes.getSize());
    return out.getMemoryBlock();
}

namespace
{
void appendBigEndian32 (juce::MemoryOutputStream& out, std::uint32_t value) { out.writeIntBigEndian ((int) value); }

juce::MemoryBlock makeChunkFile (const std::vector<Chunk>& chunks, const char* fileId, const char* form, bool bigEndian)
{
    juce::MemoryOutputStream out;
    // FORM files store sizes big-endian and RIFF files little-endian; everything else is written
    // the same way.
    const auto put32 = [&out, bigEndian] (std::uint32_t value) { bigEndian ? appendBigEndian32 (out, value) : appendU32 (out, value); };

    out.write (fileId, 4);
    put32 (0);   // the file's size, written at the end
    out.write (form, 4);

    for (const auto& chunk : chunks)
    {
        out.write (chunk.id.data(), 4);
        // A non-negative statedSize replaces the real length in the chunk header, while the bytes
        // written stay as given.
        put32 ((std::uint32_t) (chunk.statedSize >= 0 ? chunk.statedSize : (std::int64_t) chunk.bytes.getSize()));
        out << chunk.bytes;

        // Odd-length chunks get one zero pad byte, which is not counted in the stated size.
        if ((chunk.bytes.getSize() & 1) != 0)
            out.writeByte (0);
    }

    auto bytes = out.getMemoryBlock();
    // The outer size excludes the id and the size field itself, and is patched in place once every
    // chunk is written.
    const auto size = (std::uint32_t) (bytes.getSize() - 8);
    auto* b = static_cast<unsigned char*> (bytes.getData()) + 4;

    for (int i = 0; i < 4; ++i)
        b[i] = (unsigned char) (bigEndian ? size >> (24 - 8 * i) : size >> (8 * i));

    return bytes;
}
} // namespace

juce::MemoryBlock makeRiffFile (const std::vector<Chunk>& chunks, const char* fileId, const char* form)
{
    return makeChunkFile (chunks, fileId, form, false);
}

juce::MemoryBlock makeFormFile (const std::vector<Chunk>& chunks, const char* form)
{
    return makeChunkFile (chunks, "FORM", form, true);
}

// A non-negative exponent overrides the computed one, so tests can state an odd rate encoding.
juce::MemoryBlock aiffCommonBody (std::uint16_t channels, std::uint32_t frames, std::uint16_t bits, std::uint32_t rate,
                                  const char* compression, int exponent)
{
    juce::MemoryOutputStream out;
    out.writeShortBigEndian ((short) channels);
    appendBigEndian32 (out, frames);
    out.writeShortBigEndian ((short) bits);

    // The rate as an 80-bit float: the exponent, then the mantissa with its top bit set.
    int highestBit = 0;

    // Finds the index of the highest set bit: for 44100 it is 15, since 32768 <= 44100 < 65536.
    while (highestBit < 31 && (rate >> (highestBit + 1)) != 0)
        ++highestBit;

    // Bias 16383 plus that index: 44100 gives 16398 and a mantissa of 44100 << 48, with its top
    // bit at bit 63. A rate of 0 gives exponent 16383 and a zero mantissa.
    out.writeShortBigEndian ((short) (exponent >= 0 ? exponent : 16383 + highestBit));
    const auto mantissa = rate == 0 ? (std::uint64_t) 0 : (std::uint64_t) rate << (63 - highestBit);
    appendBigEndian32 (out, (std::uint32_t) (mantissa >> 32));
    appendBigEndian32 (out, (std::uint32_t) mantissa);

    // With a compression type the body takes the longer AIFC form: four type bytes, then a name of
    // zero length padded to an even size.
    if (compression != nullptr)
    {
        out.write (compression, 4);
        out.writeByte (0);   // an empty name, padded
        out.writeByte (0);
    }

    return out.getMemoryBlock();
}

// Gives an empty block when the file cannot be read.
juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

bool writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}

bool writeSparseFile (const juce::File& file, std::int64_t size, const std::vector<Piece>& pieces)
{
    // JUCE reports success when the file did not exist, so this fails only when an existing file
    // cannot be removed.
    if (! file.deleteFile())
        return false;

    {
        std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary);

        for (const auto& piece : pieces)
        {
            // Pieces may come in any order; each lands at its own position and any gap between
            // them is not written.
            out.seekp ((std::streamoff) piece.position);
            out.write (static_cast<const char*> (piece.bytes.getData()), (std::streamsize) piece.bytes.getSize());
        }

        // The inner scope closes the stream before the resize, so pieces are on disk when the size
        // is set.
        if (! out.good())
            return false;
    }

    // Growing the file leaves a hole: no block is written for it.
    std::error_code error;
    // A size smaller than the furthest piece truncates it, and then only the final size check
    // decides success.
    std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) size, error);
    return ! error && file.getSize() == size;
}

juce::MemoryBlock deflateBytes (const juce::MemoryBlock& data)
{
    juce::MemoryOutputStream out;

    {
        // Raw deflate with no zlib or gzip wrapper, the form zip method 8 stores; the scope ends
        // the compressor before the block is read.
        juce::GZIPCompressorOutputStream deflater (out, 9, juce::GZIPCompressorOutputStream::windowBitsRaw);
        deflater.write (data.getData(), data.getSize());
        deflater.flush();
    }

    return out.getMemoryBlock();
}

// Writes the bytes of before followed by count zeros into one deflate stream; a count of zero or
// less adds no zeros.
juce::MemoryBlock deflateZeros (std::int64_t count, const juce::MemoryBlock& before)
{
    juce::MemoryOutputStream out;

    {
        juce::GZIPCompressorOutputStream deflater (out, 9, juce::GZIPCompressorOutputStream::windowBitsRaw);
        deflater.write (before.getData(), before.getSize());
        // Zeros are fed 1 MiB at a time, so a count of many gigabytes needs only this one buffer.
        const std::vector<char> zeros (1 << 20, 0);

        for (std::int64_t written = 0; written < count;)
        {
            const auto piece = (size_t) std::min<std::int64_t> ((std::int64_t) zeros.size(), count - written);
            deflater.write (zeros.data(), piece);
            written += (std::int64_t) piece;
        }

        deflater.flush();
    }

    return out.getMemoryBlock();
}

// Every offset inside the archive is relative to the end of prefix, while the positions returned
// in BuiltZip are absolute within zip.bytes, ready for patching.
BuiltZip buildZip (const std::vector<ZipMember>& members, const juce::MemoryBlock& prefix, const std::string& comment)
{
    BuiltZip zip;
    juce::MemoryOutputStream out;
    out.write (prefix.getData(), prefix.getSize());
    const auto archiveStart = (std::int64_t) prefix.getSize();

    struct Stored { std::uint32_t crc, compressed, uncompressed, offset; int method; };
    std::vector<Stored> stored;

    for (const auto& member : members)
    {
        const auto payload = member.deflate ? deflateBytes (member.data) : member.data;
        // The CRC and uncompressed size come from the raw data, and the compressed size from the
        // stored payload; all are cut to 32 bits, with no zip64 records.
        const Stored s { crc32 (member.data), (std::uint32_t) payload.getSize(), (std::uint32_t) member.data.getSize(),
                         (std::uint32_t) ((std::int64_t) out.getPosition() - archiveStart), member.deflate ? 8 : 0 };
        stored.push_back (s);
        zip.localHeaders.push_back ((std::int64_t) out.getPosition());

        appendU32 (out, 0x04034b50);
        appendU16 (out, 20);
        appendU16 (out, 0);
        // Method 8 marks a deflated member and 0 a stored one.
        appendU16 (out, (std::uint32_t) s.method);
        appendU16 (out, 0);
        appendU16 (out, 0x21);
        appendU32 (out, s.crc);
        appendU32 (out, s.compressed);
        appendU32 (out, s.uncompressed);
        appendU16 (out, (std::uint32_t) member.name.size());
        appendU16 (out, 0);
        out.write (member.name.data(), member.name.size());
        out.write (payload.getData(), payload.getSize());
    }

    zip.directoryStart = (std::int64_t) out.getPosition();

    // The central directory repeats each local header's fields in member order, adding the
    // member's local header offset.
    for (size_t i = 0; i < members.size(); ++i)
    {
        const auto& s = stored[i];
        zip.directoryRecords.push_back ((std::int64_t) out.getPosition());
        appendU32 (out, 0x02014b50);
        appendU16 (out, 20);
        appendU16 (out, 20);
        appendU16 (out, 0);
        appendU16 (out, (std::uint32_t) s.method);
        appendU16 (out, 0);
        appendU16 (out, 0x21);
        appendU32 (out, s.crc);
        appendU32 (out, s.compressed);
        appendU32 (out, s.uncompressed);
        appendU16 (out, (std::uint32_t) members[i].name.size());
        appendU16 (out, 0);
        appendU16 (out, 0);
        appendU16 (out, 0);
        appendU16 (out, 0);
        appendU32 (out, 0);
        appendU32 (out, s.offset);
        out.write (members[i].name.data(), members[i].name.size());
    }

    const auto directorySize = (std::uint32_t) ((std::int64_t) out.getPosition() - zip.directoryStart);
    zip.endRecord = (std::int64_t) out.getPosition();
    appendU32 (out, 0x06054b50);
    appendU16 (out, 0);
    appendU16 (out, 0);
    appendU16 (out, (std::uint32_t) members.size());
    appendU16 (out, (std::uint32_t) members.size());
    appendU32 (out, directorySize);
    // The directory offset, like the member offsets, leaves out the prefix.
    appendU32 (out, (std::uint32_t) (zip.directoryStart - archiveStart));
    appendU16 (out, (std::uint32_t) comment.size());
    out.write (comment.data(), comment.size());

    zip.bytes = out.getMemoryBlock();
    return zip;
}

// Little-endian write over existing bytes; the caller keeps position within the block with room
// for the field.
void patchU16 (juce::MemoryBlock& bytes, std::int64_t position, std::uint32_t value)
{
    auto* p = static_cast<std::uint8_t*> (bytes.getData()) + position;
    p[0] = (std::uint8_t) value;
    p[1] = (std::uint8_t) (value >> 8);
}

void patchU32 (juce::MemoryBlock& bytes, std::int64_t position, std::uint32_t value)
{
    // Low half first, keeping the 32-bit value little-endian.
    patchU16 (bytes, position, value & 0xffff);
    patchU16 (bytes, position + 2, value >> 16);
}

// Returns the offset of the first match of the four bytes at tag, or -1; tag must point to at
// least four bytes.
std::int64_t findTag (const juce::MemoryBlock& bytes, const char* tag)
{
    const auto* begin = static_cast<const char*> (bytes.getData());
    const auto* end = begin + bytes.getSize();
    const auto* found = std::search (begin, end, tag, tag + 4);
    return found == end ? -1 : (std::int64_t) (found - begin);
}

// VmHWM is reported in kilobytes; -1 means the status file or that line could not be read, as off
// Linux.
std::int64_t peakResidentBytes()
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
    {
        if (line.rfind ("VmHWM:", 0) == 0)
        {
            std::istringstream fields (line.substr (6));
            std::int64_t kilobytes = -1;
            fields >> kilobytes;
            return kilobytes < 0 ? -1 : kilobytes * 1024;
        }
    }

    return -1;
}

bool resetPeakResidentBytes()
{
    // Writing 5 to clear_refs resets the VmHWM high-water mark, so later reads cover only what
    // follows.
    std::ofstream clear ("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

namespace
{
/** Measured once: the growth of the peak resident memory when a block of known size is written
    through, per byte of the block (never taken below one byte). */
double residentBytesPerWrittenByte()
{
    static const double cost = []
    {
        // A 64 MiB block is large enough for its growth to stand out against the process's own
        // noise.
        constexpr std::size_t size = (std::size_t) 64 << 20;

        // When the peak cannot be reset or read, no scaling is used and the cost is 1.0.
        if (! resetPeakResidentBytes())
            return 1.0;

        const auto before = peakResidentBytes();

        if (before <= 0)
            return 1.0;

        {
            std::vector<char> block (size);
            // Pages count toward resident memory only once touched, so every byte is written.
            std::memset (block.data(), 1, block.size());
            // The block is written for its memory alone: keep the compiler from leaving that out.
            asm volatile ("" : : "r" (block.data()) : "memory");
        }

        return std::max (1.0, (double) (peakResidentBytes() - before) / (double) size);
    }();

    return cost;
}
} // namespace

PeakMemoryWatch::PeakMemoryWatch()
    : residentPerByte (residentBytesPerWrittenByte())
{
    if (resetPeakResidentBytes())
        before = peakResidentBytes();
}

// Returns -1 when the constructor got no baseline or the peak can no longer be read.
std::int64_t PeakMemoryWatch::heldBytes() const
{
    const auto now = before > 0 ? peakResidentBytes() : -1;

    if (now < 0)
        return -1;

    // Growth is divided by the measured cost: at 1.2 resident bytes per byte written, a 12 MB rise
    // in the peak reports about 10 MB held.
    return (std::int64_t) std::llround ((double) (now - before) / residentPerByte);
}
} // namespace quarna::test
