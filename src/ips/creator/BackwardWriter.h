#pragma once

// How the patch maker hands its bytes on: the records are laid out from the last to the first,
// so the patch is written from its end towards its start, a piece at a time.

#include "ips/PatchCreator.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace mendrel::ips::creator {

// Gathers bytes put one before the other into pieces of up to kPiece bytes, each handed on at
// its offset once full. Bytes larger than half a piece (a long literal's data) go on as they are,
// from where they lie. After a piece was refused nothing more is handed on.
class BackwardWriter {
public:
    // `end` is the offset just past the last byte that will be put.
    BackwardWriter(std::uint64_t end, const PieceWriter& write)
        : m_write(write)
        , m_end(end)
        , m_buffer(std::make_unique_for_overwrite<std::uint8_t[]>(kPiece)) {}

    // Puts `bytes` just before all the bytes put so far.
    void put(Bytes bytes) {
        if (bytes.size() > m_free) {
            flush();
            if (bytes.size() > kPiece / 2) {
                m_end -= bytes.size();
                m_ok = m_ok && m_write(m_end, bytes);
                return;
            }
        }
        m_free -= bytes.size();
        std::memcpy(m_buffer.get() + m_free, bytes.data(), bytes.size());
    }

    // Hands on what is left; false where any piece was refused.
    bool finish() {
        flush();
        return m_ok;
    }

private:
    static constexpr std::size_t kPiece = std::size_t{64} << 10;

    void flush() {
        if (m_free < kPiece) {
            const std::size_t size = kPiece - m_free;
            m_end -= size;
            m_ok = m_ok && m_write(m_end, Bytes(m_buffer.get() + m_free, size));
        }
        m_free = kPiece;
    }

    const PieceWriter& m_write;
    std::uint64_t m_end;
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::size_t m_free = kPiece; // the bytes before this in the buffer are not yet put
    bool m_ok = true;
};

} // namespace mendrel::ips::creator
