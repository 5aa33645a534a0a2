// Update archives made in memory for the update tests and the update
// benchmark: ustar headers, gzip, and a gzip stream in which one block is
// repeated: the block is compressed once after a full flush and its output
// repeated (deflate at level 1, as "gzip -1" makes it), so that hundreds of
// MiB cost no time to make; the gzip frame and its CRC-32 are written here.
// No test framework here (the benchmark includes it).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// A ustar header block for a member of `size` bytes (modes 0644/0755, ids
// and time 0) with its checksum; `link` is a link's target.
inline std::string TarHeader(const std::string& name, char type, uint64_t size, const std::string& link = "")
{
    char h[512] = {};
    std::snprintf(h, 100, "%s", name.c_str());
    std::snprintf(h + 100, 8, "%07o", type == '5' ? 0755 : 0644);
    std::snprintf(h + 108, 8, "%07o", 0);
    std::snprintf(h + 116, 8, "%07o", 0);
    std::snprintf(h + 124, 12, "%011llo", static_cast<unsigned long long>(size));
    std::snprintf(h + 136, 12, "%011o", 0);
    h[156] = type;
    std::snprintf(h + 157, 100, "%s", link.c_str());
    std::memcpy(h + 257, "ustar", 6);
    std::memcpy(h + 263, "00", 2);
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h)
        sum += c;
    std::snprintf(h + 148, 8, "%06o", sum);
    return std::string(h, sizeof h);
}

// data padded with zeros to whole tar blocks.
inline std::string TarPadded(std::string data)
{
    data.append((512 - data.size() % 512) % 512, '\0');
    return data;
}

// The gzip of data (at level 9), as one stream.
inline std::string GzipOf(const std::string& data)
{
    std::string out(compressBound(static_cast<uLong>(data.size())) + 64, '\0');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    deflateEnd(&z);
    out.resize(z.total_out);
    return out;
}

// The gzip of head, `times` copies of block, then tail, as one stream.
inline std::string RepeatedBlockGz(const std::string& head, const std::string& block, uint32_t times,
                                   const std::string& tail)
{
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);  // raw: the frame is written here
    const auto deflateAll = [&z](const std::string& in, int flush) {
        std::string out;
        char buf[1 << 16];
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            deflate(&z, flush);
            out.append(buf, sizeof buf - z.avail_out);
        } while (z.avail_out == 0);
        return out;
    };
    std::string gz("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);
    gz += deflateAll(head, Z_FULL_FLUSH);
    const std::string once = deflateAll(block, Z_FULL_FLUSH);
    for (uint32_t i = 0; i < times; ++i)
        gz += once;
    gz += deflateAll(tail, Z_FINISH);
    deflateEnd(&z);
    const auto crcOf = [](const std::string& s) {
        return crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size()));
    };
    uLong crc = crcOf(head);
    const uLong blockCrc = crcOf(block);
    for (uint32_t i = 0; i < times; ++i)
        crc = crc32_combine(crc, blockCrc, static_cast<z_off_t>(block.size()));
    crc = crc32_combine(crc, crcOf(tail), static_cast<z_off_t>(tail.size()));
    const uint64_t total = head.size() + uint64_t{block.size()} * times + tail.size();
    for (const uint32_t v : {static_cast<uint32_t>(crc), static_cast<uint32_t>(total)})
        for (int k = 0; k < 4; ++k)
            gz += static_cast<char>(v >> (8 * k) & 0xff);
    return gz;
}

// The gzip tar of a file `first` holding `firstData`, a file `big` made of
// `times` copies of `block` (whole tar blocks), and the end blocks.
inline std::string RepeatedMemberTarGz(const std::string& first, const std::string& firstData, const std::string& big,
                                       const std::string& block, uint32_t times)
{
    return RepeatedBlockGz(TarHeader(first, '0', firstData.size()) + TarPadded(firstData) +
                               TarHeader(big, '0', uint64_t{block.size()} * times),
                           block, times, std::string(1024, '\0'));
}
