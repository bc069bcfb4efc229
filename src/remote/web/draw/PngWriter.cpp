/*
 * Encodes RGBA pixels as a PNG file without a compression library. WritePng puts a filter byte
 * before each row, ZlibStored wraps the rows in uncompressed deflate blocks, and PutChunk adds
 * length and checksum to each part. The file is assembled in memory and written in one go, so it
 * is slightly larger than the raw pixels.
 */
#include "remote/web/draw/PngWriter.h"

#include <array>
#include <cstdio>

namespace webdraw {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kBitDepth = 8;
constexpr std::uint8_t kColourTypeRgba = 6;
// A stored block keeps its length in 16 bits.
constexpr std::size_t kMaxStoredBlock = 65535;
constexpr std::uint32_t kAdlerModulus = 65521;

// The usual CRC-32, one table step a byte; the table is built on the first call.
std::uint32_t Crc32(const std::vector<std::uint8_t>& bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) {
        c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

// PNG numbers have the high byte first: 260 becomes 00 00 01 04.
void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// The length counts the data alone, while the checksum covers type and data, hence the joined
// copy. The type's closing zero isn't written.
void PutChunk(std::vector<std::uint8_t>& out, const char type[5], const std::vector<std::uint8_t>& data) {
    PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    PutBigEndian(out, Crc32(typed));
}

std::vector<std::uint8_t> ZlibStored(const std::vector<std::uint8_t>& raw) {
    std::vector<std::uint8_t> z = {0x78, 0x01};
    std::size_t offset = 0;
    // Runs at least once, so empty input still gets its final block. 70000 bytes make blocks of
    // 65535 and 4465, only the second marked last.
    do {
        const std::size_t n = std::min(kMaxStoredBlock, raw.size() - offset);
        const bool last = offset + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(n));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        // The length again with its bits inverted, low byte first: 10 is stored as 0A 00 F5 FF.
        z.push_back(static_cast<std::uint8_t>(~n));
        z.push_back(static_cast<std::uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + offset, raw.begin() + offset + n);
        offset += n;
    } while (offset < raw.size());
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t byte : raw) {
        // Adler-32 over the raw bytes, not the block headers. Reducing at each step keeps both
        // sums within 16 bits.
        a = (a + byte) % kAdlerModulus;
        b = (b + a) % kAdlerModulus;
    }
    PutBigEndian(z, (b << 16) | a);
    return z;
}

}  // namespace

// rgba must hold at least width * height * 4 bytes; the size isn't checked.
bool WritePng(const std::string& path, const std::vector<std::uint8_t>& rgba, int width, int height) {
    std::vector<std::uint8_t> header;
    PutBigEndian(header, static_cast<std::uint32_t>(width));
    PutBigEndian(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {kBitDepth, kColourTypeRgba, 0, 0, 0});

    std::vector<std::uint8_t> raw;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // filter "none"
        raw.insert(raw.end(), rgba.begin() + y * rowBytes, rgba.begin() + (y + 1) * rowBytes);
    }

    std::vector<std::uint8_t> png(kSignature, kSignature + sizeof kSignature);
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", ZlibStored(raw));
    PutChunk(png, "IEND", {});

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // Closing comes first so that the file is closed even after a short write. It also flushes
    // buffered bytes, so its result counts too.
    return std::fclose(file) == 0 && written;
}

}  // namespace webdraw
