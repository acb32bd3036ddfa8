#pragma once

// The double-ended queues of the patch maker's sliding windows.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <memory>

namespace mendrel::ips::creator {

// A double-ended queue over a ring that doubles when it is full: the maker's windows mostly hold
// a handful of entries, and one as long as a record's length would only cost memory to touch.
// The ring's size is a power of two, so that wrapping around is a mask.
template <typename T>
class Window {
public:
    Window()
        : m_items(std::make_unique_for_overwrite<T[]>(kSmallest)) {}

    bool empty() const { return m_size == 0; }
    std::size_t size() const { return m_size; }
    const T& front() const { return m_items[m_head]; }
    const T& back() const { return m_items[(m_head + m_size - 1) & m_mask]; }

    void pushBack(const T& item) {
        if (m_size > m_mask)
            grow();
        m_items[(m_head + m_size) & m_mask] = item;
        ++m_size;
    }
    void popBack() { --m_size; }
    void popFront() {
        m_head = (m_head + 1) & m_mask;
        --m_size;
    }
    void clear() { m_size = 0; }

    // Gives back the memory of a time when the window held far more than it does now.
    void trim() {
        if (m_mask + 1 > kSmallest && m_size * 4 <= m_mask + 1)
            resize(std::max(kSmallest, std::bit_ceil(m_size * 2)));
    }

private:
    static constexpr std::size_t kSmallest = 16;

    // Out of line: pushes are everywhere in the maker's pass, growth is rare.
    [[gnu::noinline]] void grow() { resize(2 * (m_mask + 1)); }

    void resize(std::size_t capacity) {
        auto items = std::make_unique_for_overwrite<T[]>(capacity);
        for (std::size_t i = 0; i < m_size; ++i)
            items[i] = m_items[(m_head + i) & m_mask];
        m_items = std::move(items);
        m_mask = capacity - 1;
        m_head = 0;
    }

    std::size_t m_mask = kSmallest - 1;
    std::unique_ptr<T[]> m_items;
    std::size_t m_head = 0;
    std::size_t m_size = 0;
};

} // namespace mendrel::ips::creator
